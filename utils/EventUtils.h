#pragma once

#include <pthread.h>

namespace AMBRELUtils {

// Auto-reset event behind the opaque handles of EventUtils. Callers never use it directly.
class AMBRELEventsIntl {
public:
    AMBRELEventsIntl() = default;
    AMBRELEventsIntl(const AMBRELEventsIntl&) = delete;
    AMBRELEventsIntl& operator=(const AMBRELEventsIntl&) = delete;

    // 0, or the POSIX error number of the step that failed.
    int CreateEvntIntl();
    void SetEvntIntl();
    void ResetEvntIntl();
    // 0 signalled, 1 timed out, 2 failed wait; -1 waits for ever.
    int WaitforEvntIntl(long long milliseconds);
    void CloseHandleIntl();

private:
    pthread_mutex_t mutex_;
    pthread_cond_t condition_;
    bool notSignalled_ = false;
};

// Auto-reset events: created not signalled; a set wakes one waiter; any
// number of sets before a wait count once; a wait always leaves the event
// not signalled.
class EventUtils {
public:
    static void* CreateEvnt();
    static void SetEvnt(void* event);
    static void ResetEvnt(void* event);
    // 0 signalled, 1 timed out, 2 bad handle or failed wait; -1 waits for ever.
    static int WaitforEvent(void* event, long long milliseconds);
    // 0, or -1 for a null handle. No thread may still wait on the event.
    static int DestroyEvent(void* event);
};

}  // namespace AMBRELUtils
