#include "utils/NativeCriticalSection.h"

#include <utility>

namespace AMBRELUtils {

NativeCriticalSection::NativeCriticalSection(std::string name)
    : name_(std::move(name)), unnamed_(name_.empty()) {
    if (unnamed_) {
        pthread_mutex_init(&mutex_, nullptr);
        return;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&recursiveLock_, &attr);
    pthread_mutexattr_destroy(&attr);
}

NativeCriticalSection::~NativeCriticalSection() {
    if (unnamed_) {
        pthread_mutex_destroy(&mutex_);
    } else {
        pthread_mutex_destroy(&recursiveLock_);
    }
}

int NativeCriticalSection::enter() { return pthread_mutex_lock(unnamed_ ? &mutex_ : &recursiveLock_); }

int NativeCriticalSection::leave() { return pthread_mutex_unlock(unnamed_ ? &mutex_ : &recursiveLock_); }

}  // namespace AMBRELUtils
