#include "utils/SemaphoreOps.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>

namespace AMBRELUtils {
namespace semaphore {

namespace {
union semun {
    int val;
    semid_ds* buf;
    unsigned short* array;
};
}  // namespace

bool Change(int setId, unsigned short index, short delta, bool noWait) {
    sembuf op{};
    op.sem_num = index;
    op.sem_op = delta;
    op.sem_flg = static_cast<short>(SEM_UNDO | (noWait ? IPC_NOWAIT : 0));
    int rc;
    do {
        rc = semop(setId, &op, 1);
    } while (rc != 0 && errno == EINTR && !noWait);
    return rc == 0;
}

int Value(int setId, unsigned short index) { return semctl(setId, index, GETVAL); }

bool SetValue(int setId, unsigned short index, int value) {
    semun arg{};
    arg.val = value;
    return semctl(setId, index, SETVAL, arg) == 0;
}

int OpenOrCreate(int key, int openCount, int nsems, bool* created) {
    *created = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int setId = semget(key, openCount, 0666);
        if (setId != -1 || errno != ENOENT) return setId;
        setId = semget(key, nsems, IPC_CREAT | IPC_EXCL | 0666);
        if (setId != -1) {
            *created = true;
            return setId;
        }
        if (errno != EEXIST) return -1;
        // Another process created it between the two calls: open theirs.
    }
    return -1;
}

}  // namespace semaphore
}  // namespace AMBRELUtils
