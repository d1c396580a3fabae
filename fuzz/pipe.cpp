// Pipe packets: the bytes the parent or the elevated helper reads from its
// FIFO (12-byte header: type, tag, body length; the body; the zero byte).
// Entry point: CommBridgeImpl's reader thread, run over a pipe through
// initWithDescriptors, its packets taken with CBReadPacket until the bridge
// reports the peer gone.
// Input: the bytes the peer wrote before closing its end.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fuzz/support/FuzzSupport.h"
#include "utils/CommBridgeImpl.h"

namespace {

constexpr size_t kPipeCapacity = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty pipe is a peer that has not written yet: the reader waits out
    // its grace period (5 s) by design, which is no finding.
    if (size == 0 || size > kPipeCapacity) return 0;
    int in[2], out[2];
    LF_FUZZ_CHECK(pipe2(in, O_CLOEXEC) == 0);
    LF_FUZZ_CHECK(pipe2(out, O_CLOEXEC) == 0);
    fcntl(in[1], F_SETPIPE_SZ, static_cast<int>(kPipeCapacity));
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(in[1], data + written, size - written);
        LF_FUZZ_CHECK(n > 0);
        written += static_cast<size_t>(n);
    }
    close(in[1]);  // the peer has written everything and left
    fcntl(in[0], F_SETFL, O_NONBLOCK);
    fcntl(out[1], F_SETFL, O_NONBLOCK);

    CommBridgeImpl bridge;
    LF_FUZZ_CHECK(bridge.initWithDescriptors(in[0], out[1], nullptr, nullptr) == 0);
    size_t packets = 0;
    bool sawEnd = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool joined = false;
    for (;;) {
        CommunicationBridge::CBPacket packet;
        const int rc = bridge.CBReadPacket(packet);
        if (rc == 0) {
            ++packets;
            LF_FUZZ_CHECK(packet.length == packet.text.size() + 1);
            LF_FUZZ_CHECK(packet.length <= CommunicationBridge::kMaxBody);
            LF_FUZZ_CHECK(packet.text.find('\0') == std::string::npos);
            if (packet.type == CommunicationBridge::kErrorPacket && packet.text == CommBridgeImpl::kClosedPipeText)
                sawEnd = true;
            continue;
        }
        if (rc == -4) {
            // Disconnected: the reader queues its error packet just after; once
            // it has ended, whatever it queued is drained.
            if (joined) break;
            LF_FUZZ_CHECK(bridge.closeBridge() == 0);
            joined = true;
            continue;
        }
        LF_FUZZ_CHECK(rc == 1);
        LF_FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Every packet the peer could have sent fits in the input; the end is reported.
    LF_FUZZ_CHECK(sawEnd);
    LF_FUZZ_CHECK(packets <= size / 13 + 2);
    close(out[0]);
    return 0;
}
