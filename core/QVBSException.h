#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The installer's exception: an exit code and a message. `what` does not
// return the message; `main` ends the run with the code.
class QVBSException : public std::exception {
public:
    explicit QVBSException(int32_t code, std::string message = "");
    // The same, message first.
    QVBSException(std::string message, int32_t code);
    int32_t getCode() const { return code_; }
    const std::string& getMessage() const { return message_; }

private:
    int32_t code_;
    std::string message_;
};
