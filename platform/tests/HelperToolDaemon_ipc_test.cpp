#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Authorization.h"
#include "platform/HelperToolSocket.h"
#include "platform/PlatformSettings.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A signed installer bundle whose executable records its arguments, the
// requesting uid it was given and one variable of its environment, and
// exits with status 3.
class HelperToolDaemonTest : public ::testing::Test {
protected:
    HelperToolDaemonTest()
        : socket_env_("TRV_HELPER_SOCKET", dir_ / "helper.sock"),
          log_env_("TRV_HELPER_LOG", dir_ / "helper.log"),
          tool_env_("TRV_HELPER_TOOL", lftest::HelperToolPath()),
          mode_env_("TRV_AUTH_MODE", "grant"),
          marker_env_("LF_HELPER_DAEMON_ENV", "daemon") {
        macos_ = dir_ / "bundle/Install.app/Contents/MacOS";
        EXPECT_EQ(std::system(("mkdir -p '" + macos_ + "' '" + (dir_ / "src") + "'").c_str()), 0);
        installer_ = macos_ + "/Install";
        lftest::WriteFile(installer_,
                          "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                          " echo \"uid=$TRV_REQUESTING_UID\"; echo \"env=$LF_HELPER_DAEMON_ENV\"; } > \"" +
                              (dir_ / "ran.tmp") + "\"\nmv \"" + (dir_ / "ran.tmp") + "\" \"" + (dir_ / "ran") +
                              "\"\nexit 3\n");
        chmod(installer_.c_str(), 0755);
        EXPECT_TRUE(lftest::SignWithBuildKey(dir_ / "bundle/Install.app"));
    }
    ~HelperToolDaemonTest() override { lftest::StopHelperTool(dir_ / "helper.sock"); }

    bool start(const std::string& allowedUids = "") {
        lftest::ScopedEnv allowed("TRV_HELPER_ALLOWED_UIDS", allowedUids);
        const std::string command = lftest::HelperToolPath() + " --installer='" + installer_ + "'";
        return std::system(command.c_str()) == 0 && platform::helpertool::daemonAnswers(dir_ / "helper.sock");
    }
    std::string ask(const std::string& request) {
        std::string error, reply;
        int fd = platform::helpertool::connectToDaemon(dir_ / "helper.sock", error);
        if (fd < 0) return "no connection: " + error;
        if (!platform::helpertool::writeFrame(fd, request) || platform::helpertool::readFrame(fd, reply) != 1)
            reply = "no reply";
        close(fd);
        return reply;
    }
    static std::string request(const std::string& path, const std::string& dependencies = "",
                               const std::string& wait = "false") {
        return "<action><actionType>createProcess</actionType><actionArgs><cmdArgs><cmdArg>--pipename=P</cmdArg>"
               "<cmdArg>two words</cmdArg></cmdArgs><processPath>" +
               path + "</processPath><waitForFinish>" + wait + "</waitForFinish>" + dependencies +
               "</actionArgs></action>";
    }
    static std::string file(const std::string& source, const std::string& destination) {
        return "<dependencies><file><source>" + source + "</source><destination>" + destination +
               "</destination></file></dependencies>";
    }
    // The request as another user sends it: a child takes on that identity
    // (only async-signal-safe calls after the fork) and hands the reply back.
    std::string askAs(uid_t uid, gid_t gid, const std::string& request) {
        const uint32_t length = htonl(static_cast<uint32_t>(request.size()));
        std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
        frame += request;
        const std::string path = dir_ / "helper.sock";
        struct sockaddr_un address;
        memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.c_str(), path.size());
        int out[2];
        if (pipe(out) != 0) return "no pipe";
        pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            char reply[4096];
            size_t got = 0;
            int fd = -1;
            if (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
                setresuid(uid, uid, uid) == 0 && (fd = socket(AF_UNIX, SOCK_STREAM, 0)) >= 0 &&
                connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
                write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())) {
                ssize_t n;
                while (got < sizeof reply && (n = read(fd, reply + got, sizeof reply - got)) > 0) {
                    got += static_cast<size_t>(n);
                    uint32_t size = 0;
                    if (got >= sizeof size) memcpy(&size, reply, sizeof size);
                    if (got >= sizeof size && got >= sizeof size + ntohl(size)) break;
                }
            }
            if (got > 4) {
                ssize_t ignored = write(out[1], reply + 4, got - 4);
                (void)ignored;
            }
            _exit(0);
        }
        close(out[1]);
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return reply;
    }
    std::string ran() {
        for (int i = 0; i < 500 && !exists(dir_ / "ran"); ++i) usleep(10000);
        return lftest::ReadFile(dir_ / "ran");
    }

    lftest::ScratchDir dir_;
    lftest::ScopedEnv socket_env_, log_env_, tool_env_, mode_env_, marker_env_;
    std::string macos_, installer_;
};

}  // namespace

TEST_F(HelperToolDaemonTest, StartsTheSignedInstallerWithItsOwnEnvironmentAndTheRequestingUid) {
    ASSERT_TRUE(start());
    // Set after the tool started: the requester's environment never reaches the process.
    lftest::ScopedEnv requester("LF_HELPER_DAEMON_ENV", "requester");
    EXPECT_EQ(ask(request(installer_)), "<output><result>Success</result><retCode>0</retCode></output>");
    EXPECT_EQ(ran(), "--pipename=P\ntwo words\nuid=" + std::to_string(geteuid()) + "\nenv=daemon\n");
    unlink((dir_ / "ran").c_str());
    // Waiting for the end answers with the exit status.
    EXPECT_EQ(ask(request(installer_, "", "TRUE")), "<output><result>Success</result><retCode>3</retCode></output>");
    const std::string log = lftest::ReadFile(dir_ / "helper.log");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(installer_.c_str(), resolved), nullptr);
    EXPECT_NE(log.find("started " + std::string(resolved)), std::string::npos);
}

TEST_F(HelperToolDaemonTest, RefusesOtherProgramsBadRequestsAndBrokenSignatures) {
    ASSERT_TRUE(start());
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
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.request), "<output><result>Fail</result><errCode>" + c.errCode + "</errCode></output>")
            << c.request;
    }
    // A sealed file changed after signing: the installer is no longer trusted.
    lftest::WriteFile(macos_ + "/other", "changed");
    EXPECT_EQ(ask(request(installer_)), "<output><result>Fail</result><errCode>5</errCode></output>");
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
}

TEST_F(HelperToolDaemonTest, RefusesPeersOutsideTheAllowedUsers) {
    ASSERT_TRUE(start(std::to_string(geteuid() + 1)));
    EXPECT_EQ(ask(request(installer_)), "<output><result>Fail</result><errCode>1</errCode></output>");
    usleep(100000);
    EXPECT_FALSE(exists(dir_ / "ran"));
    EXPECT_NE(lftest::ReadFile(dir_ / "helper.log").find("user not allowed"), std::string::npos);
}

TEST_F(HelperToolDaemonTest, CopiesDependenciesIntoTheBundleWithoutFollowingLinks) {
    ASSERT_TRUE(start());
    const std::string resources = dir_ / "bundle/resources";
    lftest::WriteFile(dir_ / "src/TarvoDAX.dylib", "library");
    chmod((dir_ / "src/TarvoDAX.dylib").c_str(), 0644);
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

    ASSERT_EQ(symlink((dir_ / "victim").c_str(), (dir_ / "src/link.dylib").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "src").c_str(), (dir_ / "bundle/linked").c_str()), 0);
    const std::string fail6 = "<output><result>Fail</result><errCode>6</errCode></output>";
    struct Case {
        std::string source, destination;
    } refused[] = {
        {dir_ / "src/link.dylib", "resources"},     // a link as source
        {dir_ / "src/missing", "resources"},        // nothing there
        {"src/TarvoDAX.dylib", "resources"},        // relative source
        {dir_ / "src/TarvoDAX.dylib", "../out"},     // leaves the bundle
        {dir_ / "src/TarvoDAX.dylib", "/tmp"},       // absolute destination
        {dir_ / "src/TarvoDAX.dylib", "linked"},     // a link as destination folder
        {dir_ / "src/TarvoDAX.dylib", "a/./b"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(ask(request(installer_, file(c.source, c.destination))), fail6) << c.source << " " << c.destination;
    }
    EXPECT_FALSE(exists(dir_ / "out"));
    EXPECT_FALSE(exists(dir_ / "src/TarvoDAX.dylib.trvcopy"));
}

TEST_F(HelperToolDaemonTest, CopiesOnlyWhatTheRequestingUserCanReach) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    ASSERT_TRUE(start(std::to_string(nobody->pw_uid)));
    // The user reaches the socket and src/, but not private/, whose file alone would look readable.
    chmod(dir_.path().c_str(), 0755);
    chmod((dir_ / "src").c_str(), 0755);
    ASSERT_EQ(mkdir((dir_ / "private").c_str(), 0700), 0);
    for (const char* folder : {"src", "private"}) {
        const std::string library = dir_ / (std::string(folder) + "/TarvoDAX.dylib");
        lftest::WriteFile(library, folder);
        chmod(library.c_str(), 0644);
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
    EXPECT_EQ(ran(), "--pipename=P\ntwo words\nuid=" + std::to_string(nobody->pw_uid) + "\nenv=daemon\n");
}

TEST_F(HelperToolDaemonTest, CopiesFoldersOfFilesAndRefusesLinksInThem) {
    ASSERT_TRUE(start());
    ASSERT_EQ(std::system(("mkdir -p '" + (dir_ / "src/Pack/sub") + "'").c_str()), 0);
    lftest::WriteFile(dir_ / "src/Pack/sub/a.txt", "a");
    std::system(("chmod -R a+rX '" + (dir_ / "src") + "'").c_str());
    const std::string folder = "<dependencies><folder><source>" + (dir_ / "src/Pack") +
                               "</source><destination>resources/packs</destination></folder></dependencies>";
    EXPECT_EQ(ask(request(installer_, folder)), "<output><result>Success</result><retCode>0</retCode></output>");
    EXPECT_EQ(lftest::ReadFile(dir_ / "bundle/resources/packs/Pack/sub/a.txt"), "a");
    ASSERT_EQ(symlink("/etc/passwd", (dir_ / "src/Pack/sub/passwd").c_str()), 0);
    EXPECT_EQ(ask(request(installer_, folder)), "<output><result>Fail</result><errCode>6</errCode></output>");
    EXPECT_FALSE(exists(dir_ / "bundle/resources/packs/Pack/sub/passwd"));
}

TEST_F(HelperToolDaemonTest, BlessingStartsTheToolOnceAndOnlyWithRights) {
    platform::AuthorizationRef none;
    std::string error;
    EXPECT_FALSE(platform::BlessHelperTool(none, installer_, error));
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
        lftest::ScopedEnv mode("TRV_AUTH_MODE", c.mode);
        platform::AuthorizationRef ref;
        EXPECT_EQ(platform::AuthorizationObtainAdminRight(ref), c.status) << c.mode;
    }
    platform::AuthorizationRef granted;
    ASSERT_EQ(platform::AuthorizationObtainAdminRight(granted), 0);
    // The fallback starts the signed installer, and nothing else.
    EXPECT_EQ(platform::AuthorizationExecuteWithPrivileges(granted, macos_ + "/missing", {}),
              platform::kAuthorizationToolExecuteFailure);
    EXPECT_EQ(platform::AuthorizationExecuteWithPrivileges(granted, installer_, {"--pipename=F"}), 0);
    EXPECT_EQ(ran(), "--pipename=F\nuid=" + std::to_string(geteuid()) + "\nenv=daemon\n");
}
