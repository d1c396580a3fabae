#include "utils/logging/BinaryLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/PlatformSettings.h"

namespace ambrel {

namespace {

union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

bool ownerAcceptable(int id) {
    struct semid_ds ds;
    SemArg arg;
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0) return false;
    uid_t me = geteuid();
    uid_t user = platform::PlatformSettings::get().consoleUid();
    auto ok = [&](uid_t u) { return u == me || u == user || u == 0; };
    return ok(ds.sem_perm.uid) && ok(ds.sem_perm.cuid);
}

}  // namespace

BinaryLock::~BinaryLock() {
    if (id_ != -1) finalize();
}

bool BinaryLock::create(const std::string& path, int projectId) {
    if (id_ != -1) return true;
    key_t key = ftok(path.c_str(), projectId);
    if (key == -1) return false;
    int id = semget(key, 2, 0600 | IPC_CREAT | IPC_EXCL);
    if (id >= 0) {
        SemArg arg;
        arg.val = 1;
        if (semctl(id, 1, SETVAL, arg) != 0) {
            semctl(id, 0, IPC_RMID);
            return false;
        }
        // Made by root for the user's own log: the user's processes must use it too.
        const auto& s = platform::PlatformSettings::get();
        if (geteuid() == 0 && s.consoleUid() != 0) {
            struct semid_ds ds;
            SemArg st;
            st.buf = &ds;
            if (semctl(id, 0, IPC_STAT, st) == 0) {
                ds.sem_perm.uid = s.consoleUid();
                ds.sem_perm.gid = s.consoleGid();
                semctl(id, 0, IPC_SET, st);
            }
        }
    } else if (errno == EEXIST) {
        id = semget(key, 2, 0);
        if (id < 0 || !ownerAcceptable(id)) return false;
    } else {
        return false;
    }
    struct sembuf attach = {0, 1, IPC_NOWAIT};
    if (semop(id, &attach, 1) != 0) return false;
    id_ = id;
    return true;
}

bool BinaryLock::wait() {
    if (id_ == -1) return false;
    struct sembuf take = {1, -1, SEM_UNDO};
    struct timespec limit = {kWaitMs / 1000, (kWaitMs % 1000) * 1000000L};
    for (;;) {
        if (semtimedop(id_, &take, 1, &limit) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool BinaryLock::release() {
    if (id_ == -1) return false;
    struct sembuf give = {1, 1, SEM_UNDO};
    return semop(id_, &give, 1) == 0;
}

bool BinaryLock::finalize() {
    if (id_ == -1) return true;
    int id = id_;
    id_ = -1;
    struct sembuf detach = {0, -1, IPC_NOWAIT};
    if (semop(id, &detach, 1) != 0) return false;
    int left = semctl(id, 0, GETVAL);
    if (left == 0) return semctl(id, 0, IPC_RMID) == 0;
    return true;
}

}  // namespace ambrel
