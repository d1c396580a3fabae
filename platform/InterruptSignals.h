#pragma once

namespace platform {

// SIGINT, SIGTERM and SIGHUP end a run by its own cancel road. The handler
// only records the first of them and writes its number to a pipe; a thread
// of this unit reads it and calls onInterrupt there. A signal that comes
// after the first ends the process at once, by that signal, unless it is the
// same signal passed on by the parent process (a wrapper such as timeout
// relays what reached the whole process group). False when the
// pipe or the thread could not be made: the signals keep their default
// action then.
bool WatchInterrupts(void (*onInterrupt)(int signal));
// The signals get their default action back and the thread is joined; a
// signal already recorded stays recorded.
void StopWatchingInterrupts();
// The first of those signals since the watch began, 0 for none.
int InterruptSignal();

}  // namespace platform
