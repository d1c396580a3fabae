#pragma once

#include <string>

// The screen's resolution ratio: 2.0 on a double-density screen, 1.0 on a
// standard one or without a display.
float utilGetDpiRatio();

// An error alert: in a silent run (or without a display) the message and a
// newline on standard output; otherwise a modal dialog with the header
// "Error" and the message, returning when it is dismissed. The title is not
// shown. From a thread other than the main one it runs there and waits.
void showNativeDialog(bool silent, const std::string& message, const std::string& title);

// Answers every alert of showNativeDialog still open (its wait returns), on
// the main thread, without waiting; for a run that ends while one is shown.
void closeNativeDialogs();
