#include "installed/TallyiPool.h"

#include <cstdlib>

TallyiPool::~TallyiPool() {
    for (void* block : blocks_) std::free(block);
}

void* TallyiPool::malloc(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (block) blocks_.push_back(block);
    return block;
}
