/*
 * Collects blocks and frees them in one sweep, then empties the list so that the destructor can
 * follow an explicit destroyMemoryPool without freeing twice.
 */
#include "installed/MemoryManager.h"

#include <cstdlib>

namespace DAXWrapper {

MemoryManager::~MemoryManager() { destroyMemoryPool(); }

void MemoryManager::addToMemoryPool(void* block) {
    if (block) blocks_.push_back(block);
}

void MemoryManager::destroyMemoryPool() {
    for (void*& block : blocks_) {
        std::free(block);
        block = nullptr;
    }
    blocks_.clear();
}

}  // namespace DAXWrapper
