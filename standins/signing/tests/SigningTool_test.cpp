#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "testing/support/ScratchDir.h"

namespace {

int RunSign(const std::string& args) {
    const std::string cmd = std::string(LF_BINARY_DIR) + "/standins/trv-sign " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
}

}  // namespace

TEST(SigningTool, RefusesMissingKeysAndFiles) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "f", "x");
    EXPECT_NE(RunSign("member-guid " + dir / "f"), 0);
    EXPECT_NE(RunSign("member-guid --key " + dir / "nokey " + dir / "f"), 0);
    EXPECT_NE(RunSign("member-guid --key " + std::string(LF_BINARY_DIR) + "/keys/metadata.key " + dir / "missing"), 0);
    // AppInfo.json is written by trv-appinfo only, from the installer's own list.
    EXPECT_NE(RunSign("appinfo --key " + std::string(LF_BINARY_DIR) + "/keys/metadata.key --bundle " + dir.path() +
                      " --out " + dir / "AppInfo.json products/Driver.xml"),
              0);
    EXPECT_NE(RunSign("frobnicate --key " + std::string(LF_BINARY_DIR) + "/keys/metadata.key"), 0);
}
