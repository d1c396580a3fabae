#include "testing/services/TestCertificates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/support/ScratchDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The key is owner-only under a permissive umask, also where an earlier
// run left a readable one; a link in its place is not written through.
TEST(TestCertificates, TheKeyIsOwnerOnlyWhateverTheUmask) {
    lftest::ScratchDir dir;
    struct Umask {
        mode_t previous = ::umask(022);
        ~Umask() { ::umask(previous); }
    } umask022;
    {
        lftest::TestCertificates certs{dir.path()};
        EXPECT_EQ(ModeOf(certs.serverKey), 0600u);
        ASSERT_EQ(::chmod(certs.serverKey.c_str(), 0644), 0);
        lftest::TestCertificates again{dir.path()};
        EXPECT_EQ(ModeOf(again.serverKey), 0600u);
        EXPECT_NE(lftest::ReadFile(again.serverKey).find("PRIVATE KEY"), std::string::npos);
    }
    lftest::ScratchDir linked;
    const std::string elsewhere = linked.path() + "/elsewhere";
    lftest::WriteFile(elsewhere, "kept");
    std::filesystem::create_symlink(elsewhere, linked.path() + "/server-key.pem");
    EXPECT_ANY_THROW(lftest::TestCertificates{linked.path()});
    EXPECT_EQ(lftest::ReadFile(elsewhere), "kept");
}

}  // namespace
