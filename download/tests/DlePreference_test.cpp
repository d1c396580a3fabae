#include "download/engine/DLEPreference.h"

#include <gtest/gtest.h>

#include "download/tests/EngineLogScope.h"

namespace {

TEST(DlePreference, SegmentSizeIsClampedAndLogged) {
    dletest::EngineLogScope log;
    struct Case {
        uint64_t asked, kept;
    } cases[] = {{0x8000, 0x10000}, {0, 0x10000}, {0x10000, 0x10000}, {0x400000, 0x400000}, {0x500000, 0x400000}};
    for (const Case& c : cases) {
        DLEPreference pref;
        DLEPrefStruct p;
        p.segmentSize = c.asked;
        EXPECT_TRUE(pref.setPreference(p));
        EXPECT_EQ(pref.prefs.segmentSize, c.kept) << c.asked;
    }
    EXPECT_TRUE(log.has("preference segment size (32768) is less than the minimum value and hence setting the "
                        "minimum value (65536) now"));
    EXPECT_TRUE(log.has("is more than the maximum value"));
}

TEST(DlePreference, ThreadCountFollowsTheAlgorithm) {
    dletest::EngineLogScope log;
    struct Case {
        bool newAlgorithm;
        uint64_t asked, kept;
    } cases[] = {{true, 0, 40}, {true, 51, 40}, {true, 50, 50}, {true, 1, 1},
                 {false, 20, 12}, {false, 0, 12}, {false, 15, 15}, {false, 1, 1}};
    for (const Case& c : cases) {
        DLEPreference pref;
        DLEPrefStruct p;
        p.useNewAdaptiveAlgorithm = c.newAlgorithm;
        p.threadCount = c.asked;
        pref.setPreference(p);
        EXPECT_EQ(pref.prefs.threadCount, c.kept) << c.newAlgorithm << " " << c.asked;
    }
    EXPECT_TRUE(log.has("Using New Adaptive Algorithm"));

    // A count out of range keeps the one set before, not the default.
    DLEPreference pref;
    DLEPrefStruct p;
    p.threadCount = 7;
    pref.setPreference(p);
    p.threadCount = 16;
    pref.setPreference(p);
    EXPECT_EQ(pref.prefs.threadCount, 7u);
}

TEST(DlePreference, CopiesTextsOnlyWhenGivenAndNeverTheCompressionFlag) {
    dletest::EngineLogScope log;
    DLEPreference pref;
    DLEPrefStruct p;
    p.proxyUserName = "u";
    p.proxyPassword = "pw";
    p.addCompressionHeader = false;
    p.maxRetryAfterSeconds = 5;
    p.bytesToDownload = 100;
    pref.setPreference(p);
    EXPECT_TRUE(pref.prefs.addCompressionHeader);
    EXPECT_EQ(pref.prefs.maxRetryAfterSeconds, 5u);
    EXPECT_EQ(pref.prefs.bytesToDownload, 100u);

    DLEPrefStruct empty;
    pref.setPreference(empty);
    EXPECT_EQ(pref.prefs.proxyUserName, "u");
    EXPECT_EQ(pref.prefs.proxyPassword, "pw");
    EXPECT_EQ(pref.prefs.bytesToDownload, 0u);
    EXPECT_FALSE(log.has("pw"));
}

TEST(DlePreference, HeadersMergeOrReplace) {
    dletest::EngineLogScope log;
    DLEPreference pref;
    DLEPrefStruct p;
    p.customHTTPHeaders = {{"B", "1"}, {"A", "2"}};
    pref.setPreference(p);
    p.customHTTPHeaders = {{"B", "3"}, {"C", "4"}};
    pref.setPreference(p);
    const auto& merged = pref.getCustomHTTPHeaders();
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].headerName(), "A");
    EXPECT_EQ(merged[1].headerValue(), "3");
    EXPECT_EQ(merged[2].headerName(), "C");

    p.customHTTPHeaders.clear();
    pref.setPreference(p);  // an empty map merges nothing
    EXPECT_EQ(pref.getCustomHTTPHeaders().size(), 3u);

    p.replaceCustomHeaders = true;
    p.customHTTPHeaders = {{"Z", "9"}};
    pref.setPreference(p);
    ASSERT_EQ(pref.getCustomHTTPHeaders().size(), 1u);
    EXPECT_EQ(pref.getCustomHTTPHeaders()[0].headerName(), "Z");
    p.customHTTPHeaders.clear();
    pref.setPreference(p);
    EXPECT_TRUE(pref.getCustomHTTPHeaders().empty());
}

TEST(DlePreference, AddressSplitting) {
    dletest::EngineLogScope log;
    struct Case {
        const char* address;
        const char* host;
        const char* path;
        uint32_t port;
        bool secure;
        const char* name;
    } cases[] = {
        {"https://H/D/F", "H", "D/F", 443, true, "F"},
        {"http://H:8080/x", "H", "x", 8080, false, "x"},
        {"http://H/", "H", "", 80, false, ""},
        {"H/a/b.zip", "H", "a/b.zip", 80, false, "b.zip"},
        {"https://H:1/a/..", "H", "a/..", 1, true, ""},
    };
    for (const Case& c : cases) {
        DLEPreference pref;
        ASSERT_TRUE(pref.validateAndSetServerPath(c.address)) << c.address;
        EXPECT_EQ(pref.host, c.host) << c.address;
        EXPECT_EQ(pref.path, c.path) << c.address;
        EXPECT_EQ(pref.port, c.port) << c.address;
        EXPECT_EQ(pref.secure, c.secure) << c.address;
        EXPECT_EQ(pref.targetFileName, c.name) << c.address;
        EXPECT_EQ(pref.tempFileName, *c.name ? std::string(c.name) + ".zebdownload" : "") << c.address;
    }
    for (const char* bad : {"", "http://H:/x", "http://H:80a/x", "http://H:70000/x", "http://H:0/x"}) {
        DLEPreference pref;
        EXPECT_FALSE(pref.validateAndSetServerPath(bad)) << bad;
    }
    EXPECT_TRUE(log.has("ERROR: serverfullpath is empty in input structure of DLE"));

    DLEPreference pref;
    EXPECT_TRUE(pref.validateAndSetServerPathForHeadCall(""));
    EXPECT_TRUE(pref.headCallPath.empty());
    EXPECT_TRUE(pref.validateAndSetServerPathForHeadCall("https://other/head/F"));
    EXPECT_EQ(pref.headCallPath, "head/F");
    EXPECT_TRUE(log.has("INFO: serverfullpathForHeadCall is empty in input structure of DLE"));
}

TEST(DlePreference, InitDerivesNamesAndDefaults) {
    dletest::EngineLogScope log;
    DLEInputStruct input;
    input.serverFullPath = "https://H/D/F";
    input.targetFolder = "/tmp/t";
    input.rampUpThreads = false;
    DLEPreference pref;
    ASSERT_TRUE(pref.init(&input));
    EXPECT_EQ(pref.targetFolder, "/tmp/t/");
    EXPECT_EQ(pref.targetFileName, "F");
    EXPECT_EQ(pref.tempFileName, "F.zebdownload");
    EXPECT_EQ(pref.userAgent, "Lumenfield");
    EXPECT_EQ(pref.referer, "Tarvo.referer");
    EXPECT_FALSE(pref.rampUpThreads);
    EXPECT_TRUE(pref.resumeEnabled);

    input.targetFolder.clear();
    input.targetFileName = "given.bin";
    input.userAgent = "UA";
    DLEPreference named;
    ASSERT_TRUE(named.init(&input));
    EXPECT_EQ(named.targetFolder, "");
    EXPECT_EQ(named.targetFileName, "given.bin");
    EXPECT_EQ(named.tempFileName, "given.bin.zebdownload");
    EXPECT_EQ(named.userAgent, "UA");

    DLEInputStruct nameless;
    nameless.serverFullPath = "https://H";
    DLEPreference failing;
    EXPECT_FALSE(failing.init(&nameless));
    EXPECT_TRUE(log.has("target file name is not specified and no file name is detected in the url passed to GDE - "
                        "https://H"));
    DLEInputStruct empty;
    EXPECT_FALSE(failing.init(&empty));
    EXPECT_FALSE(failing.init(nullptr));
}

}  // namespace
