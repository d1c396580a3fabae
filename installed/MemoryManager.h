#pragma once

#include <vector>

namespace DAXWrapper {

// Blocks handed out to callers of a session; all are freed together when the
// session ends, never one by one. Blocks come from malloc.
class MemoryManager {
public:
    MemoryManager() = default;
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    void addToMemoryPool(void* block);
    void destroyMemoryPool();

private:
    std::vector<void*> blocks_;
};

}  // namespace DAXWrapper
