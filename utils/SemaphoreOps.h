#pragma once

// Small helpers over System V semaphores shared by the cross-process locks.
namespace AMBRELUtils {
namespace semaphore {

// Changes one semaphore by delta with SEM_UNDO, and IPC_NOWAIT when asked.
bool Change(int setId, unsigned short index, short delta, bool noWait);
// The semaphore's value, or -1 when it cannot be read.
int Value(int setId, unsigned short index);
bool SetValue(int setId, unsigned short index, int value);
// Opens the set of key (openCount: the least number of semaphores it must
// have, 0 for no check), or creates it with nsems semaphores (0666) when there
// is none; created tells which. -1 on failure. Creation is exclusive, so two
// processes racing never both believe they made (and initialised) the set.
int OpenOrCreate(int key, int openCount, int nsems, bool* created);

}  // namespace semaphore
}  // namespace AMBRELUtils
