#include "platform/FileModes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

// As root the mask always covers group and other writes; a stricter
// inherited mask stays as it was. Not root: nothing changes.
TEST(FileModes, RootMasksGroupAndOtherWrites) {
    const mode_t saved = currentUmask();
    struct Case {
        mode_t inherited, asRoot;
    } cases[] = {{0, 022}, {002, 022}, {077, 077}, {027, 027}};
    for (const auto& c : cases) {
        umask(c.inherited);
        platform::MaskGroupAndOtherWritesAsRoot();
        EXPECT_EQ(currentUmask(), geteuid() == 0 ? c.asRoot : c.inherited) << std::oct << c.inherited;
    }
    umask(saved);
}

// Reading the mask and making FIFOs never open the mask for a moment: a
// folder another thread makes meanwhile keeps the mask's bits off.
TEST(FileModes, MaskIsReadAndFifosMadeWithoutOpeningIt) {
    const mode_t saved = umask(022);
    EXPECT_EQ(platform::CurrentUmask(), 022u);
    char base[] = "/tmp/lf-filemodes-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string dir = base;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        const std::string fifo = dir + "/fifo";
        while (!stop) {
            platform::CurrentUmask();
            if (platform::MakeFifoWithMode(fifo.c_str(), 0600) == 0) {
                struct stat st;
                if (stat(fifo.c_str(), &st) == 0) {
                    EXPECT_EQ(st.st_mode & 07777, 0600u);
                }
                unlink(fifo.c_str());
            }
        }
    });
    int open = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string folder = dir + "/d" + std::to_string(i);
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        if (st.st_mode & 022) ++open;
        rmdir(folder.c_str());
    }
    stop = true;
    churn.join();
    EXPECT_EQ(open, 0);
    rmdir(base);
    umask(saved);
}
