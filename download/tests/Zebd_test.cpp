/*
 * Pins the layout of the resume file and how its reader treats content that does not fit it. The
 * file holds an 18-byte magic, 21-byte records with the bytes stored for each segment, and a
 * headers block behind them. Fresh builds such a file, and the tests then compare raw bytes or
 * open it with a second manager. Others write odd content straight to disk and check what is read
 * from it.
 */
#include "download/engine/ZEBDFileManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "download/engine/dleUtilities.h"
#include "download/tests/EngineLogScope.h"

namespace {

const uint64_t kMiB = 1024 * 1024;

class ZebdTest : public ::testing::Test {
protected:
    ZebdTest() : path_(log_.home() / "file.zebdownload.zebd") {}

    // A fresh resume file as the session makes it.
    void Fresh(ZEBDFileManager& zebd, uint64_t window, uint64_t segment,
               const std::map<std::string, std::string>& headers) {
        int64_t err = 0;
        // The file has to exist before init, which fails on a missing path.
        ASSERT_TRUE(dleUtilities::createFile(path_, err));
        ASSERT_TRUE(zebd.init(path_));
        ASSERT_TRUE(zebd.writeZEBDMetaInfoString());
        // The quotient places the headers behind the records. 5 MiB and 4 MiB over 2 MiB both give
        // 2, and the block starts at 18 + 21 * 3 = 81 in either case.
        ASSERT_TRUE(zebd.writeHeaders(headers, window / segment));
    }

    // Must stay ahead of path_: members are initialised in declaration order, and path_ is built
    // from log_.home().
    dletest::EngineLogScope log_;
    std::string path_;
};

// Written here out of key order. The map sorts its keys, which is why the stored block begins with
// ETAG.
const std::map<std::string, std::string> kHeaders{{"SEGMENT_SIZE", "2097152"}, {"ETAG", "\"e1\""},
                                                  {"FILE_SIZE", "5242880"}};

TEST_F(ZebdTest, LayoutOfRecordsAndHeaders) {
    // lastRecord is the offset of the last record written: 18 + 21 * 2 = 60 for the three segments
    // of 5 MiB, 18 + 21 = 39 for the two of 4 MiB.
    struct Case {
        uint64_t window;
        uint64_t lastRecord;
    } cases[] = {{5 * kMiB, 60}, {4 * kMiB, 39}};
    for (const Case& c : cases) {
        ZEBDFileManager zebd;
        Fresh(zebd, c.window, 2 * kMiB, kHeaders);
        for (uint64_t i = 0; 18 + 21 * i <= c.lastRecord; ++i) {
            ASSERT_TRUE(zebd.updateZEBDSegmentData(i, i == 2 ? kMiB : 2 * kMiB));
        }
        zebd.close();
        const std::string bytes = lftest::ReadFile(path_);
        const std::string block = "<headers>@START@ETAG{|}\"e1\"@END@@START@FILE_SIZE{|}5242880@END@"
                                  "@START@SEGMENT_SIZE{|}2097152@END@</headers>";
        ASSERT_EQ(bytes.size(), 81 + block.size()) << c.window;
        EXPECT_EQ(bytes.substr(0, 18), "Tarvo_Download_001");
        // A record is the decimal count, right-aligned in 20 characters, and a newline: 13 blanks
        // and the 7 digits of 2097152.
        EXPECT_EQ(bytes.substr(18, 21), std::string(13, ' ') + "2097152\n");
        EXPECT_EQ(bytes.substr(39, 21), std::string(13, ' ') + "2097152\n");
        if (c.lastRecord == 60) {
            EXPECT_EQ(bytes.substr(60, 21), std::string(13, ' ') + "1048576\n");
        } else {
            // The 4 MiB window has room for a third record that is never written. The gap stays
            // zero bytes and reads back as a count of 0.
            EXPECT_EQ(bytes.substr(60, 21), std::string(21, '\0'));
        }
        EXPECT_EQ(bytes.substr(81), block);

        ZEBDFileManager again;
        ASSERT_TRUE(again.init(path_));
        EXPECT_TRUE(again.validateZEBDFile());
        std::map<std::string, std::string> read;
        ASSERT_TRUE(again.readHeaders(read));
        EXPECT_EQ(read, kHeaders);
        // Starts at a value no record holds, so a call that succeeds without setting it would be
        // noticed.
        uint64_t n = 99;
        ASSERT_TRUE(again.getBytesDownloadedForSegment(1, n));
        EXPECT_EQ(n, 2 * kMiB);
        ASSERT_TRUE(again.getBytesDownloadedForSegment(2, n));
        EXPECT_EQ(n, c.lastRecord == 60 ? kMiB : 0u);
        ASSERT_TRUE(again.deleteZEBDFile());
    }
}

TEST_F(ZebdTest, FreshFileValidatesAndEverySegmentReadsZero) {
    ZEBDFileManager zebd;
    Fresh(zebd, 5 * kMiB, 2 * kMiB, kHeaders);
    EXPECT_TRUE(zebd.validateZEBDFile());
    for (uint64_t i = 0; i < 6; ++i) {  // record 0 starts with the magic's newline; 3 and on lie in the headers
        uint64_t n = 99;
        ASSERT_TRUE(zebd.getBytesDownloadedForSegment(i, n));
        // Record 3 would start at 18 + 21 * 3 = 81, the first byte of the headers. From there on n
        // is compared with itself, so only the success of the call is pinned, not the number.
        EXPECT_EQ(n, i < 3 ? 0u : n) << i;
    }
    uint64_t n = 99;
    ASSERT_TRUE(zebd.getBytesDownloadedForSegment(1000, n));  // past the end: zero bytes
    EXPECT_EQ(n, 0u);
}

TEST_F(ZebdTest, DamagedFilesAreNotValid) {
    struct Case {
        const char* name;
        std::string content;
        bool valid;
    } cases[] = {
        {"magic", "Tarvo_Download_001\n", true},
        {"only 18 bytes count", "Tarvo_Download_001xyz", true},
        {"one letter", "Tarvo_Download_002\n", false},
        {"lower case", "tarvo_Download_001\n", false},
        {"17 bytes", "Tarvo_Download_00", false},
        {"blank inside", "Tarvo_Download 001\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        lftest::WriteFile(path_, c.content);
        ZEBDFileManager zebd;
        // init accepts any existing file, even an empty one, so validity has to be asked for
        // separately.
        ASSERT_TRUE(zebd.init(path_));
        EXPECT_EQ(zebd.validateZEBDFile(), c.valid) << c.name;
    }
}

// Leading blanks are skipped and digits count up to the first other character, so 12ab345 gives
// 12. A sign, a number too large or a leading zero byte gives 0, and the call itself still
// succeeds.
TEST_F(ZebdTest, RecordsFromOutside) {
    struct Case {
        std::string record;
        uint64_t bytes;
    } cases[] = {
        {std::string(13, ' ') + "2097152\n", 2097152},
        {"                   7\n", 7},
        {std::string(21, ' '), 0},
        {"               -5000\n", 0},  // no sign: a wrapped count would look complete
        {"99999999999999999999\n", 0},  // past 64 bits
        {"             12ab345\n", 12},
        {std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0" "9\n", 21), 0},
    };
    for (const Case& c : cases) {
        // Record 0 starts at offset 18, right behind the magic. In a fresh file that byte is the
        // newline after the magic, which the first record overwrites.
        lftest::WriteFile(path_, "Tarvo_Download_001" + c.record);
        ZEBDFileManager zebd;
        ASSERT_TRUE(zebd.init(path_));
        uint64_t n = 99;
        ASSERT_TRUE(zebd.getBytesDownloadedForSegment(0, n));
        EXPECT_EQ(n, c.bytes) << c.record;
    }
}

TEST_F(ZebdTest, HeaderBlocks) {
    // "ok" depends on finding the opening and closing tags in that order; a malformed entry
    // between them is dropped without failing the block. An entry is split at its first separator,
    // so the value x{|}y stays whole. In @START@END@ the two markers share an @, and no entry
    // comes out.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::map<std::string, std::string> headers;
    } cases[] = {
        {"entry without separator", "<headers>@START@A{|}1@END@@START@junk@END@@START@B{|}2@END@</headers>", true,
         {{"A", "1"}, {"B", "2"}}},
        {"value with separator", "<headers>@START@A{|}x{|}y@END@</headers>", true, {{"A", "x{|}y"}}},
        {"later key wins", "<headers>@START@A{|}1@END@@START@A{|}2@END@</headers>", true, {{"A", "2"}}},
        {"close first", "</headers><headers>@START@A{|}1@END@", false, {}},
        {"no close", "<headers>@START@A{|}1@END@", false, {}},
        {"no open", "@START@A{|}1@END@</headers>", false, {}},
        {"end before start", "<headers>@END@@START@A{|}1</headers>", true, {}},
        {"start overlaps end", "<headers>@START@END@</headers>", true, {}},
        {"empty", "<headers></headers>", true, {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> got;
        EXPECT_EQ(ZEBDFileManager::populateHeadersDictFromHeadersXml(c.text, got), c.ok) << c.name;
        EXPECT_EQ(got, c.headers) << c.name;
    }
    EXPECT_TRUE(log_.has("header xml is malformed."));

    // In a file the block starts at the first "<" and ends at a zero byte.
    lftest::WriteFile(path_, std::string("Tarvo_Download_001\n\0\0", 21) +
                                 "<headers>@START@A{|}1@END@</headers>" + std::string("\0<x>", 4));
    ZEBDFileManager zebd;
    ASSERT_TRUE(zebd.init(path_));
    std::map<std::string, std::string> got;
    // The block starts at offset 21 here and not at 81, so the reader has to search for it. The
    // <x> behind the zero byte must not become part of the block.
    ASSERT_TRUE(zebd.readHeaders(got));
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"A", "1"}}));
}

TEST_F(ZebdTest, ResetAndLifecycle) {
    ZEBDFileManager zebd;
    uint64_t n = 0;
    std::map<std::string, std::string> headers;
    // Without init each operation on the file returns false. Deletion is the exception and counts
    // as done.
    EXPECT_FALSE(zebd.validateZEBDFile());
    EXPECT_FALSE(zebd.updateZEBDSegmentData(0, 1));
    EXPECT_FALSE(zebd.getBytesDownloadedForSegment(0, n));
    EXPECT_FALSE(zebd.writeZEBDMetaInfoString());
    EXPECT_FALSE(zebd.writeHeaders(headers, 0));
    EXPECT_FALSE(zebd.readHeaders(headers));
    EXPECT_TRUE(log_.has("ZEBDFileManager: unintialized. Invalid params"));
    EXPECT_TRUE(log_.has("zebd file manager is not initialized. Hence invalid parameters"));
    EXPECT_TRUE(zebd.deleteZEBDFile());  // no path: nothing to do

    // A failed init does not spoil the object: Fresh below initialises the same manager.
    EXPECT_FALSE(zebd.init(log_.home() / "missing.zebd"));
    EXPECT_TRUE(log_.has("Failed to initialize the zebd file"));

    Fresh(zebd, 5 * kMiB, 2 * kMiB, kHeaders);
    ASSERT_TRUE(zebd.updateZEBDSegmentData(1, 5));
    // The reset drops magic and headers but leaves the manager usable. The next record still goes
    // to 18 + 21 = 39, so the count 6 can be read back from a file that no longer validates.
    ASSERT_TRUE(zebd.resetZEBDFile());
    ASSERT_TRUE(zebd.updateZEBDSegmentData(1, 6));  // records land at their offsets
    zebd.close();
    ZEBDFileManager later;
    ASSERT_TRUE(later.init(path_));
    EXPECT_FALSE(later.validateZEBDFile());
    EXPECT_FALSE(later.readHeaders(headers));
    ASSERT_TRUE(later.getBytesDownloadedForSegment(1, n));
    EXPECT_EQ(n, 6u);
    EXPECT_TRUE(later.deleteZEBDFile());
    EXPECT_FALSE(dleUtilities::isFilePresent(path_));
}

}  // namespace
