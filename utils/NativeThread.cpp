#include "utils/NativeThread.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <new>

namespace AMBRELUtils {

namespace {

void* startRoutine(void* raw) {
    // The data is freed however the function ends, cancellation included
    // (cancellation unwinds through this frame).
    std::unique_ptr<NativeThreadData> data(static_cast<NativeThreadData*>(raw));
    if (!data || !data->function) return nullptr;
    try {
        data->function(data->argument);
    } catch (...) {
        // No exception may leave a thread, but the unwinding of a cancellation
        // (a foreign exception without a C++ type) must go on.
        if (!std::current_exception()) throw;
    }
    return nullptr;
}

}  // namespace

NativeThread::NativeThread(bool detached) : handle_(0), detached_(detached) {}

NativeThread::~NativeThread() { handle_ = 0; }

bool NativeThread::createNativeThread(NativeThreadFunction function, void* argument, pthread_t* outHandle) {
    if (!function) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, detached_ ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    auto* data = new (std::nothrow) NativeThreadData(function, argument);
    bool started = false;
    if (data) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, startRoutine, data) == 0) {
            handle_ = thread;
            if (outHandle) *outHandle = thread;
            started = true;
        } else {
            delete data;
        }
    }
    pthread_attr_destroy(&attr);
    return started;
}

bool NativeThread::waitForFinish(int* status, bool cancel) {
    if (handle_ == 0) return false;
    if (detached_) {
        // A detached thread may have ended and its handle been reused by a new
        // thread: it is neither cancelled nor joined through a stale handle.
        if (status) *status = EINVAL;
        return false;
    }
    if (cancel && pthread_cancel(handle_) == 0) {
        // Never joined from here on: let the system reclaim the thread when it
        // reaches its cancellation point.
        pthread_detach(handle_);
        handle_ = 0;
        return true;
    }
    int rc = pthread_join(handle_, nullptr);
    if (status) *status = rc;
    if (rc != 0) return false;
    handle_ = 0;
    return true;
}

}  // namespace AMBRELUtils
