#include "utils/CommandLineParser.h"

#include <cctype>
#include <set>

#include "utils/LibraryLog.h"
#include "utils/XMLParser1.h"

namespace AMBRELUtils {

namespace {

const char* kClass = "CommandLineParser";

}  // namespace

// Credentials given on the command line never reach the log in the clear.
std::string CommandLineParser::loggableArgument(const std::string& argument) {
    size_t eq = argument.find('=');
    if (eq == std::string::npos || argument.compare(0, 2, "--") != 0) return argument;
    std::string key = argument.substr(2, eq - 2);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> secret = {"proxyusername", "proxy-user",    "proxyuser",
                                                 "user",          "username",      "proxy-password",
                                                 "proxypassword", "password",      "proxypass"};
    return secret.count(key) ? argument.substr(0, eq + 1) + "****" : argument;
}

bool CommandLineParser::parseCommandLineArguments(int count, char** args) {
    LibLog(logger_, 30, kClass, "Parsing the command line provided. Number of command line arguments is %d", count);
    if (count < 1 || !args) {
        LibLog(logger_, 50, kClass, "Argument count is zero. There should be at least one i.e. name of application.");
        return false;
    }
    LibLog(logger_, 20, kClass,
           "First command line argument is %s, Assuming the first argument to be executable address ignoring it.",
           args[0] ? args[0] : "");
    for (int i = 1; i < count; ++i) {
        if (args[i]) parseOne(args[i]);
    }
    return true;
}

void CommandLineParser::parseOne(const std::string& argument) {
    LibLog(logger_, 20, kClass, "Argument specified is %s", loggableArgument(argument).c_str());
    if (argument.compare(0, 4, "-psn") == 0) return;
    size_t eq = argument.find('=');
    std::string key = argument.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : argument.substr(eq + 1);
    if (key.compare(0, 2, "--") != 0) {
        LibLog(logger_, 50, kClass, "The \"--\" is not there for the argument. Every argument should have \"--\"");
        return;
    }
    key.erase(0, 2);
    if (key.empty()) {
        LibLog(logger_, 50, kClass, "The argument key is empty for %s", argument.c_str());
        return;
    }
    if (options_.count(key)) {
        LibLog(logger_, 50, kClass, "The argument %s already sepecified", key.c_str());
        return;
    }
    options_[key] = value;
}

bool CommandLineParser::getValueForArgument(const std::string& name, std::string& value) const {
    auto it = options_.find(name);
    if (it == options_.end()) return false;
    value = it->second;
    return true;
}

bool CommandLineParser::setValueForArgument(const std::string& name, const std::string& value) {
    if (name.empty() || value.empty()) return false;
    options_[name] = value;
    return true;
}

bool CommandLineParser::getArgumentsXML(std::string& out) const {
    XMLParser1 document;
    void* root = nullptr;
    if (document.initWithXMLString("<CommandLineArguments/>") && document.getRootNode(root)) {
        for (const auto& option : options_) document.addChildToNode(option.first, option.second, root);
    }
    document.getXMLString(out);
    return true;
}

}  // namespace AMBRELUtils
