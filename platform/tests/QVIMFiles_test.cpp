// The install engine's file work as another user's folders meet it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FdIO.h"
#include "platform/OpenAsUser.h"
#include "platform/tools/QVIMFiles.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

TEST(QVIMFiles, EmptyFoldersAreRemovedBelowTheirParentNeverThroughALink) {
    lftest::ScratchDir scratch;
    const std::string made = scratch / "a/b";
    fs::create_directories(made);
    fs::create_directories(scratch / "elsewhere/b");
    // The parent is listed before its child, the order in which folders get made. "a" is empty
    // only once "a/b" has gone, so the removal has to work from the deepest folder upwards.
    qvim::RemoveEmptyFolders({scratch / "a", made});
    EXPECT_FALSE(fs::exists(scratch / "a"));

    // The parent swapped for a link: the folder behind it stays.
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "a");
    // The path now leads through the link to an empty folder, which a plain rmdir would remove.
    qvim::RemoveEmptyFolders({made});
    EXPECT_TRUE(fs::exists(scratch / "elsewhere/b"));
}

TEST(QVIMFiles, AFolderOfAnotherUserIsUsedOnlyAsThatUserMay) {
    lftest::ScopedUser user;
    if (!user.made()) GTEST_SKIP() << "needs root and a second user";
    platform::UserIdentity who;
    ASSERT_TRUE(platform::LookUpUser(user.uid(), who));
    lftest::ScratchDir scratch;
    // Lets the second user pass through the scratch folder; otherwise every case would fail here
    // and not for its own reason.
    chmod(scratch.path().c_str(), 0755);
    const std::string own = scratch / "own";
    fs::create_directories(own);
    chown(own.c_str(), user.uid(), user.gid());
    fs::create_directories(scratch / "closed/inner");
    // The inner folder belongs to the user, so the only obstacle is its parent, which root alone
    // may enter.
    chmod((scratch / "closed").c_str(), 0700);
    chown((scratch / "closed/inner").c_str(), user.uid(), user.gid());
    // Points at a folder the user may write to, so permissions cannot explain the refusal: the
    // link itself must be the cause.
    fs::create_directory_symlink(own, scratch / "link");

    const struct {
        std::string path;
        int error;
    } refused[] = {
        {scratch / "closed/inner/new", EACCES},  // cannot be entered
        {scratch.path() + "/new", EACCES},        // root's, not writable by the user
        {scratch / "link/new", ENOTDIR},         // a link on the way
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> created;
        qvim::FileError why;
        EXPECT_EQ(qvim::OpenOrMakeFolderAsUser(c.path, who, created, why), -1);
        EXPECT_EQ(why.error, c.error);
        EXPECT_TRUE(created.empty());
    }
    EXPECT_FALSE(fs::exists(scratch / "closed/inner/new"));
    // This is where "link/new" would have ended up had the link been followed.
    EXPECT_FALSE(fs::exists(own + "/new"));

    // The missing rest is made and handed to the user.
    std::vector<std::string> created;
    qvim::FileError why;
    platform::OwnedFd folder(qvim::OpenOrMakeFolderAsUser(own + "/x/y", who, created, why));
    ASSERT_GE(folder.get(), 0) << why.path;
    // Just the folders this call made, parent first; "own" was there before and is not listed.
    EXPECT_EQ(created, (std::vector<std::string>{own + "/x", own + "/x/y"}));
    struct stat st;
    ASSERT_EQ(stat((own + "/x/y").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid());
    EXPECT_EQ(st.st_gid, user.gid());

    // A copy there replaces nothing another owner holds and hands over what it makes.
    const std::string payload = scratch / "payload";
    lftest::WriteFile(payload + "/keep.txt", "payload");
    lftest::WriteFile(payload + "/new.txt", "payload");
    // Written by the root test process, so the user's folder now holds a file the user does not
    // own.
    lftest::WriteFile(own + "/x/y/keep.txt", "root's");
    platform::OwnedFd source(qvim::OpenFolder(payload, why));
    std::vector<qvim::Entry> entries;
    ASSERT_TRUE(qvim::ListTree(source.get(), entries, why));
    qvim::CopyRules rules;
    rules.handOver = true;
    rules.uid = user.uid();
    rules.gid = user.gid();
    // Asked about a file already at the target. For keep.txt the owner is root and not the user,
    // so the answer is no and the copy stops with EPERM, naming the path relative to the tree.
    rules.mayReplace = [&](const std::string&, const struct stat& existing) { return existing.st_uid == user.uid(); };
    qvim::Made made;
    std::atomic<bool> never{false};
    EXPECT_FALSE(qvim::CopyTree(source.get(), folder.get(), entries, made, nullptr, never, 0, why, &rules));
    EXPECT_EQ(why.error, EPERM);
    EXPECT_EQ(why.path, "keep.txt");
    EXPECT_EQ(lftest::ReadFile(own + "/x/y/keep.txt"), "root's");
    // With the obstacle gone the same entries go through. Should the first attempt have left
    // new.txt behind, it would be the user's already and mayReplace would allow it.
    fs::remove(own + "/x/y/keep.txt");
    made.clear();
    ASSERT_TRUE(qvim::CopyTree(source.get(), folder.get(), entries, made, nullptr, never, 0, why, &rules));
    for (const char* name : {"/keep.txt", "/new.txt"}) {
        // lstat looks at the entry itself, so a link to one of the user's files could not pass for
        // a copy.
        ASSERT_EQ(lstat((own + "/x/y" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user.uid()) << name;
    }
}

}  // namespace
