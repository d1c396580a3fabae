#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A named local message port: a datagram socket in the abstract Unix
// namespace, each message a 32-bit id in native byte order. Only senders
// running as this process's real or effective user, or as root, are heard:
// abstract names are visible to every user of the machine.
class LocalMessagePort {
public:
    explicit LocalMessagePort(const std::string& name);
    ~LocalMessagePort();
    LocalMessagePort(const LocalMessagePort&) = delete;
    LocalMessagePort& operator=(const LocalMessagePort&) = delete;

    // False when the port could not be made (name taken, too long, no sockets).
    bool valid() const { return fd_ >= 0; }
    // Readable when a message is waiting; -1 when not valid.
    int descriptor() const { return fd_; }
    // Takes one waiting message without blocking. False when none is left;
    // messages of other users or of the wrong size are dropped and skipped.
    bool receive(int32_t& id);
    void invalidate();

private:
    int fd_ = -1;
};

// Sends one message id to the port of that name; false when no such port.
bool SendLocalPortMessage(const std::string& name, int32_t id);

}  // namespace platform
