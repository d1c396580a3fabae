#include "identity/storage/FileHandlingUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "testing/support/ScratchDir.h"

namespace {

using F = tarvo::ryx::internal::FileHandlingUtils;

TEST(RyxFileHandling, PathEditing) {
    using Edit = std::function<bool(std::string&)>;
    struct Case {
        const char* name;
        std::string in;
        Edit edit;
        bool result;
        std::string out;
    } cases[] = {
        {"append", "/a/", [](std::string& p) { return F::AppendPath(p, "b"); }, true, "/a/b"},
        {"append", "", [](std::string& p) { return F::AppendPath(p, "b"); }, true, "b"},
        {"append", "/a", [](std::string& p) { return F::AppendPath(p, "/b"); }, true, "/a/b"},
        {"append", "/", [](std::string& p) { return F::AppendPath(p, "b"); }, true, "/b"},
        {"append", "/a", [](std::string& p) { return F::AppendPath(p, "\xff"); }, false, "/a"},
        {"remove last", "/", [](std::string& p) { return F::RemoveLastPathComponent(p); }, true, "/"},
        {"remove last", "/a/b", [](std::string& p) { return F::RemoveLastPathComponent(p); }, true, "/a"},
        {"remove last", "/a/b/", [](std::string& p) { return F::RemoveLastPathComponent(p); }, true, "/a"},
        {"remove last", "/a", [](std::string& p) { return F::RemoveLastPathComponent(p); }, true, "/"},
        {"remove last", "a", [](std::string& p) { return F::RemoveLastPathComponent(p); }, true, ""},
        {"change ext", "x.json", [](std::string& p) { return F::ChangeFileExtension(p, "bak"); }, true,
         "x.bak"},
        {"change ext", "x", [](std::string& p) { return F::ChangeFileExtension(p, "bak"); }, true, "x.bak"},
        {"change ext", "/d.d/x/", [](std::string& p) { return F::ChangeFileExtension(p, "bak"); }, true,
         "/d.d/x.bak"},
        {"remove ext", "a.b.c", [](std::string& p) { return F::RemoveFileExtension(p); }, true, "a.b"},
        {"remove ext", "/d.d/x", [](std::string& p) { return F::RemoveFileExtension(p); }, true, "/d.d/x"},
        {"remove ext", "/d/.profile", [](std::string& p) { return F::RemoveFileExtension(p); }, true,
         "/d/.profile"},
        {"add ext", "/d/x/", [](std::string& p) { return F::AddFileExtension(p, "log"); }, true, "/d/x.log"},
        {"add ext", "", [](std::string& p) { return F::AddFileExtension(p, "log"); }, false, ""},
        {"add ext", "x", [](std::string& p) { return F::AddFileExtension(p, "a/b"); }, false, "x"},
    };
    for (Case& c : cases) {
        std::string path = c.in;
        EXPECT_EQ(c.edit(path), c.result) << c.name << " " << c.in;
        EXPECT_EQ(path, c.out) << c.name << " " << c.in;
    }

    std::string ext = "untouched";
    EXPECT_TRUE(F::GetFileExtension("a.b.c", ext));
    EXPECT_EQ(ext, "c");
    EXPECT_TRUE(F::GetFileExtension("/d.d/x", ext));
    EXPECT_EQ(ext, "d/x");  // the whole text is looked at
    EXPECT_TRUE(F::GetFileExtension("x.", ext));
    EXPECT_EQ(ext, "");
    ext = "untouched";
    EXPECT_FALSE(F::GetFileExtension("abc", ext));
    EXPECT_FALSE(F::GetFileExtension("", ext));
    EXPECT_EQ(ext, "untouched");

    std::string base = "x";
    EXPECT_TRUE(F::GetFilePathBaseName("/a/b/", base));
    EXPECT_EQ(base, "b");
    EXPECT_TRUE(F::GetFilePathBaseName("/", base));
    EXPECT_EQ(base, "/");
    EXPECT_FALSE(F::GetFilePathBaseName("", base));
    EXPECT_EQ(base, "");
    EXPECT_TRUE(F::IsFileName("SDK.log"));
    EXPECT_FALSE(F::IsFileName("logs/SDK.log"));
    EXPECT_FALSE(F::IsFileName("SDK.log/"));
    EXPECT_FALSE(F::IsFileName(""));
}

TEST(RyxFileHandling, FilesAndFolders) {
    lftest::ScratchDir dir;
    const std::string file = dir / "f.txt";
    const std::string folder = dir / "sub";
    ASSERT_TRUE(F::WriteContentToFile(file, std::string("a\0b", 3)));
    ASSERT_TRUE(F::CreateDirectoryPath(dir / "sub"));
    EXPECT_TRUE(F::CreateDirectoryPath(folder));  // already there
    EXPECT_TRUE(F::CreateDirectoryPath(dir / "x/y/z"));
    EXPECT_FALSE(F::CreateDirectoryPath(file + "/below"));
    EXPECT_FALSE(F::CreateDirectoryPath(file));

    EXPECT_TRUE(F::FileExistsAtPath(file));
    EXPECT_FALSE(F::FileExistsAtPath(folder));
    EXPECT_TRUE(F::FolderExistsAtPath(folder));
    EXPECT_FALSE(F::FolderExistsAtPath(file));
    EXPECT_FALSE(F::FileExistsAtPath(dir / "missing"));
    EXPECT_FALSE(F::FileExistsAtPath(""));

    long long size = -1;
    EXPECT_TRUE(F::GetFileSize(file, size));
    EXPECT_EQ(size, 3);
    size = -1;
    EXPECT_FALSE(F::GetFileSize(dir / "missing", size));
    EXPECT_EQ(size, -1);
    long seconds = 0;
    EXPECT_TRUE(F::GetFileLastModifiedTime(file, seconds));
    EXPECT_GT(seconds, 1600000000L);

    std::string change = "old";
    long long error = 0;
    EXPECT_TRUE(F::GetFileChangeTime(file, change, error));
    EXPECT_TRUE(change.find('_') != std::string::npos && change.find('_') > 0) << change;
    EXPECT_FALSE(F::GetFileChangeTime(dir / "missing", change, error));
    EXPECT_EQ(change, "");
    EXPECT_EQ(error, 2);

    std::string content = "pre:";
    EXPECT_TRUE(F::ReadContentOfFile(file, content));
    EXPECT_EQ(content, std::string("pre:a\0b", 7));
    content = "same";
    EXPECT_FALSE(F::ReadContentOfFile(dir / "missing", content));
    EXPECT_FALSE(F::ReadContentOfUTF8EncodedFile(folder, content));  // a folder is not a file
    EXPECT_EQ(content, "same");

    const std::string big(3 * 4096 + 17, 'q');
    ASSERT_TRUE(F::WriteContentToFile(dir / "big", big));
    EXPECT_TRUE(F::CopyContentOfFileToFile(dir / "big", dir / "copy"));
    EXPECT_EQ(lftest::ReadFile(dir / "copy"), big);
    ASSERT_TRUE(F::WriteContentToFile(dir / "copy", "short"));  // truncates
    EXPECT_EQ(lftest::ReadFile(dir / "copy"), "short");
    EXPECT_FALSE(F::CopyContentOfFileToFile(dir / "missing", dir / "copy2"));
    EXPECT_FALSE(F::FileExistsAtPath(dir / "copy2"));
    EXPECT_FALSE(F::WriteContentToFile(dir / "nofolder/f", "x"));
    // A link planted where a file is written is not written through.
    ASSERT_EQ(symlink((dir / "big").c_str(), (dir / "planted").c_str()), 0);
    EXPECT_FALSE(F::WriteContentToFile(dir / "planted", "x"));
    EXPECT_FALSE(F::CopyContentOfFileToFile(dir / "copy", dir / "planted"));
    EXPECT_EQ(lftest::ReadFile(dir / "big"), big);

    EXPECT_TRUE(F::RenamePathToPath(dir / "copy", dir / "moved"));
    EXPECT_FALSE(F::RenamePathToPath(dir / "copy", dir / "moved2"));
    EXPECT_TRUE(F::RemoveFile(dir / "moved"));
    EXPECT_FALSE(F::RemoveFile(dir / "x"));  // not empty
    EXPECT_TRUE(F::RemoveFile(dir / "x/y/z"));
}

TEST(RyxFileHandling, ListingByPattern) {
    lftest::ScratchDir dir;
    std::vector<std::string> paths{"kept"};
    EXPECT_FALSE(F::FetchFileNamesinDirectory(dir.path(), {"*"}, paths));  // empty folder
    EXPECT_FALSE(F::FetchFileNamesinDirectory(dir / "missing", {"*"}, paths));
    EXPECT_EQ(paths, std::vector<std::string>{"kept"});

    for (const char* name : {"a.log", "b.log", "a[1]", "ab", "\xc3\xa9.log"})
        lftest::WriteFile(dir / name, "");
    ASSERT_EQ(mkdir((dir / "sub.log").c_str(), 0700), 0);

    paths.clear();
    EXPECT_TRUE(F::FetchFileNamesinDirectory(dir.path(), {}, paths));
    EXPECT_TRUE(paths.empty());

    EXPECT_TRUE(F::FetchFileNamesinDirectory(dir.path(), {"*"}, paths));
    EXPECT_EQ(paths.size(), 6u);
    for (const std::string& p : paths) EXPECT_EQ(p.rfind(dir.path() + "/", 0), 0u) << p;

    paths.clear();
    EXPECT_TRUE(F::FetchFileNamesinDirectory(dir.path(), {"a[1]", "?.log", "a*"}, paths));
    EXPECT_EQ(paths,
              (std::vector<std::string>{dir / "a[1]", dir / "a.log", dir / "b.log", dir / "\xc3\xa9.log",
                                        dir / "a.log", dir / "a[1]", dir / "ab"}));

    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"abc", "a*c", true},  {"ac", "a*c", true},      {"abcb", "a*c", false},
                 {"abc", "*", true},    {"", "*", true},          {"abc", "a?c", true},
                 {"ac", "a?c", false},  {"a[1]", "a[1]", true},   {"a1", "a[1]", false},
                 {"ABC", "abc", false}, {"aXbXc", "a*b*c", true}, {"abc", "abc*?", false}};
    for (const Case& c : cases)
        EXPECT_EQ(F::MatchesNamePattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
