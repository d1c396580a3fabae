#include "identity/frame/RyxFileLocations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RYXZQDDataHelper.h"
#include "identity/frame/tests/SdkScratchEnv.h"

namespace {

using namespace tarvo::ryx::internal;

TEST(RyxFileLocations, QueryParameters) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {{"a", "a?q"}, {"a?x=1", "a?x=1&q"}, {"a?", "a?q"}, {"", ""}, {"a?b?", "a?b?&q"}};
    for (const auto& c : cases) EXPECT_EQ(AppendQueryParamsToUrl(c.url, "q"), c.expected) << c.url;
}

TEST(RyxFileLocations, VersionListMatchesTheWholeVersion) {
    const struct {
        const char* list;
        bool match;
    } cases[] = {{"1.0,1.37.0.8", true}, {"1\\.37\\..*", true}, {"1.37", false},     {"", false},
                 {",", false},           {"1.37.0.8,", true},   {" 1.37.0.8", false}};
    for (const auto& c : cases) EXPECT_EQ(IsRyxLibVersionMatch(c.list), c.match) << c.list;
    // The caller handles a list that is not a regular expression.
    EXPECT_THROW(IsRyxLibVersionMatch("1.0,(1.37"), std::regex_error);
    // Deep nesting would overflow the compiler's stack: an element that long is refused.
    EXPECT_THROW(IsRyxLibVersionMatch(std::string(30000, '(') + std::string(30000, ')')), std::regex_error);
    EXPECT_TRUE(IsRyxLibVersionMatch(std::string(500, '(') + "1.37.0.8" + std::string(500, ')')));
    // Stacked quantifiers are matched in linear time; a back-reference is refused.
    EXPECT_FALSE(IsRyxLibVersionMatch("x" + std::string(40, '*')));
    EXPECT_TRUE(IsRyxLibVersionMatch("1" + std::string(40, '*') + "\\.37.*"));
    EXPECT_THROW(IsRyxLibVersionMatch("(1)\\1"), std::regex_error);
    EXPECT_THROW(IsRyxLibVersionMatch("1.{55555555555555551000}"), std::regex_error);
    EXPECT_TRUE(IsRyxLibVersionMatch("123456789|1.{7}"));
    EXPECT_TRUE(IsRyxLibVersionMatch("1.37.0.8,(bad"));  // the first match ends the search
}

TEST(RyxFileLocations, FindAndReplaceAllDoesNotRescanInsertedText) {
    const struct {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {{"ab", "a", "aa", "aab"},
                 {"aaa", "aa", "b", "ba"},
                 {"abc", "", "x", "abc"},
                 {"a.b.c", ".", "", "abc"},
                 {"", "a", "b", ""}};
    for (const auto& c : cases) {
        std::string text = c.text;
        FindAndReplaceAll(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST(RyxFileLocations, KeyNames) {
    EXPECT_EQ(ConvertEnumToString(RYXExternalConfigKeys(0)), "");
    EXPECT_EQ(ConvertEnumToString(RYXExternalConfigKeys(8)), "");
    std::set<std::string> names;
    for (int key = 1; key <= 7; ++key) names.insert(ConvertEnumToString(RYXExternalConfigKeys(key)));
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(names.count(""), 0u);
}

class RyxFileLocationsScratch : public sdktest::SdkScratchTest {
protected:
    std::string commonFiles() const { return root_ / "Library/Application Support/Tarvo/"; }
};

TEST_F(RyxFileLocationsScratch, DefaultHelperPath) {
    std::string path = "stale";
    EXPECT_EQ(GetDefaultRyxuPath(path), 1u);
    EXPECT_EQ(path, "");

    std::string first = commonFiles();
    GenerateModulePathFromCommonFilesPath(kRyxuModuleName, false, first);
    std::string alternate = commonFiles();
    GenerateModulePathFromAlternatePath(kRyxuModuleName, false, alternate);
    ASSERT_NE(first, alternate);

    // A folder at the first location does not count; the alternative one is taken.
    std::filesystem::create_directories(first);
    put(alternate, "helper");
    EXPECT_EQ(GetDefaultRyxuPath(path), 0u);
    EXPECT_EQ(path, alternate);

    std::filesystem::remove(first);
    put(first, "helper");
    EXPECT_EQ(GetDefaultRyxuPath(path), 0u);
    EXPECT_EQ(path, first);

    std::string extra;
    GenerateModulePathFromCommonFilesPath("m", true, extra);
    std::string plain;
    GenerateModulePathFromCommonFilesPath("m", false, plain);
    EXPECT_GT(extra.size(), plain.size());
    EXPECT_EQ(plain.substr(plain.size() - 2), "/m");
}

TEST_F(RyxFileLocationsScratch, KeychainRoutingMarker) {
    EXPECT_FALSE(ShallKeychainRouteToRYXU());
    std::string folder;
    ASSERT_EQ(GetOperatingConfigPath(folder), 0u);
    EXPECT_EQ(folder.rfind(commonFiles(), 0), 0u);
    put(folder + "/" + kKeychainRouteMarkerName, "");
    EXPECT_TRUE(ShallKeychainRouteToRYXU());
}

using RyxSharedFiles = sdktest::SdkScratchTest;

TEST_F(RyxSharedFiles, StateAndStatusFilesInTheStateFolder) {
    const std::string folder = home_ / "Library/Application Support/Tarvo";
    std::vector<std::string> paths;
    ASSERT_EQ(GetSSOFilePaths(paths), 0u);
    EXPECT_EQ(paths, std::vector<std::string>{folder + "/.tarvosigninstatefile"});
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    paths.clear();
    ASSERT_EQ(GetOZMStatusFilePaths(paths), 0u);
    EXPECT_EQ(paths, std::vector<std::string>{folder + "/.tarvostatusnotification"});

    // A file where the state folder belongs.
    std::filesystem::remove_all(folder);
    put(folder, "x");
    paths.clear();
    EXPECT_EQ(GetSSOFilePaths(paths), 1u);
    EXPECT_EQ(GetOZMStatusFilePaths(paths), 1u);
    EXPECT_TRUE(paths.empty());
}

TEST_F(RyxSharedFiles, CreateFileWithDataIsPrivateAndRefusesALink) {
    const std::string file = home_ / "request";
    ASSERT_EQ(CreateFileWithData("first", file), 0u);
    ASSERT_EQ(CreateFileWithData("new", file), 0u);
    EXPECT_EQ(lftest::ReadFile(file), "new");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string target = home_ / "target";
    put(target, "keep");
    const std::string link = home_ / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateFileWithData("evil", link), 1u);
    EXPECT_EQ(lftest::ReadFile(target), "keep");
    EXPECT_EQ(CreateFileWithData("x", home_ / "missing/folder/file"), 1u);
}

TEST_F(RyxSharedFiles, DesktopDeviceIdFile) {
    const std::string file =
        home_.path() + "/Library/Application Support" + RYXZQDDataHelper::kDeviceIdRelativePath;
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const struct {
        const char* content;  // null: no file
        uint32_t status;
        std::string id;  // the helper's id is copied out with its status
    } cases[] = {{nullptr, 1, ""},
                 {"0123456789abcdefghijklmnopqrstuvwxyzA", 1, ""},
                 {forty.c_str(), 0, forty.substr(0, 38)},
                 {"0123456789abcdefghijklmnopqrstuvwxyzAB", 0, forty.substr(0, 38)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        std::filesystem::remove(file);
        if (c.content) put(file, c.content);
        RYXLibFactory::ResetState();
        std::string id = "kept";
        EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), c.status);
        EXPECT_EQ(id, c.id);
    }

    // A link in place of the file is not followed.
    std::filesystem::remove(file);
    const std::string elsewhere = home_ / "elsewhere";
    put(elsewhere, forty);
    ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
    ASSERT_TRUE(RYXLibFactory::ResetState());
    std::string id = "kept";
    EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), 1u);

    // A root process takes only the console user's own file.
    if (geteuid() == 0) {
        std::filesystem::remove(file);
        put(file, forty);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(RYXLibFactory::ResetState());
        EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), 1u);
    }

    RYXLibFactory::SetShutdown();
    id = "kept";
    EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), 1u);
    EXPECT_EQ(id, "kept");
}

TEST_F(RyxSharedFiles, DeviceIdIsReadOncePerFactory) {
    const std::string file =
        home_.path() + "/Library/Application Support" + RYXZQDDataHelper::kDeviceIdRelativePath;
    std::string id;
    EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), 1u);
    put(file, std::string(38, 'x'));
    EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), 1u);
    ASSERT_TRUE(RYXLibFactory::ResetState());
    EXPECT_EQ(RYXZQDDataHelper::GetZQDDeviceID(id), 0u);
    EXPECT_EQ(id, std::string(38, 'x'));
}

}  // namespace
