#include "platform/InterruptSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free, and so safe to touch in the handler.
std::atomic<int> gSignal{0};
std::atomic<int> gWriteEnd{-1};
std::atomic<pid_t> gFirstSender{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");
int gReadEnd = -1;
std::thread gWatcher;
void (*gOnInterrupt)(int) = nullptr;

void handleSignal(int signal, siginfo_t* info, void*) {
    const pid_t sender = info ? info->si_pid : 0;
    int expected = 0;
    if (!gSignal.compare_exchange_strong(expected, signal)) {
        // A wrapper that started this process (timeout, for one) passes on
        // the very signal that reached the whole process group: the same
        // interruption, not a second one.
        const pid_t parent = ::getppid();
        if (expected == signal && (sender == parent || gFirstSender.load() == parent)) return;
        // A second signal during the clean-up: the process ends by it now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    gFirstSender = sender;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = gWriteEnd.load();
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
        // Nothing can be done about it inside a handler.
    }
    errno = saved;
}

void watch() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(gReadEnd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of the pipe or the stop mark (0, no signal's number).
        if (n <= 0 || byte == 0) return;
        gOnInterrupt(byte);
    }
}

// The watch's handler, or the default action when handler is null.
void setAction(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (handler) {
        action.sa_sigaction = handler;
        // The calls a signal lands in go on as if nothing happened.
        action.sa_flags = SA_RESTART | SA_SIGINFO;
    } else {
        action.sa_handler = SIG_DFL;
    }
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

bool WatchInterrupts(void (*onInterrupt)(int signal)) {
    if (gWatcher.joinable() || !onInterrupt) return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    gReadEnd = ends[0];
    gWriteEnd = ends[1];
    gOnInterrupt = onInterrupt;
    try {
        gWatcher = std::thread(watch);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        gReadEnd = -1;
        gWriteEnd = -1;
        return false;
    }
    setAction(handleSignal);
    return true;
}

void StopWatchingInterrupts() {
    if (!gWatcher.joinable()) return;
    setAction(nullptr);
    const int fd = gWriteEnd.exchange(-1);
    const unsigned char stop = 0;
    while (::write(fd, &stop, 1) < 0 && errno == EINTR) {
    }
    gWatcher.join();
    ::close(fd);
    ::close(gReadEnd);
    gReadEnd = -1;
}

int InterruptSignal() { return gSignal.load(); }

}  // namespace platform
