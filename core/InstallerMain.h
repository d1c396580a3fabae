#pragma once

// The whole run of the installer as main performs it; returns the process
// status: the exit code, 1 for a code outside 0..255, and 128 + N after an
// interrupting signal N.
int InstallerMain(int count, char** args);

// The process status for an exit code: the code itself when it fits in the
// status (0..255), else 1, so that a failed run never ends with 0.
int processStatusForExitCode(int code);
