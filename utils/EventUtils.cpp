#include "utils/EventUtils.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "utils/LibraryLog.h"

namespace AMBRELUtils {

namespace {

const char* const kComponent = "AMBRELEvents";
const char* const kIntlComponent = "AMBRELEventsIntl";

timespec deadlineAfter(long long milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long sec = now.tv_sec + milliseconds / 1000;
    long long nsec = now.tv_nsec + (milliseconds % 1000) * 1000000LL;
    if (nsec >= 1000000000LL) {
        sec += 1;
        nsec -= 1000000000LL;
    }
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(sec);
    deadline.tv_nsec = static_cast<long>(nsec);
    return deadline;
}

}  // namespace

int AMBRELEventsIntl::CreateEvntIntl() {
    int rc = pthread_mutex_init(&mutex_, nullptr);
    if (rc != 0) {
        LF_LIBLOG(50, kIntlComponent, "Failed to initialise the Mutex");
        return rc;
    }
    // Time-outs are relative intervals: measure them on the monotonic clock so
    // that a change of the wall clock neither shortens nor stretches a wait.
    pthread_condattr_t attr;
    rc = pthread_condattr_init(&attr);
    if (rc == 0) {
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        rc = pthread_cond_init(&condition_, &attr);
        pthread_condattr_destroy(&attr);
    }
    if (rc != 0) {
        LF_LIBLOG(50, kIntlComponent, "Failed to initialise the Condition Variable");
        pthread_mutex_destroy(&mutex_);
        return rc;
    }
    return 0;
}

void AMBRELEventsIntl::SetEvntIntl() {
    pthread_mutex_lock(&mutex_);
    notSignalled_ = false;
    pthread_cond_signal(&condition_);
    pthread_mutex_unlock(&mutex_);
}

void AMBRELEventsIntl::ResetEvntIntl() {
    pthread_mutex_lock(&mutex_);
    notSignalled_ = true;
    pthread_mutex_unlock(&mutex_);
}

int AMBRELEventsIntl::WaitforEvntIntl(long long milliseconds) {
    // The signal is tested and consumed under one hold of the mutex, so one
    // set can never satisfy two waiters.
    pthread_mutex_lock(&mutex_);
    if (!notSignalled_) {
        notSignalled_ = true;
        pthread_mutex_unlock(&mutex_);
        return 0;
    }
    int result = 0;
    for (;;) {
        int rc;
        if (milliseconds == -1) {
            rc = pthread_cond_wait(&condition_, &mutex_);
        } else {
            // A wake-up without the signal restarts the full interval.
            timespec deadline = deadlineAfter(milliseconds < 0 ? 0 : milliseconds);
            rc = pthread_cond_timedwait(&condition_, &mutex_, &deadline);
        }
        if (rc == ETIMEDOUT) {
            result = 1;
            break;
        }
        if (!notSignalled_) {
            result = rc == 0 ? 0 : 2;
            break;
        }
        if (rc != 0) {
            result = 2;
            break;
        }
    }
    // Whatever the outcome the event is left not signalled.
    notSignalled_ = true;
    pthread_mutex_unlock(&mutex_);
    return result;
}

void AMBRELEventsIntl::CloseHandleIntl() {
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

void* EventUtils::CreateEvnt() {
    auto* event = new (std::nothrow) AMBRELEventsIntl();
    if (!event || event->CreateEvntIntl() != 0) {
        LF_LIBLOG(40, kComponent, "Failed in CreateEvnt");
        delete event;
        return nullptr;
    }
    event->ResetEvntIntl();
    return event;
}

void EventUtils::SetEvnt(void* event) {
    if (!event) {
        LF_LIBLOG(50, kComponent, "NULL AMBREL_Event_t object passed in SetEvnt ");
        return;
    }
    static_cast<AMBRELEventsIntl*>(event)->SetEvntIntl();
}

void EventUtils::ResetEvnt(void* event) {
    if (!event) {
        LF_LIBLOG(50, kComponent, "NULL AMBREL_Event_t object passed in ResetEvnt ");
        return;
    }
    static_cast<AMBRELEventsIntl*>(event)->ResetEvntIntl();
}

int EventUtils::WaitforEvent(void* event, long long milliseconds) {
    if (!event) {
        LF_LIBLOG(50, kComponent, "NULL AMBREL_Event_t object passed in WaitforEvent ");
        return 2;
    }
    return static_cast<AMBRELEventsIntl*>(event)->WaitforEvntIntl(milliseconds);
}

int EventUtils::DestroyEvent(void* event) {
    if (!event) {
        LF_LIBLOG(50, kComponent, "NULL AMBREL_Event_t object passed in DestroyEvent ");
        return -1;
    }
    auto* intl = static_cast<AMBRELEventsIntl*>(event);
    intl->CloseHandleIntl();
    delete intl;
    return 0;
}

}  // namespace AMBRELUtils
