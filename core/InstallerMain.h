#pragma once

// The whole run of the installer as main performs it; returns the exit code.
int InstallerMain(int count, char** args);
