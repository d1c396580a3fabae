#include "identity/frame/ThreadWrapper.h"

#include <system_error>

#include "identity/platform/NamedThread.h"

namespace tarvo::ryx::internal::threading {

std::future<void> ThreadWrapper::RunAsync(std::function<void()>&& task, std::string name) {
    try {
        return std::async(std::launch::async, [task = std::move(task), name = std::move(name)]() {
            const std::string previous = debugging::SetThreadName(name);
            try {
                if (task) task();
            } catch (...) {
            }
            debugging::ResetThreadName(previous);
        });
    } catch (const std::system_error&) {
        return std::future<void>();
    }
}

}  // namespace tarvo::ryx::internal::threading
