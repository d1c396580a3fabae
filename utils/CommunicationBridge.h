#pragma once

#include <cstdint>
#include <string>

// A packet channel between the installer's parent process and its elevated
// helper process.
class CommunicationBridge {
public:
    // Which end of the pipe pair this process is ("/tmp/<name>_IN" and "_OUT").
    enum PipeContext : int {
        kParent = 1,     // reads _IN, writes _OUT
        kParentAlt = 2,  // same as kParent
        kHelper = 3,     // reads _OUT, writes _IN
        kHelperAlt = 4,  // same as kHelper
    };

    struct CBPacket {
        // 10 a gateway message, 4 an error packet made by the bridge, 0xFFFF the no-packet marker.
        uint32_t type = 0xFFFF;
        uint32_t tag = 0xFFFF;
        // The text's length plus its terminating zero; 0 only in the no-packet marker.
        uint32_t length = 0;
        std::string text;
    };

    static constexpr uint32_t kMessagePacket = 10;
    static constexpr uint32_t kErrorPacket = 4;
    static constexpr uint32_t kNoPacket = 0xFFFF;
    static constexpr uint32_t kTag = 0xFFFF;
    // Largest body on the wire, the terminating zero included.
    static constexpr uint32_t kMaxBody = 409600;

    using Callback = void (*)(void*);

    virtual ~CommunicationBridge() = default;
    virtual int initCommBridge(PipeContext context, const std::string& pipeName, bool waitForPeer,
                               unsigned int timeoutMs, Callback callback, void* callbackContext,
                               bool unused) = 0;
    virtual int CBWritePacket(const CBPacket& packet) = 0;
    virtual int CBReadPacket(CBPacket& packet) = 0;
    virtual int closeBridge() = 0;
};
