#pragma once

#include <cstddef>
#include <vector>

// Texts handed out by a payload store; freed together with the store.
class TallyiPool {
public:
    TallyiPool() = default;
    ~TallyiPool();
    TallyiPool(const TallyiPool&) = delete;
    TallyiPool& operator=(const TallyiPool&) = delete;

    // Null on failure (then nothing is recorded).
    void* malloc(size_t size);

private:
    std::vector<void*> blocks_;
};
