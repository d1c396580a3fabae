#pragma once

#include <string>
#include <vector>

// A program to run for a product: its path, arguments and the exit codes
// that count as success, read from a command element (InstallCommand,
// LaunchCommand) with the children Path, Arguments/Argument and
// SuccessExitCodes/ExitCode.
class CommandData {
public:
    // True exactly when the element names a program; the lists are read
    // only then, in document order.
    bool initFromCommandItemXML(const std::string& xml);

    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> successExitCodes;
};
