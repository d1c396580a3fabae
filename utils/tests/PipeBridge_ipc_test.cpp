#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "testing/support/ScratchDir.h"
#include "utils/CommBridgeImpl.h"
#include "utils/EventUtils.h"

using AMBRELUtils::EventUtils;
using Packet = CommunicationBridge::CBPacket;

namespace {

std::string freshName() {
    static int counter = 0;
    return "lfpb_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

void signalEvent(void* event) { EventUtils::SetEvnt(event); }

Packet message(const std::string& text) {
    Packet p;
    p.type = 10;
    p.tag = 0xFFFF;
    p.length = static_cast<uint32_t>(text.size() + 1);
    p.text = text;
    return p;
}

// Takes the next packet, waiting on the bridge's callback for up to ms.
int nextPacket(CommBridgeImpl& bridge, void* event, Packet& out, long long ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int rc = bridge.CBReadPacket(out);
        if (rc != 1) return rc;
        if (std::chrono::steady_clock::now() > until) return 1;
        EventUtils::WaitforEvent(event, 100);
    }
}

// A callback that writes again on the bridge that called it: after a failed
// write it runs on the writing thread with the bridge's lock still held.
struct Reentry {
    CommBridgeImpl* bridge = nullptr;
    int calls = 0;
    int result = 99;
};
void writeAgain(void* context) {
    auto* r = static_cast<Reentry*>(context);
    ++r->calls;
    r->result = r->bridge->CBWritePacket(message("again"));
}

// A pair of pipes with a bridge on the parent end and raw handles on the other.
struct RawPeer {
    std::string name = freshName();
    std::string in = "/tmp/" + name + "_IN";
    std::string out = "/tmp/" + name + "_OUT";
    void* event = EventUtils::CreateEvnt();
    CommBridgeImpl bridge;
    int readOut = -1;  // the peer's reading end of _OUT
    int writeIn = -1;  // the peer's writing end of _IN

    int connect() {
        if (CommBridgeImpl::createPipePair(name) != 0) return -100;
        readOut = open(out.c_str(), O_RDONLY | O_NONBLOCK);
        return bridge.initCommBridge(CommunicationBridge::kParent, name, true, 5000, signalEvent, event,
                                     false);
    }
    void openWriter() { writeIn = open(in.c_str(), O_WRONLY | O_NONBLOCK); }
    void send(const void* bytes, size_t n) { ASSERT_EQ(write(writeIn, bytes, n), static_cast<ssize_t>(n)); }
    void sendHeader(uint32_t type, uint32_t tag, uint32_t length, size_t headerBytes = 12) {
        uint32_t h[3] = {type, tag, length};
        send(h, headerBytes);
    }
    bool waitDisconnected(int ms) {
        for (int i = 0; i < ms / 10 && bridge.isConnected(); ++i) usleep(10000);
        return !bridge.isConnected();
    }
    ~RawPeer() {
        bridge.closeBridge();
        if (readOut != -1) close(readOut);
        if (writeIn != -1) close(writeIn);
        CommBridgeImpl::removePipePair(name);
        EventUtils::DestroyEvent(event);
    }
};

}  // namespace

// A forked helper (context 3) echoes what the parent (context 1) sends.
TEST(PipeBridge, ParentAndHelperProcessesExchangePackets) {
    const std::string name = freshName();
    ASSERT_EQ(CommBridgeImpl::createPipePair(name), 0);
    pid_t pid = fork();
    if (pid == 0) {
        void* event = EventUtils::CreateEvnt();
        CommBridgeImpl helper;
        if (helper.initCommBridge(CommunicationBridge::kHelper, name, true, 10000, signalEvent, event,
                                  false) != 0)
            _exit(10);
        for (;;) {
            Packet p;
            if (nextPacket(helper, event, p) != 0) _exit(11);
            if (p.type != 10 || p.tag != 0xFFFF || p.length != p.text.size() + 1) _exit(12);
            if (helper.CBWritePacket(message(p.text)) != 0) _exit(13);
            if (p.text == "done") break;
        }
        helper.closeBridge();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    void* event = EventUtils::CreateEvnt();
    {
        CommBridgeImpl parent;
        ASSERT_EQ(
            parent.initCommBridge(CommunicationBridge::kParent, name, true, 10000, signalEvent, event, false),
            0);
        std::string largest(409599, 'x');
        largest[0] = 'a';
        largest[409598] = 'z';
        EXPECT_EQ(parent.CBWritePacket(message("hello")), 0);
        EXPECT_EQ(parent.CBWritePacket(message(largest)), 0);
        EXPECT_EQ(parent.CBWritePacket(message(std::string(409600, 'y'))), 2);  // one byte too many
        EXPECT_EQ(parent.CBWritePacket(message("done")), 0);
        Packet p;
        ASSERT_EQ(nextPacket(parent, event, p), 0);
        EXPECT_EQ(p.text, "hello");
        ASSERT_EQ(nextPacket(parent, event, p), 0);
        EXPECT_EQ(p.text, largest);
        EXPECT_EQ(p.length, 409600u);
        ASSERT_EQ(nextPacket(parent, event, p), 0);
        EXPECT_EQ(p.text, "done");  // the refused text never reached the helper
        // The helper ends: its end closes and the parent hears of it once.
        ASSERT_EQ(nextPacket(parent, event, p), 0);
        EXPECT_EQ(p.type, 4u);
        EXPECT_EQ(p.text, "Pipe is closed on other end or is invalid");
        EXPECT_EQ(parent.CBReadPacket(p), -4);
        EXPECT_EQ(parent.CBWritePacket(message("late")), -4);
        EXPECT_EQ(parent.closeBridge(), 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EventUtils::DestroyEvent(event);
    CommBridgeImpl::removePipePair(name);
}

// Each bad input arrives after one good packet: the good one stays readable,
// then the closed-pipe error packet, then -4.
TEST(PipeBridge, BadHeaderOrClosedWriterEndsTheBridge) {
    struct Case {
        const char* what;
        uint32_t length;
        size_t headerBytes;
        bool justClose;
    } cases[] = {
        {"length 409601", 409601, 12, false},
        {"8-byte header", 5, 8, false},
        {"length 0", 0, 12, false},
        {"writer closes after first packet", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer;
        ASSERT_EQ(peer.connect(), 0);
        peer.openWriter();
        ASSERT_NE(peer.writeIn, -1);
        peer.sendHeader(10, 0xFFFF, 6);
        peer.send("first", 6);
        if (c.justClose) {
            close(peer.writeIn);
            peer.writeIn = -1;
        } else {
            peer.sendHeader(10, 0xFFFF, c.length, c.headerBytes);
        }
        ASSERT_TRUE(peer.waitDisconnected(3000));
        Packet p;
        ASSERT_EQ(peer.bridge.CBReadPacket(p), 0);
        EXPECT_EQ(p.text, "first");
        EXPECT_EQ(p.length, 6u);
        ASSERT_EQ(peer.bridge.CBReadPacket(p), 0);
        EXPECT_EQ(p.type, 4u);
        EXPECT_EQ(p.tag, 0xFFFFu);
        EXPECT_EQ(p.text, "Pipe is closed on other end or is invalid");
        Packet untouched = message("keep");
        EXPECT_EQ(peer.bridge.CBReadPacket(untouched), -4);
        EXPECT_EQ(untouched.text, "keep");
    }
}

TEST(PipeBridge, BodyIsTakenUpToItsFirstZeroAndTagIsCarried) {
    RawPeer peer;
    ASSERT_EQ(peer.connect(), 0);
    peer.openWriter();
    peer.sendHeader(7, 0x1234, 8);
    peer.send("ab\0cdefg", 8);
    Packet p;
    ASSERT_EQ(nextPacket(peer.bridge, peer.event, p), 0);
    EXPECT_EQ(p.type, 7u);
    EXPECT_EQ(p.tag, 0x1234u);
    EXPECT_EQ(p.text, "ab");
    EXPECT_EQ(p.length, 3u);
    // Nothing queued while connected: the no-packet marker.
    Packet marker = message("x");
    EXPECT_EQ(peer.bridge.CBReadPacket(marker), 1);
    EXPECT_EQ(marker.type, 0xFFFFu);
    EXPECT_EQ(marker.tag, 0xFFFFu);
    EXPECT_EQ(marker.length, 0u);
    EXPECT_EQ(marker.text, "");
    // Connected already: 5, nothing else changes.
    EXPECT_EQ(peer.bridge.initCommBridge(CommunicationBridge::kParent, peer.name, false, 0, nullptr, nullptr,
                                         false),
              5);
    EXPECT_TRUE(peer.bridge.isConnected());
}

TEST(PipeBridge, PeerThatNeverOpensItsWritingEndIsGivenUpAfterFiveSeconds) {
    RawPeer peer;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(peer.connect(), 0);
    Packet p;
    ASSERT_EQ(nextPacket(peer.bridge, peer.event, p, 20000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));
    EXPECT_EQ(p.text, "Pipe is closed on other end or is invalid");
    EXPECT_FALSE(peer.bridge.isConnected());
}

TEST(PipeBridge, CloseReturnsPromptlyWhilePeerKeepsItsEndsOpen) {
    RawPeer peer;
    ASSERT_EQ(peer.connect(), 0);
    peer.openWriter();
    usleep(50000);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(peer.bridge.closeBridge(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(peer.bridge.isConnected());
    // The FIFOs stay for their owner to remove.
    struct stat st;
    EXPECT_EQ(lstat(peer.in.c_str(), &st), 0);
    // A write to a peer that stopped reading fails, queues the error packet and disconnects.
    CommBridgeImpl again;
    Reentry reentry;
    reentry.bridge = &again;
    close(peer.writeIn);
    peer.writeIn = -1;
    ASSERT_EQ(again.initCommBridge(CommunicationBridge::kParent, peer.name, false, 0, writeAgain, &reentry,
                                   false),
              0);
    close(peer.readOut);
    peer.readOut = -1;
    EXPECT_EQ(again.CBWritePacket(message("nobody reads")), -1);
    // The callback's own write took the held lock again and found the bridge closed.
    EXPECT_EQ(reentry.calls, 1);
    EXPECT_EQ(reentry.result, -4);
    Packet p;
    ASSERT_EQ(again.CBReadPacket(p), 0);
    EXPECT_EQ(p.text, "Error in sending the data to the pipe");
    EXPECT_EQ(again.CBReadPacket(p), -4);
    EXPECT_EQ(again.closeBridge(), 0);
}

TEST(PipeBridge, NoReaderWithoutWaitingGivesFourAfterOneAttempt) {
    const std::string name = freshName();
    ASSERT_EQ(CommBridgeImpl::createPipePair(name), 0);
    CommBridgeImpl bridge;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(
        bridge.initCommBridge(CommunicationBridge::kParent, name, false, 600000, nullptr, nullptr, false), 4);
    auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(spent, std::chrono::milliseconds(450));
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
    EXPECT_FALSE(bridge.isConnected());
    // A wait shorter than one attempt makes none.
    EXPECT_EQ(bridge.initCommBridge(CommunicationBridge::kParent, name, true, 400, nullptr, nullptr, false),
              4);
    EXPECT_EQ(bridge.closeBridge(), 0);  // never connected: nothing to join
    CommBridgeImpl::removePipePair(name);
}

TEST(PipeBridge, NamesAndContextsAreChecked) {
    CommBridgeImpl bridge;
    struct Case {
        int context;
        const char* name;
    } cases[] = {{1, ""}, {0, "ok"}, {5, "ok"}, {-1, "ok"}, {1, "../etc/x"}, {3, "a/b"}, {1, ".."}};
    for (const auto& c : cases) {
        EXPECT_EQ(bridge.initCommBridge(static_cast<CommunicationBridge::PipeContext>(c.context), c.name,
                                        false, 0, nullptr, nullptr, false),
                  -7)
            << c.context << " " << c.name;
    }
    CommBridgeImpl never;
    Packet p;
    EXPECT_EQ(never.CBReadPacket(p), -4);
    EXPECT_EQ(never.CBWritePacket(message("x")), -4);
    EXPECT_EQ(never.closeBridge(), 0);
}

// Only FIFOs of the right user without group or other access are used; the
// helper side never makes them.
TEST(PipeBridge, UntrustedPipeFilesAreRefused) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "target", "");
    struct Case {
        const char* what;
        int context;
        bool (*make)(const std::string& path, const lftest::ScratchDir& dir);
    } cases[] = {
        {"symlink, parent", 1,
         [](const std::string& p, const lftest::ScratchDir& d) {
             return symlink((d / "target").c_str(), p.c_str()) == 0;
         }},
        {"symlink, helper", 3,
         [](const std::string& p, const lftest::ScratchDir& d) {
             return symlink((d / "target").c_str(), p.c_str()) == 0;
         }},
        {"regular file, parent", 1,
         [](const std::string& p, const lftest::ScratchDir&) {
             lftest::WriteFile(p, "");
             return true;
         }},
        {"fifo open to others, parent", 1,
         [](const std::string& p, const lftest::ScratchDir&) {
             return mkfifo(p.c_str(), 0600) == 0 && chmod(p.c_str(), 0666) == 0;
         }},
        {"fifo open to others, helper", 3,
         [](const std::string& p, const lftest::ScratchDir&) {
             return mkfifo(p.c_str(), 0600) == 0 && chmod(p.c_str(), 0620) == 0;
         }},
        {"hard-linked fifo, helper", 3,
         [](const std::string& p, const lftest::ScratchDir& d) {
             return mkfifo((d / "fifo").c_str(), 0600) == 0 && link((d / "fifo").c_str(), p.c_str()) == 0;
         }},
        {"missing, helper", 3, [](const std::string&, const lftest::ScratchDir&) { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = freshName();
        // The end this context writes is the one that is tampered with; the other is sound.
        const bool parent = c.context == 1;
        const std::string tampered = "/tmp/" + name + (parent ? "_OUT" : "_IN");
        const std::string sound = "/tmp/" + name + (parent ? "_IN" : "_OUT");
        ASSERT_EQ(mkfifo(sound.c_str(), 0600), 0);
        ASSERT_TRUE(c.make(tampered, dir));
        CommBridgeImpl bridge;
        EXPECT_EQ(bridge.initCommBridge(static_cast<CommunicationBridge::PipeContext>(c.context), name, false,
                                        0, nullptr, nullptr, false),
                  -4);
        EXPECT_FALSE(bridge.isConnected());
        unlink(tampered.c_str());
        unlink(sound.c_str());
        unlink((dir / "fifo").c_str());
    }
    // Pairs are made only where nothing exists yet.
    const std::string name = freshName();
    ASSERT_EQ(CommBridgeImpl::createPipePair(name), 0);
    struct stat st;
    ASSERT_EQ(lstat(("/tmp/" + name + "_IN").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(CommBridgeImpl::createPipePair(name), -4);
    CommBridgeImpl::removePipePair(name);
    EXPECT_NE(lstat(("/tmp/" + name + "_IN").c_str(), &st), 0);
    EXPECT_NE(lstat(("/tmp/" + name + "_OUT").c_str(), &st), 0);
}

TEST(PipeBridge, HelperAcceptsOnlyTheRequestingUsersPipes) {
    const std::string name = freshName();
    ASSERT_EQ(CommBridgeImpl::createPipePair(name), 0);
    int readOut = open(("/tmp/" + name + "_IN").c_str(), O_RDONLY | O_NONBLOCK);  // plays the parent's reader
    {
        lftest::ScopedEnv other("TRV_REQUESTING_UID", std::to_string(geteuid() + 1));
        CommBridgeImpl helper;
        EXPECT_EQ(
            helper.initCommBridge(CommunicationBridge::kHelper, name, false, 0, nullptr, nullptr, false), -4);
    }
    {
        lftest::ScopedEnv same("TRV_REQUESTING_UID", std::to_string(geteuid()));
        CommBridgeImpl helper;
        EXPECT_EQ(
            helper.initCommBridge(CommunicationBridge::kHelper, name, false, 0, nullptr, nullptr, false), 0);
        EXPECT_EQ(helper.closeBridge(), 0);
    }
    close(readOut);
    CommBridgeImpl::removePipePair(name);
}

// A parent-side set-up that is refused or fails removes the FIFOs it made
// itself, and none that were there before it.
TEST(PipeBridge, AFailedParentSetUpRemovesOnlyTheFifosItMade) {
    struct Case {
        const char* what;
        const char* before_out;  // "fifo", "file" or nullptr (missing)
        const char* before_in;
        int result;
    } cases[] = {
        {"read end refused after the write end was made", nullptr, "file", -4},
        {"no peer, both made", nullptr, nullptr, 4},
        {"no peer, the read end made", "fifo", nullptr, 4},
        {"no peer, the write end made", nullptr, "fifo", 4},
        {"no peer, nothing made", "fifo", "fifo", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = freshName();
        const std::string out = "/tmp/" + name + "_OUT", in = "/tmp/" + name + "_IN";
        auto make = [](const std::string& path, const char* kind) {
            if (!kind) return;
            if (std::string(kind) == "fifo") {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            } else {
                lftest::WriteFile(path, "");
            }
        };
        make(out, c.before_out);
        make(in, c.before_in);
        CommBridgeImpl bridge;
        EXPECT_EQ(
            bridge.initCommBridge(CommunicationBridge::kParent, name, false, 0, nullptr, nullptr, false),
            c.result);
        struct stat st;
        EXPECT_EQ(lstat(out.c_str(), &st) == 0, c.before_out != nullptr);
        EXPECT_EQ(lstat(in.c_str(), &st) == 0, c.before_in != nullptr);
        unlink(out.c_str());
        unlink(in.c_str());
    }
}
