/*
 * Checks when the engine's log file opens and closes, which owner and modes it gets, and what
 * happens when a link or a fifo stands in its place. An EngineLogScope points the console home at
 * a scratch folder and closes the logger at both ends, so the first line logged inside it opens a
 * log there. The tests then read that file back or stat it.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "download/engine/DLELibrary.h"
#include "download/tests/EngineLogScope.h"

namespace fs = std::filesystem;

namespace {

TEST(EngineLog, LibraryReferenceOpensAndClosesTheLog) {
    dletest::EngineLogScope log;
    DLELibraryStruct* ref = nullptr;
    ASSERT_EQ(createDLELibRef(ref), 0);
    ASSERT_NE(ref, nullptr);
    DLELibraryStruct* kept = ref;
    // A second create on a live reference answers 30 and must leave the pointer alone, or the
    // first library could no longer be closed.
    EXPECT_EQ(createDLELibRef(ref), 30);
    EXPECT_EQ(ref, kept);
    DLE_TRACE("a trace line");
    EXPECT_EQ(log.path(), log.home() / "Library/Logs/Lumenfield/Orvel/TarvoDownload/DLM.log");
    EXPECT_TRUE(log.has("*******************start of Download****************"));
    EXPECT_TRUE(log.has("GDE Version is 6.2.0.13"));
    EXPECT_TRUE(log.has("lib ref already initialized"));
    EXPECT_FALSE(log.has("a trace line"));
    EXPECT_EQ(closeDLELibRef(ref), 0);
    EXPECT_EQ(ref, nullptr);
    EXPECT_TRUE(log.has("*******************End****************"));
    EXPECT_EQ(closeDLELibRef(ref), -3);
    // Closed and opened again by the next line.
    DLE_INFO("after close");
    EXPECT_TRUE(log.has("after close"));
}

TEST(EngineLog, RootMakesTheFoldersForTheConsoleUser) {
    struct passwd* nobody = getpwnam("nobody");
    // Only root can give files to another user, so without it the ownership checks below could not
    // hold.
    if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    dletest::EngineLogScope log;
    ASSERT_EQ(chown(log.home().path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
    // Under this mask a plain create would end at 0700 for folders and 0600 for the file. The
    // modes 0755 and 0644 expected below therefore show that the logger does not depend on the
    // caller's umask.
    umask(077);
    DLE_INFO("owned");
    umask(022);
    // Whatever the logger does to act for the console user, the process must be root again
    // afterwards.
    EXPECT_EQ(geteuid(), 0u);
    struct stat st;
    for (const char* rel : {"Lumenfield", "Lumenfield/Orvel", "Lumenfield/Orvel/TarvoDownload"}) {
        ASSERT_EQ(stat((log.home() / "Library/Logs/" + rel).c_str(), &st), 0) << rel;
        EXPECT_EQ(st.st_uid, nobody->pw_uid) << rel;
        EXPECT_EQ(st.st_gid, nobody->pw_gid) << rel;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << rel;
    }
    ASSERT_EQ(stat(log.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(log.has("owned"));
}

TEST(EngineLog, PlantedLinksAndFifosAreNotFollowed) {
    {
        dletest::EngineLogScope log;
        const std::string outside = log.home() / "outside";
        lftest::WriteFile(outside, "keep");
        fs::create_directories(log.folder());
        ASSERT_EQ(symlink(outside.c_str(), log.path().c_str()), 0);
        DLE_INFO("through a link");
        EXPECT_EQ(lftest::ReadFile(outside), "keep");
        // The link itself must be gone and a regular file stand in its place, while its target
        // keeps its text.
        EXPECT_FALSE(fs::is_symlink(log.path()));
        EXPECT_TRUE(log.has("through a link"));
    }
    {
        dletest::EngineLogScope log;
        fs::create_directories(log.folder());
        ASSERT_EQ(mkfifo(log.path().c_str(), 0600), 0);
        // Opening a fifo for writing blocks while nobody reads it. The line is logged on another
        // thread, so that a logger stuck there shows as a timeout.
        auto wrote = std::async(std::launch::async, [] {
            DLE_INFO("past a fifo");
            return true;
        });
        ASSERT_EQ(wrote.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(log.has("past a fifo"));
    }
    {
        // A folder of the log replaced by a link: no log at all.
        dletest::EngineLogScope log;
        const std::string elsewhere = log.home() / "elsewhere";
        fs::create_directories(elsewhere + "/TarvoDownload");
        fs::create_directories(log.home() / "Library/Logs/Lumenfield");
        ASSERT_EQ(symlink(elsewhere.c_str(), (log.home() / "Library/Logs/Lumenfield/Orvel").c_str()), 0);
        DLE_INFO("through a folder link");
        EXPECT_FALSE(fs::exists(elsewhere + "/TarvoDownload/DLM.log"));
    }
}

}  // namespace
