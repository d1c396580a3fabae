#include <cstdio>

int main() {
    std::fprintf(stderr, "The installer's start-up is not built yet.\n");
    return 1;
}
