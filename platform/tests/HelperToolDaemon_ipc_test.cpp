/*
 * Runs the helper tool as a real process and checks over its Unix socket what it starts, copies
 * and refuses. The fixture builds a signed shell-script installer in a scratch folder and names
 * the socket, log and mode in environment variables, which the tool inherits when start() launches
 * it. A test then sends length-prefixed XML requests and judges the outcome by the reply, by the
 * file "ran" that the installer script writes, and by helper.log. A reply can arrive before the
 * script has run, so expected output is polled for, and an expected absence is checked after a
 * short sleep. Tests that change files between the tool's check and its use start the seam build
 * and hold it at a named pause point.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Authorization.h"
#include "platform/HelperToolSocket.h"
#include "platform/PlatformSettings.h"
#include "platform/tools/HelperToolService.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is missing. A path that
// cannot be reached counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A signed installer bundle whose executable records its arguments, the
// requesting uid it was given and one variable of its environment, and
// exits with status 3.
class HelperToolDaemonTest : public ::testing::Test {
protected:
    // The variables are set before a test can launch the tool, because a process takes its
    // environment at launch. The marker starts as "daemon", so a test can give it another value
    // later and see from the installer's output which environment was used.
    HelperToolDaemonTest()
        : socket_env_("TRV_HELPER_SOCKET", dir_ / "helper.sock"),
          log_env_("TRV_HELPER_LOG", dir_ / "helper.log"),
          tool_env_("TRV_HELPER_TOOL", lftest::HelperToolPath()),
          mode_env_("TRV_AUTH_MODE", "grant"),
          marker_env_("LF_HELPER_DAEMON_ENV", "daemon") {
        // The installer sits deep inside Install.app, while "src" holds the dependency sources and
        // "pause" is the folder the seam build and pause_ share.
        macos_ = dir_ / "bundle/Install.app/Contents/MacOS";
        EXPECT_EQ(
            std::system(
                ("mkdir -p '" + macos_ + "' '" + (dir_ / "src") + "' '" + (dir_ / "pause") + "'").c_str()),
            0);
        installer_ = macos_ + "/Install";
        // The script writes ran.tmp and then renames it, so whoever sees "ran" reads complete
        // output. Each argument gets its own line: one argument P for user 0 gives "--pipename=P",
        // "uid=0" and "env=daemon". Status 3 differs from the 0 that the tool reports for a mere
        // start.
        lftest::WriteFile(installer_,
                          "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                          " echo \"uid=$TRV_REQUESTING_UID\"; echo \"env=$LF_HELPER_DAEMON_ENV\"; } > \"" +
                              (dir_ / "ran.tmp") + "\"\nmv \"" + (dir_ / "ran.tmp") + "\" \"" + (dir_ / "ran") +
                              "\"\nexit 3\n");
        chmod(installer_.c_str(), 0755);
        // Signing comes after the script is written, since later changes inside Install.app make
        // the tool refuse it with code 5.
        EXPECT_TRUE(lftest::SignWithBuildKey(dir_ / "bundle/Install.app"));
    }
    // The body runs before the members are destroyed, so the tool is stopped while its socket, its
    // folder and the environment settings still exist.
    ~HelperToolDaemonTest() override { lftest::StopHelperTool(dir_ / "helper.sock"); }

    // The tool for the installer; the seam build pauses at the points of pause_.
    bool start(const std::string& allowedUids = "", bool seam = false, const std::string& idleMs = "") {
        // These three settings last for this call, which is long enough because the tool reads its
        // environment from the launch below. A test that needs other values must pass them here;
        // setting them after start() has no effect on the running tool.
        lftest::ScopedEnv allowed("TRV_HELPER_ALLOWED_UIDS", allowedUids);
        lftest::ScopedEnv idle("TRV_HELPER_IDLE_MS", idleMs);
        lftest::ScopedEnv pause("TRV_HELPER_PAUSE_DIR", seam ? pause_.dir : "");
        const std::string command = (seam ? lftest::HelperToolSeamPath() : lftest::HelperToolPath()) +
                                    " --installer='" + installer_ + "'";
        // The command returns while the tool goes on serving in the background, so a zero status
        // is followed by a probe of the socket. Requests may be sent once this returns true.
        return std::system(command.c_str()) == 0 && platform::helpertool::daemonAnswers(dir_ / "helper.sock");
    }
    // The pid of the tool serving the socket.
    pid_t toolPid() {
        // Finds the pid from the credentials of the socket's other end, so no pid file is needed.
        // No request is sent, and the tool may still hold a thread for this connection shortly
        // after it is closed. The result is -1 if connecting or reading the credentials fails.
        std::string error;
        int fd = platform::helpertool::connectToDaemon(dir_ / "helper.sock", error);
        platform::helpertool::PeerCredentials peer;
        const bool known = fd >= 0 && platform::helpertool::peerCredentials(fd, peer);
        if (fd >= 0) close(fd);
        return known ? peer.pid : -1;
    }
    // Opens a new connection for each request. Failures come back as text rather than as a test
    // failure, so a comparison with the expected XML prints the reason. "no reply" covers a failed
    // write as well as a connection closed before a whole frame arrived.
    std::string ask(const std::string& request) {
        std::string error, reply;
        int fd = platform::helpertool::connectToDaemon(dir_ / "helper.sock", error);
        if (fd < 0) return "no connection: " + error;
        if (!platform::helpertool::writeFrame(fd, request) || platform::helpertool::readFrame(fd, reply) != 1)
            reply = "no reply";
        close(fd);
        return reply;
    }
    // The defaults make the one request that is accepted: a single pipe name, no dependency and no
    // waiting. Values are inserted without escaping, so they must not contain XML markup. An empty
    // args list gives an empty cmdArgs element, which is itself one of the refused cases.
    static std::string request(const std::string& path, const std::string& dependencies = "",
                               const std::string& wait = "false",
                               const std::vector<std::string>& args = {"--pipename=P"}) {
        std::string cmdArgs;
        for (const auto& a : args) cmdArgs += "<cmdArg>" + a + "</cmdArg>";
        return "<action><actionType>createProcess</actionType><actionArgs><cmdArgs>" + cmdArgs +
               "</cmdArgs><processPath>" + path + "</processPath><waitForFinish>" + wait +
               "</waitForFinish>" + dependencies + "</actionArgs></action>";
    }
    // The destination is a folder relative to the one that holds Install.app, and the file keeps
    // its name: "resources" puts TarvoDAX.dylib at bundle/resources/TarvoDAX.dylib.
    static std::string file(const std::string& source, const std::string& destination) {
        return "<dependencies><file><source>" + source + "</source><destination>" + destination +
               "</destination></file></dependencies>";
    }
    // The request as another user sends it: a child takes on that identity
    // (only async-signal-safe calls after the fork) and hands the reply back.
    std::string askAs(uid_t uid, gid_t gid, const std::string& request) {
        // A frame is a four-byte length in network byte order followed by the text, so 300 bytes
        // of XML start with 00 00 01 2C. It is built before the fork because growing a string may
        // allocate, which is not allowed in the child of a threaded process.
        const uint32_t length = htonl(static_cast<uint32_t>(request.size()));
        std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
        frame += request;
        const std::string path = dir_ / "helper.sock";
        struct sockaddr_un address;
        memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        // The zeroed structure supplies the terminating null, so the socket path has to be shorter
        // than sun_path.
        memcpy(address.sun_path, path.c_str(), path.size());
        int out[2];
        if (pipe(out) != 0) return "no pipe";
        pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            char reply[4096];
            size_t got = 0;
            int fd = -1;
            // The order matters: groups first, then gid, then uid, because once the uid is given
            // up the process may no longer change its groups. The socket is connected after that,
            // so the tool sees the new identity as its peer. If one step fails, the later ones are
            // skipped and the reply stays empty.
            if (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
                setresuid(uid, uid, uid) == 0 && (fd = socket(AF_UNIX, SOCK_STREAM, 0)) >= 0 &&
                connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
                write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())) {
                // The reply may arrive in pieces, so reading goes on until the prefix and the
                // announced bytes are there. For kStarted, 61 bytes long, the loop ends at 65.
                // Waiting for end of file instead would depend on when the tool closes the
                // connection.
                ssize_t n;
                while (got < sizeof reply && (n = read(fd, reply + got, sizeof reply - got)) > 0) {
                    got += static_cast<size_t>(n);
                    uint32_t size = 0;
                    if (got >= sizeof size) memcpy(&size, reply, sizeof size);
                    if (got >= sizeof size && got >= sizeof size + ntohl(size)) break;
                }
            }
            // Passes on the text without its four-byte prefix. With nothing beyond the prefix the
            // parent gets an empty string, which matches no expected reply.
            if (got > 4) {
                ssize_t ignored = write(out[1], reply + 4, got - 4);
                (void)ignored;
            }
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise run or be flushed twice.
            _exit(0);
        }
        // The parent has to close its own copy of the write end, or the read loop below would
        // never see end of file.
        close(out[1]);
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        // Reaps the child so that no zombie stays behind; the outcome is judged by the reply, not
        // by this status.
        waitpid(pid, &status, 0);
        return reply;
    }
    // Polls up to 500 times at 10 ms, about five seconds, for the installer's output. The file
    // stays in place afterwards, so a test that wants the output of a second run has to remove it
    // first.
    std::string ran() {
        for (int i = 0; i < 500 && !exists(dir_ / "ran"); ++i) usleep(10000);
        return lftest::ReadFile(dir_ / "ran");
    }

    // Declared first because the members after it take their paths from it; for the same reason it
    // is destroyed last.
    lftest::ScratchDir dir_;
    lftest::ScopedEnv socket_env_, log_env_, tool_env_, mode_env_, marker_env_;
    std::string macos_, installer_;
    // Built before the constructor body runs, so the folder it names is created only after this
    // object exists.
    lftest::HelperToolPause pause_{dir_ / "pause"};
};

// The reply for an installer that was started without waiting. Its retCode 0 stands for the start,
// not for the script's exit status, which is 3.
const char* const kStarted = "<output><result>Success</result><retCode>0</retCode></output>";
// The codes used in these tests are 1 for a user not allowed, 2 for an unreadable request or wrong
// arguments, 3 for an unknown action, 4 for a path other than the installer, 5 for a broken
// signature, 6 for a refused dependency and 7 for a missing or broken lease.
std::string failed(int code) {
    return "<output><result>Fail</result><errCode>" + std::to_string(code) + "</errCode></output>";
}

// Threads of a process.
int threadCount(pid_t pid) {
    // Linux lists one entry per thread under /proc/<pid>/task; names starting with a dot are the
    // folder's own entries and are left out. The result is 0 when the process is gone.
    int n = 0;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (struct dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// A connection the tool answers or closes; the test sends nothing.
int connectRaw(const std::string& path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size());
    // Close-on-exec keeps the descriptor out of commands started by the test, where a leftover
    // copy would hold the connection open.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Whether the other end closed the connection within waitMs.
bool closedWithin(int fd, int waitMs) {
    // A closed connection becomes readable and then yields zero bytes. If the peer sent data
    // instead, recv returns 1, that byte is consumed and the answer is false. A wait of 0 merely
    // probes the current state.
    struct pollfd p = {fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, waitMs) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

// The marker is "daemon" when the tool starts and "requester" when the request is sent, so
// "env=daemon" shows whose environment the installer got. The second request spells its wait flag
// in capitals and receives 3, the script's own exit status.
TEST_F(HelperToolDaemonTest, StartsTheSignedInstallerWithItsOwnEnvironmentAndTheRequestingUid) {
    ASSERT_TRUE(start());
    // Set after the tool started: the requester's environment never reaches the process.
    lftest::ScopedEnv requester("LF_HELPER_DAEMON_ENV", "requester");
    EXPECT_EQ(ask(request(installer_)), kStarted);
    EXPECT_EQ(ran(), "--pipename=P\nuid=" + std::to_string(geteuid()) + "\nenv=daemon\n");
    unlink((dir_ / "ran").c_str());
    // Waiting for the end answers with the exit status.
    EXPECT_EQ(ask(request(installer_, "", "TRUE")), "<output><result>Success</result><retCode>3</retCode></output>");
    const std::string log = lftest::ReadFile(dir_ / "helper.log");
    // The log names the resolved path, so the expected one is resolved too; otherwise a link in
    // the scratch path would make them differ.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(installer_.c_str(), resolved), nullptr);
    EXPECT_NE(log.find("started " + std::string(resolved)), std::string::npos);
}

TEST_F(HelperToolDaemonTest, RefusesOtherProgramsBadRequestsAndBrokenSignatures) {
    ASSERT_TRUE(start());
    // An executable right beside the installer is still refused with 4: being in the same bundle
    // is not enough, the path must be the installer's own.
    lftest::WriteFile(macos_ + "/other", "#!/bin/sh\ntouch \"" + (dir_ / "ran") + "\"\n");
    chmod((macos_ + "/other").c_str(), 0755);
    struct Case {
        std::string request, errCode;
    } cases[] = {
        {request("/bin/sh"), "4"},
        {request(macos_ + "/other"), "4"},
        {request(""), "4"},
        {"not xml", "2"},
        {"<action><actionType>deleteFile</actionType></action>", "3"},
    };
    // The codes tell the stages apart: text that does not parse gives 2, a well-formed request for
    // another action gives 3, and a path other than the installer, the empty one included, gives
    // 4.
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.request), "<output><result>Fail</result><errCode>" + c.errCode + "</errCode></output>")
            << c.request;
    }
    // A sealed file changed after signing: the installer is no longer trusted.
    lftest::WriteFile(macos_ + "/other", "changed");
    EXPECT_EQ(ask(request(installer_)), "<output><result>Fail</result><errCode>5</errCode></output>");
    // Gives a script started by mistake the time to leave its file; an immediate check could pass
    // too early.
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
}

TEST_F(HelperToolDaemonTest, TheInstallerGetsItsPipeNameAndNothingElse) {
    ASSERT_TRUE(start());
    // Tests both sides of the limit: a name of exactly kMaxPipeNameLength characters is accepted
    // at the end, and the same name with one more "p" is refused in the table.
    const std::string longest(platform::kMaxPipeNameLength, 'p');
    // An argument is logged by its option name if it has one, else as "(no option)". That also
    // holds for "--embedded Data=...", whose name contains a space. "--pipeName" differs from the
    // accepted option in case alone and is refused as a different option.
    struct Case {
        std::vector<std::string> args;
        std::string logged;  // the option named in the refusal
    } refused[] = {
        {{"--embeddedData=/nowhere/secret.json", "--silent=1"}, "2 arguments (--embeddedData, --silent)"},
        {{"--embeddedData=/nowhere/secret.json"}, "argument --embeddedData is"},
        {{"--pipename=P", "two words"}, "2 arguments (--pipename, (no option))"},
        {{}, "0 arguments"},
        {{"--pipename=../x"}, "argument --pipename does not"},
        {{"--pipename=a/b"}, "argument --pipename does not"},
        {{"--pipename=.."}, "argument --pipename does not"},
        {{"--pipename="}, "argument --pipename does not"},
        {{"--pipename=" + longest + "p"}, "argument --pipename does not"},
        {{"--pipeName=P"}, "argument --pipeName is"},
        {{"/nowhere/secret.json"}, "argument (no option) is"},
        {{"--embedded Data=/nowhere/secret.json"}, "argument (no option) is"},
    };
    for (const auto& c : refused) {
        // The log grows across the cases, so its earlier length is cut off and the checks below
        // see just what this request added.
        const std::string before = lftest::ReadFile(dir_ / "helper.log");
        EXPECT_EQ(ask(request(installer_, "", "false", c.args)), failed(2)) << c.logged;
        const std::string added = lftest::ReadFile(dir_ / "helper.log").substr(before.size());
        // One line, naming the option and never its value.
        EXPECT_EQ(added.find("refused a request"), added.rfind("refused a request")) << added;
        // The comparison above also holds when the text is missing, as both searches then return
        // npos, so its presence needs this separate check.
        EXPECT_NE(added.find("refused a request"), std::string::npos) << added;
        EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        EXPECT_EQ(added.find("secret"), std::string::npos) << added;
        EXPECT_EQ(added.find("../x"), std::string::npos) << added;
    }
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    // The bridge's longest name is still a name.
    EXPECT_EQ(ask(request(installer_, "", "false", {"--pipename=" + longest})), kStarted);
    EXPECT_EQ(ran(), "--pipename=" + longest + "\nuid=" + std::to_string(geteuid()) + "\nenv=daemon\n");
}

// An unprivileged user, allowed by the tool and owner of
// the bundle, asks for the installer with arguments that would make the root
// installer read a root-only file.
TEST_F(HelperToolDaemonTest, AnAllowedUserCannotPassArgumentsToTheRootInstaller) {
    // The installer runs with the tool's rights while the request comes from this user, so the
    // test needs root to create the account and take on its identity.
    lftest::ScopedUser user;
    if (!user.made()) GTEST_SKIP() << "needs root to make a second user";
    ASSERT_EQ(std::system(("chown -R " + user.name() + ": '" + (dir_ / "bundle") + "'").c_str()), 0);
    // The user must be able to enter the scratch folder to reach the socket; otherwise the
    // requests would fail before the tool judged their arguments.
    chmod(dir_.path().c_str(), 0755);
    const std::string secret = dir_ / "secret";
    lftest::WriteFile(secret, "root-only-content-62");
    chmod(secret.c_str(), 0600);
    ASSERT_TRUE(start(std::to_string(user.uid())));
    const std::vector<std::string> refused[] = {
        {"--embeddedData=" + secret, "--silent=1"},
        {"--pipename=P", "--embeddedData=" + secret},
        {"--pipename=../x"},
        {},
    };
    // Sent through askAs because the tool identifies the requester by the socket's peer, not by
    // anything written in the request.
    for (const auto& args : refused) {
        EXPECT_EQ(askAs(user.uid(), user.gid(), request(installer_, "", "false", args)), failed(2));
    }
    usleep(200000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    const std::string log = lftest::ReadFile(dir_ / "helper.log");
    EXPECT_NE(log.find("2 arguments (--embeddedData, --silent)"), std::string::npos) << log;
    EXPECT_EQ(log.find("root-only-content"), std::string::npos) << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    // The one argument the elevation sends still starts the installer for that user.
    EXPECT_EQ(askAs(user.uid(), user.gid(), request(installer_)), kStarted);
    // The uid reported is the requester's, not the one the tool runs under.
    EXPECT_EQ(ran(), "--pipename=P\nuid=" + std::to_string(user.uid()) + "\nenv=daemon\n");
}

TEST_F(HelperToolDaemonTest, ClosesConnectionsOfUsersNotAllowedAtOnce) {
    // Allows just the uid after the test's own, so the test's user is refused, even when that user
    // is root.
    ASSERT_TRUE(start(std::to_string(geteuid() + 1)));
    // Closed at accept: before any request, and no request gets an answer.
    int idle = connectRaw(dir_ / "helper.sock");
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(closedWithin(idle, 2000));
    close(idle);
    // The connection is already being closed, so either the write or the read fails; ask() reports
    // both the same way.
    EXPECT_EQ(ask(request(installer_)), "no reply");
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    EXPECT_NE(lftest::ReadFile(dir_ / "helper.log").find("user not allowed"), std::string::npos);
    // The one the tool serves still is the allowed user's.
    platform::helpertool::ServiceConfig config;
    // HandleRequest is called in the test process without a socket, so the check at accept plays
    // no part. The handler itself answers this uid with code 1.
    config.installer = installer_;
    EXPECT_EQ(platform::helpertool::HandleRequest(config, geteuid(), request(installer_)), failed(1));
}

// Idle connections of an allowed user cannot hold more
// than 16 threads of the tool, and an idle one is closed after the idle time.
TEST_F(HelperToolDaemonTest, ServesAtMostSixteenConnectionsAndClosesIdleOnes) {
    // The idle time of 3000 ms sets the timetable: surplus connections must be counted, and the
    // extra one tried, before the held ones run out.
    ASSERT_TRUE(start("", false, "3000"));
    const pid_t tool = toolPid();
    ASSERT_GT(tool, 0);
    usleep(200000);  // the connection that found the pid is gone
    // The tool has threads of its own, so the checks below compare with this count rather than
    // with a fixed number.
    const int baseline = threadCount(tool);
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i) {
        int fd = connectRaw(dir_ / "helper.sock");
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
    }
    // Taken after the last connect, so the held connections have been idle slightly longer than
    // this clock shows. That is why the lower bound below is 2500 ms and not the full 3000.
    const auto connected = std::chrono::steady_clock::now();
    // Those beyond sixteen are closed at once; sixteen are held until idle.
    std::vector<int> held;
    // Thirty rounds of 50 ms end after about 1.5 seconds, well before the idle time. A longer loop
    // could count connections closed for idleness as surplus ones.
    for (int waited = 0; waited < 1500; waited += 50) {
        held.clear();
        // Closed descriptors are set to -1 so that later rounds neither probe nor close them
        // again, since the number might by then belong to another file. The held list is rebuilt
        // in each round and ends up with the survivors.
        for (int& fd : fds) {
            if (fd >= 0 && closedWithin(fd, 0)) {
                close(fd);
                fd = -1;
            }
            if (fd >= 0) held.push_back(fd);
        }
        if (held.size() <= 16u) break;
        usleep(50000);
    }
    EXPECT_EQ(held.size(), 16u);
    EXPECT_LE(threadCount(tool), baseline + 16);
    // A seventeenth is closed too, while the others wait.
    int extra = connectRaw(dir_ / "helper.sock");
    // The wait of one second is shorter than what remains of the others' idle time, so this close
    // comes from the limit and not from a place becoming free.
    EXPECT_TRUE(closedWithin(extra, 1000));
    close(extra);
    for (int fd : held) {
        EXPECT_TRUE(closedWithin(fd, 10000));
        close(fd);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - connected, std::chrono::milliseconds(2500));
    // A thread may end a little after its connection closes, so the count gets up to two seconds
    // (100 times 20 ms) to fall back.
    for (int i = 0; i < 100 && threadCount(tool) > baseline; ++i) usleep(20000);
    EXPECT_EQ(threadCount(tool), baseline);
    EXPECT_NE(lftest::ReadFile(dir_ / "helper.log").find("closed an idle connection"), std::string::npos);
    // Served again once places are free.
    EXPECT_EQ(ask(request(installer_)), kStarted);
}

TEST_F(HelperToolDaemonTest, CopiesDependenciesIntoTheBundleWithoutFollowingLinks) {
    ASSERT_TRUE(start());
    // The folder does not exist yet, so the first copy also shows that it gets created. It lies
    // beside Install.app rather than in it, so a copied library leaves the installer's signature
    // valid.
    const std::string resources = dir_ / "bundle/resources";
    lftest::WriteFile(dir_ / "src/TarvoDAX.dylib", "library");
    chmod((dir_ / "src/TarvoDAX.dylib").c_str(), 0644);
    ASSERT_TRUE(lftest::SignWithBuildKey(dir_ / "src/TarvoDAX.dylib"));
    EXPECT_EQ(ask(request(installer_, file(dir_ / "src/TarvoDAX.dylib", "resources"))),
              "<output><result>Success</result><retCode>0</retCode></output>");
    EXPECT_EQ(lftest::ReadFile(resources + "/TarvoDAX.dylib"), "library");
    ran();

    // A link at the target is replaced, never written through.
    lftest::WriteFile(dir_ / "victim", "keep");
    unlink((resources + "/TarvoDAX.dylib").c_str());
    ASSERT_EQ(symlink((dir_ / "victim").c_str(), (resources + "/TarvoDAX.dylib").c_str()), 0);
    EXPECT_EQ(ask(request(installer_, file(dir_ / "src/TarvoDAX.dylib", "resources"))),
              "<output><result>Success</result><retCode>0</retCode></output>");
    EXPECT_EQ(lftest::ReadFile(dir_ / "victim"), "keep");
    EXPECT_EQ(lftest::ReadFile(resources + "/TarvoDAX.dylib"), "library");

    // Only the installer's library, signed, goes in; the signature is that
    // of the bytes copied.
    ASSERT_EQ(std::system(("mkdir -p '" + (dir_ / "src/link") + "' '" + (dir_ / "src/other") + "' '" +
                           (dir_ / "src/unsigned") + "' '" + (dir_ / "src/changed") + "'")
                              .c_str()),
              0);
    ASSERT_EQ(symlink((dir_ / "src/TarvoDAX.dylib").c_str(), (dir_ / "src/link/TarvoDAX.dylib").c_str()), 0);
    // Writes three files of which two are signed below; the one in "unsigned" is left without a
    // signature on purpose.
    for (const char* copy : {"other/Other.dylib", "unsigned/TarvoDAX.dylib", "changed/TarvoDAX.dylib"})
        lftest::WriteFile(dir_ / ("src/" + std::string(copy)), "other library");
    ASSERT_TRUE(lftest::SignWithBuildKey(dir_ / "src/other/Other.dylib"));
    ASSERT_TRUE(lftest::SignWithBuildKey(dir_ / "src/changed/TarvoDAX.dylib"));
    // The new text is as long as the signed one, with "y" turned into "z", so the contents alone
    // give the change away.
    lftest::WriteFile(dir_ / "src/changed/TarvoDAX.dylib", "other librarz");
    ASSERT_EQ(symlink((dir_ / "src").c_str(), (dir_ / "bundle/linked").c_str()), 0);
    const std::string fail6 = "<output><result>Fail</result><errCode>6</errCode></output>";
    // Rows with the absolute path of src/TarvoDAX.dylib use the source accepted above, so their
    // destination is what gets them refused. The last row spells Install.app in lower case, which
    // names the same folder on a file system that ignores case.
    struct Case {
        std::string source, destination;
    } refused[] = {
        {dir_ / "src/link/TarvoDAX.dylib", "resources"},      // a link as source
        {dir_ / "src/missing/TarvoDAX.dylib", "resources"},   // nothing there
        {dir_ / "src/other/Other.dylib", "resources"},        // another file
        {dir_ / "src/unsigned/TarvoDAX.dylib", "resources"},  // no signature
        {dir_ / "src/changed/TarvoDAX.dylib", "resources"},   // changed after signing
        {dir_ / "src/TarvoDAX.dylib", "resources/sub"},       // another folder
        {"src/TarvoDAX.dylib", "resources"},                  // relative source
        {dir_ / "src/TarvoDAX.dylib", "../out"},  // leaves the bundle
        {dir_ / "src/TarvoDAX.dylib", "/tmp"},    // absolute destination
        {dir_ / "src/TarvoDAX.dylib", "linked"},  // a link as destination folder
        {dir_ / "src/TarvoDAX.dylib", "a/./b"},
        {dir_ / "src/Install", "Install.app/Contents/MacOS"},  // would replace the installer
        {dir_ / "src/Install", "install.app/Contents/MacOS"},
    };
    // Kept to compare after the loop, since a refused copy must leave the installer byte for byte
    // as it was.
    const std::string installer = lftest::ReadFile(installer_);
    lftest::WriteFile(dir_ / "src/Install", "#!/bin/sh\ntouch \"" + (dir_ / "replaced") + "\"\n");
    chmod((dir_ / "src/Install").c_str(), 0755);
    for (const auto& c : refused) {
        EXPECT_EQ(ask(request(installer_, file(c.source, c.destination))), fail6) << c.source << " " << c.destination;
    }
    // "../out" taken from the bundle folder would have ended up here, next to the bundle.
    EXPECT_FALSE(exists(dir_ / "out"));
    EXPECT_EQ(lftest::ReadFile(resources + "/TarvoDAX.dylib"), "library");
    // No temporary copy is left behind.
    EXPECT_EQ(std::system(("ls -A '" + resources + "' | grep -q trvcopy").c_str()) == 0, false);
    EXPECT_EQ(lftest::ReadFile(installer_), installer);
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "replaced"));
}

TEST_F(HelperToolDaemonTest, CopiesOnlyWhatTheRequestingUserCanReach) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    ASSERT_TRUE(start(std::to_string(nobody->pw_uid)));
    // The user reaches the socket and src/, but not private/, whose file alone would look readable.
    chmod(dir_.path().c_str(), 0755);
    chmod((dir_ / "src").c_str(), 0755);
    // The folder's mode 0700 shuts the user out while the files inside are 0644. Looking at the
    // file's own mode would allow the copy; opening it with the user's rights does not.
    ASSERT_EQ(mkdir((dir_ / "private").c_str(), 0700), 0);
    // Each library contains the name of its folder, so the copied bytes tell which source was
    // used.
    for (const char* folder : {"src", "private"}) {
        const std::string library = dir_ / (std::string(folder) + "/TarvoDAX.dylib");
        lftest::WriteFile(library, folder);
        chmod(library.c_str(), 0644);
        ASSERT_TRUE(lftest::SignWithBuildKey(library));
        // The signature lies in a separate file beside the library and is made readable as well,
        // so that it is not the reason for a refusal.
        chmod((library + ".trvsig").c_str(), 0644);
    }
    const std::string resources = dir_ / "bundle/resources";
    EXPECT_EQ(askAs(nobody->pw_uid, nobody->pw_gid,
                    request(installer_, file(dir_ / "private/TarvoDAX.dylib", "resources"))),
              "<output><result>Fail</result><errCode>6</errCode></output>");
    EXPECT_FALSE(exists(resources + "/TarvoDAX.dylib"));
    EXPECT_EQ(askAs(nobody->pw_uid, nobody->pw_gid,
                    request(installer_, file(dir_ / "src/TarvoDAX.dylib", "resources"))),
              "<output><result>Success</result><retCode>0</retCode></output>");
    EXPECT_EQ(lftest::ReadFile(resources + "/TarvoDAX.dylib"), "src");
    EXPECT_EQ(ran(), "--pipename=P\nuid=" + std::to_string(nobody->pw_uid) + "\nenv=daemon\n");
}

TEST_F(HelperToolDaemonTest, AFolderIsNoDependency) {
    ASSERT_TRUE(start());
    ASSERT_EQ(std::system(("mkdir -p '" + (dir_ / "src/Pack/sub") + "'").c_str()), 0);
    lftest::WriteFile(dir_ / "src/Pack/sub/a.txt", "a");
    // The capital X adds the search right to folders without making plain files executable. Access
    // rights thus cannot explain the refusal below.
    std::system(("chmod -R a+rX '" + (dir_ / "src") + "'").c_str());
    const std::string folder = "<dependencies><folder><source>" + (dir_ / "src/Pack") +
                               "</source><destination>resources</destination></folder></dependencies>";
    EXPECT_EQ(ask(request(installer_, folder)), "<output><result>Fail</result><errCode>6</errCode></output>");
    // Refused before anything is written: not even the destination folder has been created.
    EXPECT_FALSE(exists(dir_ / "bundle/resources"));
}

TEST_F(HelperToolDaemonTest, BlessingStartsTheToolOnceAndOnlyWithRights) {
    platform::AuthorizationRef none;
    std::string error;
    EXPECT_FALSE(platform::BlessHelperTool(none, installer_, error));
    // A started tool writes this log, so its absence shows that a reference without the right did
    // not get as far as a start.
    EXPECT_FALSE(exists(dir_ / "helper.log"));

    platform::AuthorizationRef granted;
    ASSERT_EQ(platform::AuthorizationObtainAdminRight(granted), platform::kAuthorizationSuccess);
    EXPECT_TRUE(platform::BlessHelperTool(granted, installer_, error)) << error;
    EXPECT_TRUE(platform::BlessHelperTool(granted, installer_, error)) << error;
    const std::string log = lftest::ReadFile(dir_ / "helper.log");
    EXPECT_EQ(log.find("serving"), log.rfind("serving"));  // the second blessing found it running
    EXPECT_EQ(ask(request(installer_)), "<output><result>Success</result><retCode>0</retCode></output>");

    // Something else at the socket path is never replaced.
    lftest::StopHelperTool(dir_ / "helper.sock");
    // The tool is stopped and its socket removed first, so the next blessing cannot succeed by
    // finding a running tool and has to deal with the file at that path.
    unlink((dir_ / "helper.sock").c_str());
    lftest::WriteFile(dir_ / "helper.sock", "not a socket");
    EXPECT_FALSE(platform::BlessHelperTool(granted, installer_, error));
    EXPECT_EQ(lftest::ReadFile(dir_ / "helper.sock"), "not a socket");
}

TEST_F(HelperToolDaemonTest, AuthorizationModesAndTheFallbackStart) {
    struct Case {
        const char* mode;
        int status;
    } cases[] = {{"grant", 0}, {"deny", -60005}, {"cancel", -60006}};
    for (const auto& c : cases) {
        // Overrides the fixture's "grant" for one round and is undone at its end, so the request
        // for the right after the loop is granted again.
        lftest::ScopedEnv mode("TRV_AUTH_MODE", c.mode);
        platform::AuthorizationRef ref;
        EXPECT_EQ(platform::AuthorizationObtainAdminRight(ref), c.status) << c.mode;
    }
    platform::AuthorizationRef granted;
    ASSERT_EQ(platform::AuthorizationObtainAdminRight(granted), 0);
    // The fallback starts the signed installer with its pipe name, and nothing else.
    std::string why;
    EXPECT_EQ(
        platform::AuthorizationExecuteWithPrivileges(granted, macos_ + "/missing", {"--pipename=F"}, &why),
        platform::kAuthorizationToolExecuteFailure);
    const std::vector<std::string> refused[] = {
        {}, {"--pipename=F", "--silent=1"}, {"--embeddedData=/x/secret"}, {"--pipename=../F"}};
    for (const auto& args : refused) {
        // Cleared in each round, so that a reason found afterwards must come from this call.
        why.clear();
        EXPECT_EQ(platform::AuthorizationExecuteWithPrivileges(granted, installer_, args, &why),
                  platform::kAuthorizationInvalidSet);
        EXPECT_NE(why, "");
        EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    }
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    // No tool was started in this test, so the installer runs without the socket or a daemon
    // behind it.
    EXPECT_EQ(platform::AuthorizationExecuteWithPrivileges(granted, installer_, {"--pipename=F"}), 0);
    EXPECT_EQ(ran(), "--pipename=F\nuid=" + std::to_string(geteuid()) + "\nenv=daemon\n");
}

// The tool's --start form is the fallback under pkexec (which names the
// user in PKEXEC_UID): the same rules, then the tool exits.
TEST_F(HelperToolDaemonTest, TheToolsStartFormIsTheFallbackUnderPkexec) {
    // PKEXEC_UID is set for this one command. The arguments are left unquoted so that the shell
    // splits them: "--pipename=S --silent=1" arrives as two. The exit status is taken out of the
    // wait status, and an end by signal gives -1.
    auto startForm = [&](const std::string& args) {
        const std::string command = "PKEXEC_UID=4321 " + lftest::HelperToolPath() + " --start='" +
                                    installer_ + "' " + args + " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The exit status has the meaning of the errCode in a reply: 2 for wrong arguments, and 5
    // further down for a broken signature.
    EXPECT_EQ(startForm("--pipename=S --silent=1"), 2);
    EXPECT_EQ(startForm("--pipename=../S"), 2);
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    EXPECT_EQ(startForm("--pipename=S"), 0);
    // The uid comes from PKEXEC_UID and not from the process, whose own uid would be that of the
    // test.
    EXPECT_EQ(ran(), "--pipename=S\nuid=4321\nenv=daemon\n");
    // An added file breaks the seal just as a changed one does, although the installer itself is
    // untouched.
    lftest::WriteFile(macos_ + "/added", "unsealed");
    EXPECT_EQ(startForm("--pipename=S"), 5);
}

// The tool pauses between the check of the executable
// and its start (the test build's seam). What runs is what was checked.
TEST_F(HelperToolDaemonTest, TheCheckedBytesRunWhateverHappensToTheFileDuringThePause) {
    ASSERT_TRUE(start("", true));
    const std::string evil = "#!/bin/sh\ntouch \"" + (dir_ / "evil") + "\"\n";

    // Another executable renamed into place after the check.
    std::string reply;
    // The request blocks while the tool is paused, so it runs on its own thread. The reply may be
    // read after the join and not before, as that thread writes it.
    std::thread asking([&] { reply = ask(request(installer_)); });
    ASSERT_TRUE(pause_.reached("start"));
    lftest::WriteFile(macos_ + "/swapped", evil);
    chmod((macos_ + "/swapped").c_str(), 0755);
    // A rename changes what the path points to, while the file already opened and checked lives on
    // under its descriptor. The original output below shows that the start does not go back to the
    // path.
    ASSERT_EQ(rename((macos_ + "/swapped").c_str(), installer_.c_str()), 0);
    pause_.release("start");
    asking.join();
    EXPECT_EQ(reply, kStarted);
    EXPECT_EQ(ran(), "--pipename=P\nuid=" + std::to_string(geteuid()) + "\nenv=daemon\n");
    EXPECT_FALSE(exists(dir_ / "evil"));
}

TEST_F(HelperToolDaemonTest, AWriterOfTheExecutableWaitsAndTheStartItMeetsFails) {
    ASSERT_TRUE(start("", true));
    const std::string signedBytes = lftest::ReadFile(installer_);
    const std::string evil = "#!/bin/sh\ntouch \"" + (dir_ / "evil") + "\"\n";

    // Open for writing before the request: no lease, no start.
    {
        // Linux grants no read lease on a file that is open for writing, so this descriptor alone
        // is enough to make the start fail. It has to stay open until the reply is in, hence the
        // join before the close.
        int writer = open(installer_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::string reply;
        std::thread asking([&] { reply = ask(request(installer_)); });
        // The lease is tried before the check: the seam is never reached.
        asking.join();
        close(writer);
        EXPECT_EQ(reply, failed(7));
        EXPECT_NE(lftest::ReadFile(dir_ / "helper.log").find("no read lease"), std::string::npos);
    }

    // The owner writes the file in place during the pause: the write waits on
    // the lease, and the start that meets the waiting writer is refused.
    std::string reply;
    std::thread asking([&] { reply = ask(request(installer_)); });
    ASSERT_TRUE(pause_.reached("start"));
    // The writer is a separate process because its open call blocks until the lease is given up,
    // while the test has to go on and release the pause.
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(installer_.c_str(), O_WRONLY | O_CLOEXEC);
        // Created after the open above has returned, so a missing marker means that the writer is
        // still waiting.
        int marker = open((dir_ / "opened").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker >= 0) close(marker);
        ssize_t n = fd >= 0 ? pwrite(fd, evil.data(), evil.size(), 0) : -1;
        // Status 0 stands for a complete write, so the check in the parent shows that the writer
        // was delayed and not turned away for good.
        _exit(n == static_cast<ssize_t>(evil.size()) ? 0 : 1);
    }
    ASSERT_GT(writer, 0);
    // The writer gets 300 ms to reach its open call; without this wait the missing marker could
    // just mean that it had not run yet.
    usleep(300000);
    EXPECT_FALSE(exists(dir_ / "opened"));  // waiting on the lease
    EXPECT_EQ(lftest::ReadFile(installer_), signedBytes);
    pause_.release("start");
    asking.join();
    EXPECT_EQ(reply, failed(7));
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);  // once the lease is gone
    usleep(200000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    EXPECT_FALSE(exists(dir_ / "evil"));
    // The file now holds other bytes: nothing starts from it.
    EXPECT_EQ(ask(request(installer_)), failed(5));
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "evil"));
}

// The folder the dependency goes into is swapped for a
// link to a root-only folder while the tool pauses after its signature check.
TEST_F(HelperToolDaemonTest, ADestinationSwappedForALinkDuringThePauseGetsNothing) {
    ASSERT_TRUE(start("", true));
    lftest::WriteFile(dir_ / "src/TarvoDAX.dylib", "library");
    chmod((dir_ / "src/TarvoDAX.dylib").c_str(), 0644);
    ASSERT_TRUE(lftest::SignWithBuildKey(dir_ / "src/TarvoDAX.dylib"));
    const std::string closed = dir_ / "root-only";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    // Made in advance so that there is a folder to rename in the second case.
    ASSERT_EQ(mkdir((dir_ / "bundle/resources").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string folder;  // swapped for a link to the root-only folder
    } cases[] = {
        {"the bundle folder", dir_ / "bundle"},
        {"the destination folder", dir_ / "bundle/resources"},
    };
    for (const auto& c : cases) {
        std::string reply;
        std::thread asking(
            [&] { reply = ask(request(installer_, file(dir_ / "src/TarvoDAX.dylib", "resources"))); });
        ASSERT_TRUE(pause_.reached("copy")) << c.what;
        // The real folder is moved aside and a link takes its name. In the first case the
        // destination path then leads to root-only/resources, in the second to root-only itself.
        ASSERT_EQ(rename(c.folder.c_str(), (c.folder + ".real").c_str()), 0);
        ASSERT_EQ(symlink(closed.c_str(), c.folder.c_str()), 0);
        pause_.release("copy");
        asking.join();
        EXPECT_EQ(reply, failed(6)) << c.what;
        // The shell test succeeds when the listing is empty; -A also shows hidden names, so a
        // leftover temporary copy would count.
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + closed + "')\"").c_str()), 0) << c.what;
        // unlink removes the link and not the folder behind it; moving the real folder back gives
        // the next case its starting state.
        unlink(c.folder.c_str());
        ASSERT_EQ(rename((c.folder + ".real").c_str(), c.folder.c_str()), 0);
    }
    EXPECT_FALSE(exists(dir_ / "bundle/resources/TarvoDAX.dylib"));
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    // Without a swap the copy lands where it was asked to.
    std::string reply;
    std::thread asking(
        [&] { reply = ask(request(installer_, file(dir_ / "src/TarvoDAX.dylib", "resources"))); });
    ASSERT_TRUE(pause_.reached("copy"));
    pause_.release("copy");
    // A request that passes the copy stops a second time before the start, and without this
    // release the reply would not come. The refused requests above end at the copy and never get
    // here.
    ASSERT_TRUE(pause_.reached("start"));
    pause_.release("start");
    asking.join();
    EXPECT_EQ(reply, kStarted);
    EXPECT_EQ(lftest::ReadFile(dir_ / "bundle/resources/TarvoDAX.dylib"), "library");
}
