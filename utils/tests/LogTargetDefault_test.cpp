#include "utils/logging/LogTargetDefault.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/ScratchDir.h"
#include "utils/logging/LogTargetDefaultUtils.h"
#include "utils/logging/Logger.h"
#include "utils/logging/LoggingCore.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(lftest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Last field of a line: the message text.
std::string Text(const std::string& line) { return line.substr(line.rfind(" | ") + 3); }

std::string Field(const std::string& line, int index) {
    size_t pos = 0;
    for (int i = 0; i < index; ++i) pos = line.find(" | ", pos) + 3;
    return line.substr(pos, line.find(" | ", pos) - pos);
}

// A log folder in a scratch home: the console user's home moves there.
class LogFileTest : public ::testing::Test {
protected:
    LogFileTest() : home_(), env_("TRV_CONSOLE_HOME", home_.path()) {
        folder_ = home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload";
        fs::create_directories(folder_);
        logPath_ = folder_ + "/QVInstaller.log";
    }

    std::unique_ptr<ambrel::LogTargetDefault> MakeTarget(const char* id, int level = 30) {
        auto t = std::make_unique<ambrel::LogTargetDefault>(id);
        EXPECT_TRUE(t->setLogFile("QVInstaller.log", folder_.c_str()));
        t->setLogLevel(level);
        return t;
    }

    lftest::ScratchDir home_;
    lftest::ScopedEnv env_;
    std::string folder_;
    std::string logPath_;
};

TEST_F(LogFileTest, LogFormatLineHasElevenFields) {
    auto target = MakeTarget("fmt-a");
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(target.get()));
    ambrel::Logger logger("fmt-a", "4711", "Bootstrapper", "Set-up", "ApplicationContext");
    logger.debug("dropped at 30");
    logger.info("text");
    logger.log(30, "B", "M", "%s-%d", "x", 7);
    ambrel::Logger anonymous("fmt-a", nullptr, "Bootstrapper", nullptr, nullptr);
    anonymous.info("nosession");
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(target.get()));

    auto lines = Lines(logPath_);
    ASSERT_EQ(lines.size(), 3u);
    std::regex shape(
        R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} \| \[INFO\] \| 4711 \| Bootstrapper \| .* \| \d+ \| \d+ \| text$)");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
    EXPECT_EQ(Field(lines[0], 8), std::to_string(static_cast<int>(gettid())));
    EXPECT_EQ(Field(lines[0], 9), std::to_string(geteuid()));
    EXPECT_EQ(Field(lines[1], 6), "B");
    EXPECT_EQ(Field(lines[1], 7), "M");
    EXPECT_EQ(Text(lines[1]), "x-7");
    EXPECT_NE(lines[2].find(" | [INFO] |  | Bootstrapper |  |  |  |  | "), std::string::npos) << lines[2];
}

TEST_F(LogFileTest, LogFormatTimeAndLevelTexts) {
    ambrel::LogTargetDefault target("fmt-b");
    char buf[256];
    // Local time, so only the millisecond part is fixed.
    target.getTimeStr(1798000000123LL, buf);
    EXPECT_TRUE(std::regex_match(std::string(buf), std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:123)"))) << buf;
    target.getTimeStr(1798000000007LL, buf);
    EXPECT_EQ(std::string(buf).substr(std::string(buf).size() - 4), ":007");
    EXPECT_EQ(ambrel::LogTargetDefault::getLogLevelString(70), "NONE");
    EXPECT_EQ(ambrel::LogTargetDefault::getLogLevelString(35), "ALL");
}

TEST_F(LogFileTest, LogFormatLongMessageIsCut) {
    auto target = MakeTarget("fmt-c");
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(target.get()));
    ambrel::Logger logger("fmt-c", "1", "D", "S", "C");
    logger.info("%s", std::string(5000, 'a').c_str());
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(target.get()));
    auto lines = Lines(logPath_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Text(lines[0]).size(), 4094u);
}

TEST(LogMasking, TokensAndCredentialTags) {
    ambrel::LogTargetDefault target("mask");
    struct Case {
        std::string in, out, level;
    } cases[] = {
        {"x eyJa.eyJb.c", "Found access/device token. Log skipped.", "[WARN]"},
        {"x a.eyJb", "x a.eyJb", "[INFO]"},
        {"<proxyUserName>u</proxyUserName><proxyPassword>p</proxyPassword>",
         "<proxyUserName>****</proxyUserName><proxyPassword>****</proxyPassword>", "[INFO]"},
        {"<password>a</password><password>b</password>", "<password>****</password><password>b</password>",
         "[INFO]"},
        {"<ProxyPassword>s3cret</ProxyPassword><userAuthenticationToken>t0k</userAuthenticationToken>",
         "<ProxyPassword>****</ProxyPassword><userAuthenticationToken>****</userAuthenticationToken>", "[INFO]"},
        {"<user></user>", "<user></user>", "[INFO]"},
        {"<isBrowserSignIn>false</isBrowserSignIn><code>abc</code><errorCode>5</errorCode>",
         "<isBrowserSignIn>false</isBrowserSignIn><code>****</code><errorCode>5</errorCode>", "[INFO]"},
        {"<user id='1'>x</user>", "<user id='1'>x</user>", "[INFO]"},
        {"<USER>Bob</User> and <username>bob</username>", "<USER>****</User> and <username>****</username>",
         "[INFO]"},
        {"</password>x<password>", "</password>x<password>", "[INFO]"},
        // Values that message data carry Base64-encoded, as written and
        // escaped inside an envelope or a JSON text, every occurrence.
        {"<password encoding=\"base64\">cAE=</password> <a encoding=\"base64\">Y2Fm6Q==</a>",
         "<password encoding=\"base64\">****</password> <a encoding=\"base64\">****</a>", "[INFO]"},
        {"<MsgData>&lt;p encoding=\"base64\"&gt;cAE=&lt;/p&gt;</MsgData>",
         "<MsgData>&lt;p encoding=\"base64\"&gt;****&lt;/p&gt;</MsgData>", "[INFO]"},
        {"&amp;lt;p encoding=\"base64\"&amp;gt;cAE=&amp;lt;",
         "&amp;lt;p encoding=\"base64\"&amp;gt;****&amp;lt;", "[INFO]"},
        {"{\"a\":\"<p encoding=\\\"base64\\\">cAE=</p>\"}", "{\"a\":\"<p encoding=\\\"base64\\\">****</p>\"}",
         "[INFO]"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>", "[INFO]"},
    };
    for (const auto& c : cases) {
        std::string line;
        target.formatLog(0, 30, "1", "D", "S", "C", "", "", c.in, line);
        EXPECT_EQ(Text(line), c.out) << c.in;
        EXPECT_EQ(Field(line, 1), c.level) << c.in;
    }
}

TEST_F(LogFileTest, LogMaskingFilterUsesCallersLevel) {
    auto target = MakeTarget("mask-level", 40);
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(target.get()));
    ambrel::Logger logger("mask-level", "1", "D", "S", "C");
    logger.info("token eyJa.eyJb.c");  // dropped: INFO is below 40 even though it would print as WARN
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(target.get()));
    EXPECT_TRUE(Lines(logPath_).empty());
}

TEST_F(LogFileTest, LogHeaderBlocks) {
    ambrel::LogTargetDefault target("hdr");
    const auto& fields = target.headerFields();
    ASSERT_EQ(fields.count("Bit: "), 1u);
    EXPECT_EQ(fields.at("Bit: "), "64");
    EXPECT_EQ(fields.count("OS Version: "), 1u);
    ASSERT_TRUE(target.setLogFile("QVInstaller.log", folder_.c_str()));
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(&target));
    ambrel::stLogHeader own{"TITLE", {{"b: ", "2"}, {"a: ", "1"}}, "", false};
    target.logHeader(30, "1", "D", "S", "C", &own, true);
    ambrel::stLogHeader merged{"", {{"Bit: ", "99"}}, "END", true};
    target.logHeader(30, "1", "D", "S", "C", &merged, true);
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(&target));
    auto lines = Lines(logPath_);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Text(lines[0]), "TITLE");
    EXPECT_EQ(Text(lines[1]), "a: 1");
    EXPECT_EQ(Text(lines[2]), "b: 2");
    EXPECT_EQ(Text(lines[3]), std::string(78, '*'));
    EXPECT_EQ(Text(lines[4]), "Bit: 99");
    EXPECT_EQ(Text(lines.back()), "END");
}

TEST_F(LogFileTest, LogMarkerFilesRaiseTheLevel) {
    std::string markers = home_ / "Library/Logs";
    lftest::WriteFile(markers + "/AMBREL.trace", "");
    {
        ambrel::LogTargetDefault t("marker");
        EXPECT_EQ(t.getLogLevel(), 10);
        t.setLogLevel(50);
        EXPECT_EQ(t.getLogLevel(), 10);
        // Named after setLogFile: the stem is now QVInstaller, which has no marker.
        ASSERT_TRUE(t.setLogFile("QVInstaller.log", folder_.c_str()));
        t.setLogLevel(50);
        EXPECT_EQ(t.getLogLevel(), 50);
    }
    fs::remove(markers + "/AMBREL.trace");
    lftest::WriteFile(markers + "/qup.debug", "");
    ambrel::LogTargetDefault t("marker2");
    EXPECT_EQ(t.getLogLevel(), 20);
    t.setLogLevel(10);
    EXPECT_EQ(t.getLogLevel(), 10);
    fs::remove(markers + "/qup.debug");
    fs::create_directories(markers + "/qup.trace");  // a folder is no marker
    t.setLogLevel(30);
    EXPECT_EQ(t.getLogLevel(), 30);
}

TEST_F(LogFileTest, LogSegmentationMovesGrownFile) {
    auto target = MakeTarget("seg");
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(target.get()));
    ambrel::Logger logger("seg", "1", "D", "S", "C");
    logger.info("first");
    ASSERT_EQ(truncate(logPath_.c_str(), 15728640), 0);
    target->setSegmentCheckTime(time(nullptr) - 1000);
    logger.info("after");
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(target.get()));

    std::vector<std::string> segments;
    for (const auto& e : fs::directory_iterator(folder_)) {
        std::string name = e.path().filename();
        if (name != "QVInstaller.log") segments.push_back(name);
    }
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_TRUE(std::regex_match(segments[0],
                                 std::regex(R"(QVInstaller \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.log)")))
        << segments[0];
    EXPECT_EQ(fs::file_size(folder_ + "/" + segments[0]), 15728640u);
    auto lines = Lines(logPath_);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Text(lines[0]), std::string(78, '*'));
    EXPECT_EQ(Text(lines[1]), "Bit: 64");
    EXPECT_EQ(Text(lines.back()), "after");
}

TEST_F(LogFileTest, LogSegmentationLimitDependsOnLevel) {
    ASSERT_EQ(truncate((lftest::WriteFile(logPath_, ""), logPath_).c_str(), 20971520), 0);
    auto target = MakeTarget("seg-trace", 10);
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(target.get()));
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(target.get()));
    EXPECT_EQ(fs::file_size(logPath_), 20971520u);  // TRACE keeps it until 50 MiB
    auto debug = MakeTarget("seg-debug", 20);
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(debug.get()));
    ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(debug.get()));
    EXPECT_EQ(fs::file_size(logPath_), 0u);  // DEBUG moves it at 20 MiB
}

std::string Today(int offset) {
    std::string d;
    ambrel::getOffSetDate(d, offset);
    return d;
}

class LogRetention : public LogFileTest {
protected:
    void MakeSegments() {
        for (int i = 0; i < 6; ++i) {
            lftest::WriteFile(folder_ + "/QVInstaller " + Today(0) + " 0" + std::to_string(i) + "-00-00.log", "s");
        }
        old_ = folder_ + "/QVInstaller " + Today(-5) + " 10-00-00.log";
        lftest::WriteFile(old_, "old");
        lftest::WriteFile(folder_ + "/Other.log", "x");
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string old_;
};

TEST_F(LogRetention, KeepsFourNewestAndCurrent) {
    auto target = MakeTarget("ret");
    MakeSegments();
    lftest::WriteFile(folder_ + "/QVInstaller-stray.txt", "x");
    // The walk enters subfolders: a stray inside a stem-named folder goes too,
    // while entries whose relative path does not begin with the stem stay.
    lftest::WriteFile(folder_ + "/QVInstaller-old/QVInstaller-inner.log", "x");
    lftest::WriteFile(folder_ + "/sub/QVInstaller-inner.log", "x");
    EXPECT_FALSE(target->removeLogFilesExceptLastN(4));
    EXPECT_FALSE(fs::exists(folder_ + "/QVInstaller-old/QVInstaller-inner.log"));
    EXPECT_TRUE(fs::exists(folder_ + "/sub/QVInstaller-inner.log"));
    fs::remove_all(folder_ + "/QVInstaller-old");
    fs::remove_all(folder_ + "/sub");
    std::vector<std::string> expected = {"Other.log"};
    for (int i = 2; i < 6; ++i) expected.push_back("QVInstaller " + Today(0) + " 0" + std::to_string(i) + "-00-00.log");
    expected.push_back("QVInstaller.log");
    EXPECT_EQ(Names(), expected);
}

TEST_F(LogRetention, KeepLogsMarkerMustBeExact) {
    // Eight bytes exactly, or followed by a zero byte, keep everything; a line end does not.
    for (const std::string& content :
         {std::string("keeplogs"), std::string("keeplogs\0x", 10), std::string("keeplogs\n")}) {
        SCOPED_TRACE(content);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        MakeSegments();
        lftest::WriteFile(folder_ + "/qup.trace", content);
        ASSERT_EQ(truncate((lftest::WriteFile(logPath_, ""), logPath_).c_str(), 15728640), 0);
        auto target = MakeTarget("keep");
        ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(target.get()));
        ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(target.get()));
        bool kept = content.back() != '\n';
        EXPECT_EQ(fs::exists(old_), kept);
        // Six old segments, the new one, the current file, Other.log and qup.trace.
        EXPECT_EQ(Names().size(), kept ? 11u : 7u);
    }
}

TEST_F(LogFileTest, LogFilePathRules) {
    ambrel::LogTargetDefault bad("paths");
    EXPECT_FALSE(bad.setLogFile("sub/x.log", folder_.c_str()));
    EXPECT_FALSE(ambrel::LoggingCore::getInstance().registerTarget(&bad));

    // A symbolic link at the log path is replaced by a plain file.
    std::string elsewhere = home_ / "elsewhere.txt";
    lftest::WriteFile(elsewhere, "keep");
    ASSERT_EQ(symlink(elsewhere.c_str(), logPath_.c_str()), 0);
    auto linked = MakeTarget("paths-link");
    struct stat st;
    ASSERT_EQ(lstat(logPath_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(lftest::ReadFile(elsewhere), "keep");

    // A log file with a second hard link is never opened.
    ASSERT_EQ(link(logPath_.c_str(), (home_ / "second").c_str()), 0);
    ambrel::LogTargetDefault hard("paths-hard");
    EXPECT_FALSE(hard.setLogFile("QVInstaller.log", folder_.c_str()));
    EXPECT_FALSE(ambrel::LoggingCore::getInstance().registerTarget(&hard));
}

// Runs job on a thread of its own. A job still waiting after 5 s is freed by
// opening each FIFO from both sides for a moment, and counts as blocked.
bool FinishesWithinFiveSeconds(const std::function<void()>& job, const std::vector<std::string>& fifos) {
    auto done = std::async(std::launch::async, job);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        for (const std::string& fifo : fifos) {
            int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            usleep(50000);
            if (fd >= 0) close(fd);
        }
    }
    return false;
}

// No file at a log path can hang a writer: a FIFO at the log
// path is replaced by a plain file and never written to; a FIFO named
// qup.trace (the "keeplogs" file in the log folder, a marker file in the
// marker folder) reads as nothing.
TEST_F(LogFileTest, LogFileAtAFifoNeverBlocks) {
    struct Case {
        const char* name;
        std::vector<std::string> fifos;
        bool holdReader;  // the test keeps the log path's FIFO open for reading
    } cases[] = {
        {"fifo at the log path", {logPath_}, false},
        {"fifo at the log path with a reader", {logPath_}, true},
        {"qup.trace fifos", {folder_ + "/qup.trace", home_ / "Library/Logs/qup.trace"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_ / "Library");
        fs::create_directories(folder_);
        for (const std::string& fifo : c.fifos) ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << fifo;
        int reader = c.holdReader ? open(logPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(reader >= 0, c.holdReader);
        bool usable = false;
        EXPECT_TRUE(FinishesWithinFiveSeconds(
            [&] {
                auto target = MakeTarget("fifo");
                usable = ambrel::LoggingCore::getInstance().registerTarget(target.get());
                ambrel::Logger("fifo", "", "Bootstrapper", "", "").info("after the fifo");
                ambrel::LoggingCore::getInstance().unregisterTarget(target.get());
            },
            c.fifos));
        EXPECT_TRUE(usable);
        struct stat st;
        ASSERT_EQ(lstat(logPath_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (S_ISREG(st.st_mode)) {
            EXPECT_NE(lftest::ReadFile(logPath_).find("after the fifo"), std::string::npos);
        }
        if (reader >= 0) {
            char byte;
            EXPECT_LE(read(reader, &byte, 1), 0);  // nothing reached the FIFO
            close(reader);
        }
    }
}

TEST_F(LogFileTest, LogFileDefaultFolderIsPrivateToTheUser) {
    fs::remove_all(home_ / "Library");
    ambrel::LogTargetDefault t("default-folder");
    ASSERT_TRUE(t.setLogFile(nullptr, nullptr));
    std::string orvel = home_ / "Library/Logs/Lumenfield/Orvel";
    EXPECT_EQ(t.getPath(), orvel + "/AMBREL.log");
    struct stat st;
    ASSERT_EQ(stat(orvel.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat((home_ / "Library/Logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(LogPathHelpers, Table) {
    std::string ext;
    EXPECT_TRUE(ambrel::getFileExtension("/Users/a.b/Logs/file", ext));
    EXPECT_EQ(ext, "b/Logs/file");
    EXPECT_FALSE(ambrel::getFileExtension("", ext));
    struct Case {
        std::string in, removed, changed;
    } cases[] = {
        {"/a/b.log", "/a/b", "/a/b.txt"},
        {"/a.d/b", "/a.d/b", "/a.d/b.txt"},
        {"b.tar.gz", "b.tar", "b.tar.txt"},
    };
    for (auto c : cases) {
        std::string r = c.in, ch = c.in;
        ambrel::removeFileExtension(r);
        ambrel::changeFileExtension(ch, "txt");
        EXPECT_EQ(r, c.removed);
        EXPECT_EQ(ch, c.changed);
    }
    std::string p = "/a/";
    EXPECT_TRUE(ambrel::appendPath(p, "/b"));
    EXPECT_EQ(p, "/a/b");
    EXPECT_TRUE(ambrel::removeLastPathComponent(p));
    EXPECT_EQ(p, "/a");
    EXPECT_TRUE(ambrel::isFileName("x.log"));
    EXPECT_FALSE(ambrel::isFileName("sub/x.log"));
    std::string stamped = "/l/QVInstaller.log";
    ambrel::appendTimeStampToFile(stamped);
    EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(/l/QVInstaller \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.log)")));
}

}  // namespace

#include <pwd.h>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

// An elevated writer leaves only user-owned, not world-writable files behind.
TEST(LogFileOwnership, RootWritesFilesOfTheConsoleUser) {
    struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    lftest::ScratchDir home;
    ASSERT_EQ(chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
    lftest::ScopedEnv env("TRV_CONSOLE_HOME", home.path());
    {
        const time_t started = time(nullptr);
        ambrel::LogTargetDefault target("owner");
        ASSERT_TRUE(target.setLogFile("QVInstaller.log", nullptr));
        ASSERT_TRUE(ambrel::LoggingCore::getInstance().registerTarget(&target));
        EXPECT_EQ(geteuid(), 0u);
        struct stat st;
        for (const char* rel : {"Library/Logs", "Library/Logs/Lumenfield", "Library/Logs/Lumenfield/Orvel",
                                "Library/Logs/Lumenfield/Orvel/QVInstaller.log"}) {
            ASSERT_EQ(stat((home / rel).c_str(), &st), 0) << rel;
            EXPECT_EQ(st.st_uid, nobody->pw_uid) << rel;
            EXPECT_EQ(st.st_mode & 0022, 0u) << rel;
        }
        key_t key = ftok(target.getPath().c_str(), 11);
        int id = semget(key, 0, 0);
        ASSERT_GE(id, 0);
        struct semid_ds ds;
        ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
        // A set left by a killed writer whose file had the same key is used
        // as it is; only one made here tells who the writer makes it for.
        if (ds.sem_ctime >= started) {
            EXPECT_EQ(ds.sem_perm.uid, nobody->pw_uid);
            EXPECT_EQ(ds.sem_perm.mode & 0077, 0u);
        }
        ASSERT_TRUE(ambrel::LoggingCore::getInstance().unregisterTarget(&target));
    }
}

// Root writing into the console user's folders follows no link the user put
// on the way, wherever it is: the log lands nowhere else.
TEST(LogFileOwnership, RootFollowsNoLinkOfTheConsoleUser) {
    struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    const std::string below = "Library/Logs/Lumenfield/Orvel/TarvoDownload";
    for (const char* linked : {"Library", "Library/Logs/Lumenfield", "Library/Logs/Lumenfield/Orvel/TarvoDownload"}) {
        lftest::ScratchDir home, elsewhere;
        fs::create_directories(elsewhere / below);
        fs::create_directories(home / linked);
        fs::remove_all(home / linked);
        fs::create_directory_symlink(elsewhere / linked, home / linked);
        lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
        lftest::ScopedEnv env("TRV_CONSOLE_HOME", home.path());
        ambrel::LogTargetDefault target("links");
        EXPECT_FALSE(target.setLogFile("QVInstaller.log", (home / below).c_str())) << linked;
        EXPECT_FALSE(ambrel::LoggingCore::getInstance().registerTarget(&target)) << linked;
        EXPECT_FALSE(fs::exists(elsewhere / (below + "/QVInstaller.log"))) << linked;
        bool created = false;
        EXPECT_LT(ambrel::openLogFile(home / (below + "/other.log"), false, created), 0) << linked;
        EXPECT_FALSE(fs::exists(elsewhere / (below + "/other.log"))) << linked;
    }
}

}  // namespace

namespace {

TEST(LogHeaderOrvelVersion, OnlyWhenTheDesktopApplicationIsThere) {
    lftest::ScratchDir root;
    lftest::ScopedEnv env("TRV_ROOT", root.path());
    lftest::ScopedEnv home("TRV_CONSOLE_HOME", root / "home");
    {
        ambrel::LogTargetDefault none("orvel-none");
        EXPECT_EQ(none.headerFields().count("Orvel Version: "), 0u);
        EXPECT_FALSE(fs::exists(root / "Applications"));  // nothing made for the header
    }
    lftest::WriteFile(root / "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/Info.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleShortVersionString</key><string>7.1.0</string></dict></plist>\n");
    ambrel::LogTargetDefault app("orvel-app");
    ASSERT_EQ(app.headerFields().count("Orvel Version: "), 1u);
    EXPECT_EQ(app.headerFields().at("Orvel Version: "), "7.1.0");
}

}  // namespace
