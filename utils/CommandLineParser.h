#pragma once

#include <map>
#include <string>

namespace ambrel {
class Logger;
}

namespace AMBRELUtils {

// Options of the form "--name=value" into a name-ordered map. Bad arguments
// are logged and skipped; parsing never stops on them.
class CommandLineParser {
public:
    CommandLineParser() = default;

    // False only when count is below 1. Argument 0 (the program) is ignored.
    bool parseCommandLineArguments(int count, char** args);
    bool getValueForArgument(const std::string& name, std::string& value) const;
    bool setValueForArgument(const std::string& name, const std::string& value);
    // The whole map as <CommandLineArguments> with one child per option;
    // names that cannot be element names are left out. Always true.
    bool getArgumentsXML(std::string& out) const;

    const std::map<std::string, std::string>& options() const { return options_; }

    // The argument as it may be logged: the value of a credential option
    // ("--proxyPassword=…", "--proxyUserName=…" and the like) becomes "****".
    static std::string loggableArgument(const std::string& argument);

private:
    void parseOne(const std::string& argument);

    std::map<std::string, std::string> options_;
    ambrel::Logger* logger_ = nullptr;
};

}  // namespace AMBRELUtils
