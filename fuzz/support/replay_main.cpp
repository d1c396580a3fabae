// The plain driver of the test build: feeds every saved input of a target's
// corpus folders to its LLVMFuzzerTestOneInput, once each, in name order.
// A crash or sanitizer report ends the run as it would under libFuzzer; an
// input that takes longer than --max-seconds (2 by default) or allocates
// more than 2 GiB at once fails it too.
//
//   fuzz_replay_<target> [--max-seconds=S] FOLDER|FILE...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

// One allocation over 2 GiB is an out-of-memory finding here too, as it is
// under libFuzzer's default -rss_limit_mb (the environment may still override).
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }

int main(int argc, char** argv) {
    double limit = 2.0;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max-seconds=", 14) == 0) {
            limit = std::atof(argv[i] + 14);
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(argv[i], ec)) {
            inputs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    const auto start = std::chrono::steady_clock::now();
    double slowest = 0;
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, so that a read past its end is seen.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() ? bytes.size() : 1]);
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
        const auto before = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        if (took > slowest) slowest = took;
        if (took > limit) {
            std::fprintf(stderr, "%s took %.2f s (limit %.2f s): a hang\n", path.c_str(), took, limit);
            return 1;
        }
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("replayed %zu inputs in %.2f s (slowest %.3f s)\n", inputs.size(), total, slowest);
    return 0;
}
