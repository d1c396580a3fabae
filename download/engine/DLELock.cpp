#include "download/engine/DLELock.h"

#include <cstdlib>

#include "download/engine/dleLogger.h"

namespace {

[[noreturn]] void fail(const char* text, int code) {
    dleLogger::getCurrentLogger()->error("", "%s", text);
    std::exit(code);
}

}  // namespace

void DLELock::init() {
    if (initialized_) return;
    if (pthread_mutex_init(&mutex_, nullptr) != 0) fail("Error initializing mutex", -21);
    initialized_ = true;
}

void DLELock::acquireLock() {
    if (pthread_mutex_lock(&mutex_) != 0) fail("Error acquiring mutex", -22);
}

void DLELock::freeLock() {
    if (pthread_mutex_unlock(&mutex_) != 0) fail("Error releasing mutex", -23);
}

void DLELock::deleteLock() {
    if (!initialized_) return;
    initialized_ = false;
    if (pthread_mutex_destroy(&mutex_) != 0) fail("Error deleting mutex", -24);
}
