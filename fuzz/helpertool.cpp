// Helper-tool frames: what the privileged helper tool reads from a peer on
// its socket, frame after frame (32-bit length in network order, then the
// request XML), and its answer to each request.
// Entry points: platform::helpertool::readFrame over a connected socket pair
// and HandleRequest, as the daemon's connection loop calls them. The tool is
// set up for an installer in the scratch folder that carries no signature,
// and its seam fails the run if a request ever reaches the dependency copies
// or the start: no request from outside gets that far unsigned, and nothing
// is ever started.
// Input: the bytes the peer sent before shutting its side.

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/support/FuzzSupport.h"
#include "platform/HelperToolSocket.h"
#include "standins/helper-tool/HelperToolService.h"

using namespace platform::helpertool;

namespace {

ServiceConfig& config() {
    static ServiceConfig service;
    return service;
}

bool isRefusal(const std::string& reply, int code) { return reply == FailReply(std::to_string(code)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    const std::string& scratch = lffuzz::ScratchFolder();
    for (const char* folder : {"/Install.app", "/Install.app/Contents", "/Install.app/Contents/MacOS"})
        mkdir((scratch + folder).c_str(), 0755);
    const uint8_t program[] = "#!/bin/sh\n";
    config().installer = lffuzz::WriteScratchFile("Install.app/Contents/MacOS/Install", program, sizeof program - 1, 0755);
    config().allowedUids = {geteuid()};
    config().pause = [](const char* point) { lffuzz::Fail(__FILE__, __LINE__, point); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    LF_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0);
    // What does not fit the socket's buffer is a peer that stopped sending.
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(ends[1], SHUT_WR);

    std::string request;
    int rc;
    while ((rc = readFrame(ends[0], request, 1000)) == 1) {
        LF_FUZZ_CHECK(request.size() <= kMaxFrame);
        const std::string reply = HandleRequest(config(), geteuid(), request);
        LF_FUZZ_CHECK(isRefusal(reply, kBadRequest) || isRefusal(reply, kUnknownAction) ||
                      isRefusal(reply, kProcessNotAllowed) || isRefusal(reply, kSignatureInvalid));
        LF_FUZZ_CHECK(isRefusal(HandleRequest(config(), geteuid() + 1, request), kPeerNotAllowed));
    }
    // Everything arrived at once, so a read never waits out its time.
    LF_FUZZ_CHECK(rc == 0 || rc == -1);
    close(ends[0]);
    close(ends[1]);
    return 0;
}
