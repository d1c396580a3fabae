#pragma once

#include <exception>
#include <string>

namespace QV {

// Failure of the installed-products database helper: a code and a message
// (what() is the base class's).
class CException : public std::exception {
public:
    CException(std::string message, int code) : code_(code), message_(std::move(message)) {}

    int getCode() const { return code_; }
    const std::string& getMessage() const { return message_; }

private:
    int code_;
    std::string message_;
};

}  // namespace QV
