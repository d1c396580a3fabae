#pragma once

#include <pthread.h>

#include <string>

namespace AMBRELUtils {

// In-process lock. A named section may be entered again by the thread that
// holds it (each enter needs its leave); an unnamed one may not: a second
// enter on the same thread blocks for ever, so callers never nest it.
class NativeCriticalSection {
public:
    explicit NativeCriticalSection(std::string name = "");
    ~NativeCriticalSection();
    NativeCriticalSection(const NativeCriticalSection&) = delete;
    NativeCriticalSection& operator=(const NativeCriticalSection&) = delete;

    // Waits as long as it takes. The mutex call's result; callers ignore it.
    int enter();
    int leave();

    const std::string& name() const { return name_; }

private:
    std::string name_;
    pthread_mutex_t recursiveLock_;  // named sections
    bool unnamed_;
    pthread_mutex_t mutex_;  // unnamed sections
};

// Holds a section for the guard's life.
class AutoAcquireCriticalSection {
public:
    explicit AutoAcquireCriticalSection(NativeCriticalSection& section) : section_(section) {
        section_.enter();
    }
    ~AutoAcquireCriticalSection() { section_.leave(); }
    AutoAcquireCriticalSection(const AutoAcquireCriticalSection&) = delete;
    AutoAcquireCriticalSection& operator=(const AutoAcquireCriticalSection&) = delete;

private:
    NativeCriticalSection& section_;
};

}  // namespace AMBRELUtils
