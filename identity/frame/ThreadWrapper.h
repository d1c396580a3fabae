#pragma once

#include <functional>
#include <future>
#include <string>

namespace tarvo::ryx::internal::threading {

class ThreadWrapper {
public:
    // Runs task on a new thread (never deferred) that carries name while
    // the task runs; the future is ready when the task has returned or
    // thrown (the exception is dropped) and waits for it when destroyed. An
    // invalid future when no thread can be started.
    static std::future<void> RunAsync(std::function<void()>&& task, std::string name);
};

}  // namespace tarvo::ryx::internal::threading
