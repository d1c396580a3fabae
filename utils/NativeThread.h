#pragma once

#include <pthread.h>

namespace AMBRELUtils {

using NativeThreadFunction = void (*)(void*);

// What a started thread runs; owned and freed by that thread.
struct NativeThreadData {
    NativeThreadData(NativeThreadFunction function, void* argument)
        : function(function), argument(argument) {}
    ~NativeThreadData() {
        function = nullptr;
        argument = nullptr;
    }
    NativeThreadFunction function;
    void* argument;
};

// A worker thread running a plain function with one pointer argument. Used
// by the thread that owns the object; destruction neither joins nor cancels.
class NativeThread {
public:
    explicit NativeThread(bool detached);
    ~NativeThread();
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // False for a null function or when the thread cannot be started. A handle
    // held from an earlier start is replaced without a join.
    bool createNativeThread(NativeThreadFunction function, void* argument, pthread_t* outHandle = nullptr);
    // With cancel, a successful cancellation request clears the handle at once
    // without a join. Otherwise joins; status gets the join's result code.
    bool waitForFinish(int* status, bool cancel);
    // 0 when no thread is held.
    pthread_t getHandle() const { return handle_; }

private:
    pthread_t handle_;
    bool detached_;
};

}  // namespace AMBRELUtils
