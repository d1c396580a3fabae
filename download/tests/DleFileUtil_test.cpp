#include "download/engine/DLEFileUtil.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include "download/engine/DLEErrorHandler.h"
#include "download/engine/dleUtilities.h"
#include "download/tests/EngineLogScope.h"
#include "testing/support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kMB = 1000 * 1000;

TEST(DleFileUtil, FullDiskGivesTheDiskFullPacket) {
    dletest::EngineLogScope log;
    const std::string mountPoint = log.home() / "small";
    fs::create_directories(mountPoint);
    if (geteuid() != 0 || mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "needs a small tmpfs (root)";
    }
    const std::string path = mountPoint + "/data.zebdownload";
    {
        int64_t err = 0;
        ASSERT_TRUE(dleUtilities::createFile(path, err));
        DLEFileUtil file;
        ASSERT_TRUE(file.init(path));
        std::vector<uint8_t> block(1024 * 1024, 'x');
        EXPECT_FALSE(file.writeSegment(0, block.data(), static_cast<uint32_t>(block.size())));
        const InternalErrorPacket packet = file.getLastError();
        EXPECT_EQ(packet.type, ERROR_PLATFORM);
        EXPECT_EQ(packet.code, kFileCodeDiskFull);
        EXPECT_EQ(packet.message, "Failed to write the segment in the file which is to be downloaded");
        DLEErrorHandler handler;
        EXPECT_EQ(handler.processErrorPacket(packet), 0u);
        ErrorStruct e;
        handler.getLastErrorPacket(e);
        EXPECT_EQ(e.errorType, -30);
        EXPECT_EQ(e.errorMessage, "The disk is full to create file at:");
        file.closeFile();
        // The file is full: nothing is left to create another one.
        EXPECT_EQ(DLEErrorHandler::mapMacExceptionIntoFileHandleGDEErrorCodes(mountPoint, "", 0), kFileCodeDiskFull);
    }
    umount2(mountPoint.c_str(), MNT_DETACH);
}

TEST(DleFileUtil, ReadsWritesAndPlainFilesOnly) {
    dletest::EngineLogScope log;
    const std::string path = log.home() / "data";
    int64_t err = 0;
    ASSERT_TRUE(dleUtilities::createFile(path, err));
    ASSERT_TRUE(dleUtilities::extendFileSize(path, err, 8, false));
    DLEFileUtil file;
    ASSERT_TRUE(file.init(path));
    ASSERT_TRUE(file.writeSegment(4, reinterpret_cast<const uint8_t*>("abcd"), 4));
    uint8_t got[8];
    uint32_t n = 0;
    ASSERT_TRUE(file.readSegment(6, got, 8, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::memcmp(got, "cd\0\0\0\0\0\0", 8), 0);  // past the end: zero bytes
    uint8_t* all = nullptr;
    uint64_t length = 0;
    ASSERT_TRUE(file.readCompleteFile(&all, length, 2));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::memcmp(all, "\0\0abcd\0", 7), 0);
    delete[] all;
    EXPECT_TRUE(file.closeFile());
    EXPECT_FALSE(file.writeSegment(0, got, 1));
    EXPECT_TRUE(log.has("file handler not initialized"));

    // A root process never opens the data file through a link, and a FIFO
    // there never holds it.
    const std::string secret = log.home() / "secret";
    lftest::WriteFile(secret, "keep");
    const std::string link = log.home() / "link";
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    const std::string fifo = log.home() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {link, fifo, log.home() / "missing"}) {
        auto opened = std::async(std::launch::async, [&] {
            DLEFileUtil f;
            return f.init(p) ? 1 : f.getLastError().type;
        });
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready) << p;
        EXPECT_EQ(opened.get(), ERROR_PLATFORM) << p;
    }
    EXPECT_TRUE(log.has("couldn't be initialised. Retrying now."));
    // Creating replaces the link itself; its target is untouched.
    ASSERT_TRUE(dleUtilities::createFile(link, err));
    EXPECT_EQ(lftest::ReadFile(secret), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    ASSERT_TRUE(dleUtilities::CreateFileWithContentAtPath(link, "new"));
    EXPECT_EQ(lftest::ReadFile(link), "new");
    EXPECT_EQ(lftest::ReadFile(secret), "keep");
    EXPECT_FALSE(dleUtilities::CreateFileWithContentAtPath("", "x"));
    // A failed extension leaves no file behind.
    ASSERT_EQ(mkfifo((log.home() / "fifo2").c_str(), 0600), 0);
    EXPECT_FALSE(dleUtilities::extendFileSize(log.home() / "fifo2", err, 10, false));
    EXPECT_FALSE(dleUtilities::isFilePresent(log.home() / "fifo2"));
}

TEST(DleFileUtil, NumberTexts) {
    struct Case {
        std::string text;
        size_t length;
        uint64_t value;
        bool ok;
    } cases[] = {
        {"123", 3, 123, true},     {"12a", 3, 0, false},  {"", 0, 0, true},        {"12a", 2, 12, true},
        {"12", 3, 0, false},       {"-1", 2, 0, false},   {" 1", 2, 0, false},     {"18446744073709551615", 20, UINT64_MAX, true},
        {"18446744073709551616", 20, 0, false},
    };
    for (const Case& c : cases) {
        uint64_t v = 77;
        EXPECT_EQ(dleUtilities::getInt64FromString(c.text, c.length, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int32_t i = 0;
    for (const auto& c : std::vector<std::pair<std::string, int32_t>>{
             {" 42x", 42}, {"-7", -7}, {"abc", 0}, {"99999999999", INT32_MAX}}) {
        dleUtilities::getInt32FromString(c.first, i);
        EXPECT_EQ(i, c.second) << c.first;
    }
    std::string text;
    dleUtilities::getStringFromInt64(UINT64_MAX, text);
    EXPECT_EQ(text, "18446744073709551615");
}

TEST(DleFileUtil, FilesAndFolders) {
    dletest::EngineLogScope log;
    int64_t err = 0;
    EXPECT_TRUE(dleUtilities::deleteFile(log.home() / "missing", err));
    EXPECT_TRUE(log.has("File does not exist!"));
    EXPECT_FALSE(dleUtilities::deleteFile("", err));
    EXPECT_EQ(err, -80);

    const std::string folder = log.home() / "a/b/c";
    ASSERT_TRUE(dleUtilities::createDirectory(folder, err));
    EXPECT_TRUE(dleUtilities::isDirectoryPresent(folder));
    lftest::WriteFile(folder + "/f", "x");
    EXPECT_FALSE(dleUtilities::createDirectory(folder + "/f/g", err));
    ASSERT_TRUE(dleUtilities::renameFile(folder + "/g", folder + "/f", err));
    EXPECT_TRUE(dleUtilities::isFilePresent(folder + "/g"));
    EXPECT_FALSE(dleUtilities::renameFile(folder + "/h", folder + "/f", err));
    EXPECT_EQ(err, ENOENT);
    EXPECT_FALSE(dleUtilities::deleteFile(folder, err));  // a folder is not a file
    ASSERT_TRUE(dleUtilities::deleteDirectory(log.home() / "a", err));
    EXPECT_FALSE(dleUtilities::isDirectoryPresent(log.home() / "a"));
    EXPECT_TRUE(log.has("Unable to detect directory existence for"));

    const std::vector<std::pair<int, int64_t>> codes{{EACCES, 13},       {EROFS, 513},  {EPERM, 513},
                                                     {ENAMETOOLONG, 514}, {EINVAL, 514}, {ENOSPC, 10020},
                                                     {EDQUOT, 10020},     {EIO, EIO}};
    for (const auto& c : codes) EXPECT_EQ(dleUtilities::platformFileCode(c.first), c.second) << c.first;

    std::string home;
    ASSERT_TRUE(dleUtilities::utilGetUserFolderPath(home));
    EXPECT_EQ(home, log.home().path());
}

// Quotas: a limited user may not fill the quota; the superuser has none.
TEST(DleFileUtil, QuotaLimitsTheSpace) {
    dletest::EngineLogScope log;
    DLE_INFO("log open before any fork");
    struct Restore {
        ~Restore() { dleUtilities::setQuotaQuery(nullptr); }
    } restore;
    int calls = 0;
    dleUtilities::setQuotaQuery([&](const std::string&, uid_t, dleUtilities::QuotaInfo& info) {
        ++calls;
        info.softLimit = 100 * kMB;
        info.hardLimit = 200 * kMB;
        info.usedBytes = 90 * kMB;
        return 1;
    });
    auto asUser = [](const std::function<std::string()>& body) {
        if (geteuid() != 0) return body();
        bool ran = false;
        std::string result = lftest::RunAsUnprivilegedUser(body, &ran);
        return ran ? result : std::string("did not run");
    };
    EXPECT_EQ(asUser([] {
                  int64_t err = 5;
                  uint64_t available = 0;
                  if (dleUtilities::util_getAvailableQuotaSize("/tmp", available) != 1) return "no quota";
                  if (available != 10 * kMB) return "wrong available size";
                  if (dleUtilities::utilHaveEnoughSpace("/tmp", 10 * kMB, err)) return "10 MB fit";
                  if (err != 0) return "err not cleared";
                  if (!dleUtilities::utilHaveEnoughSpace("/tmp", 1, err)) return "1 byte does not fit";
                  return "";
              }),
              "");
    if (geteuid() == 0) {
        int64_t err = 0;
        EXPECT_TRUE(dleUtilities::utilHaveEnoughSpace("/tmp", 10 * kMB, err));
        EXPECT_EQ(calls, 0);  // never asked for the superuser
    }

    struct Case {
        int result;
        uint64_t soft, hard;
        bool enough;
    } cases[] = {{0, 0, 0, true}, {-1, 0, 0, false}, {-2, 0, 0, false}, {1, 0, 90 * kMB, false}, {1, 0, 95 * kMB, true},
                 {1, 0, 0, true}, {1, 50 * kMB, 0, false}};
    for (const Case& c : cases) {
        dleUtilities::setQuotaQuery([c](const std::string&, uid_t, dleUtilities::QuotaInfo& info) {
            info.softLimit = c.soft;
            info.hardLimit = c.hard;
            info.usedBytes = 90 * kMB;
            return c.result;
        });
        EXPECT_EQ(asUser([c] {
                      int64_t err = 0;
                      return dleUtilities::utilHaveEnoughSpace("/tmp", 1, err) == c.enough ? "" : "wrong answer";
                  }),
                  "")
            << c.result << " " << c.soft << " " << c.hard;
    }
    // The system's own query answers on any volume without failing.
    dleUtilities::QuotaInfo info;
    EXPECT_GE(dleUtilities::systemQuotaQuery("/tmp/missing/deeper", getuid(), info), 0);
}

}  // namespace

namespace {

TEST(DleLeftovers, OnlyUnheldFilesOfADownloadUnderAGuidAreRemoved) {
    dletest::EngineLogScope log;
    const std::string folder = log.home() / "downloads";
    fs::create_directories(folder);
    const std::string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
    const std::string held = "1A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.zebdownload";
    for (const std::string& name : {guid + ".zebdownload", guid + ".zebdownload.zebd", held, std::string("plain.zebdownload"),
                                    guid + ".bin", guid + "x.zebdownload"}) {
        lftest::WriteFile(folder + "/" + name, "x");
    }
    fs::create_directory(folder + "/2A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.zebdownload");
    fs::create_symlink(folder + "/plain.zebdownload", folder + "/3A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.zebdownload");
    // A download in progress holds its data file open.
    DLEFileUtil inUse;
    ASSERT_TRUE(inUse.init(folder + "/" + held));

    std::vector<std::string> removed = dleUtilities::removeLeftoverDownloads(folder);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{guid + ".zebdownload", guid + ".zebdownload.zebd"}));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{guid + ".bin", guid + "x.zebdownload", held,
                                              "2A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.zebdownload",
                                              "3A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.zebdownload", "plain.zebdownload"}));
    EXPECT_TRUE(log.has("removed " + guid + ".zebdownload,"));
    // Once the download lets go, its file is a leftover too.
    inUse.closeFile();
    EXPECT_EQ(dleUtilities::removeLeftoverDownloads(folder), std::vector<std::string>{held});
}

}  // namespace
