#pragma once

#include <functional>

// The main thread of the interface: the thread that runs GLib's default main
// context. Work for the views is handed to it here, in the order it was
// handed over.
namespace MainThread {

// Marks the calling thread as the main thread (the shell does it before its
// loop runs); work asked of it from itself runs inline.
void bindToCurrentThread();
bool isMainThread();
// Whether a thread was marked as the main thread yet.
bool isBound();

// Runs fn on the main thread and waits: inline on the main thread, otherwise
// after the work handed over before it. False when the main loop did not
// take it up within the wait (fn then never runs).
bool runSync(const std::function<void()>& fn);
// Schedules fn on the main thread without waiting.
void runAsync(std::function<void()> fn);
// Schedules fn on the main thread from a source of its own, out of that
// order: work that waits in a nested loop (a modal alert) then holds none of
// the work handed over with runAsync, and it runs while such work waits.
void runAsyncAlone(std::function<void()> fn);

}  // namespace MainThread
