// Every mode's graph as the dump tool prints it, against the tables
// transcribed by hand into tests/data/graphs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& arguments) {
    std::string command = std::string(WF_GRAPH_DUMP) + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\n(exit status " + std::to_string(status) + ")";
    return out;
}

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LF_SOURCE_DIR) + "/workflow/tests/data/graphs/" + name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(WorkflowGraph, EveryModeBuildsTheGraphOfItsTables) {
    struct Case {
        const char* fixture;
        const char* arguments;
    } cases[] = {
        {"mode0-skiplaunch0-skiporvel0", "--mode 0 --skip-launch 0 --skip-orvel-launch 0"},
        {"mode0-skiplaunch0-skiporvel1", "--mode 0 --skip-launch 0 --skip-orvel-launch 1"},
        {"mode0-skiplaunch1-skiporvel0", "--mode 0 --skip-launch 1 --skip-orvel-launch 0"},
        {"mode0-skiplaunch1-skiporvel1", "--mode 0 --skip-launch 1 --skip-orvel-launch 1"},
        {"mode5-skiplaunch0-skiporvel0", "--mode 5 --skip-launch 0 --skip-orvel-launch 0"},
        {"mode5-skiplaunch0-skiporvel1", "--mode 5 --skip-launch 0 --skip-orvel-launch 1"},
        {"mode5-skiplaunch1-skiporvel0", "--mode 5 --skip-launch 1 --skip-orvel-launch 0"},
        {"mode5-skiplaunch1-skiporvel1", "--mode 5 --skip-launch 1 --skip-orvel-launch 1"},
        {"mode4-launchdetail0-skiporvel0", "--mode 4 --launch-detail 0 --skip-orvel-launch 0"},
        {"mode4-launchdetail0-skiporvel1", "--mode 4 --launch-detail 0 --skip-orvel-launch 1"},
        {"mode4-launchdetail1-skiporvel0", "--mode 4 --launch-detail 1 --skip-orvel-launch 0"},
        {"mode4-launchdetail1-skiporvel1", "--mode 4 --launch-detail 1 --skip-orvel-launch 1"},
        {"mode7-launchdetail0-skiporvel0", "--mode 7 --launch-detail 0 --skip-orvel-launch 0"},
        {"mode7-launchdetail0-skiporvel1", "--mode 7 --launch-detail 0 --skip-orvel-launch 1"},
        {"mode7-launchdetail1-skiporvel0", "--mode 7 --launch-detail 1 --skip-orvel-launch 0"},
        {"mode7-launchdetail1-skiporvel1", "--mode 7 --launch-detail 1 --skip-orvel-launch 1"},
        {"mode2-skipupdateinfo0-skiporvel0", "--mode 2 --skip-update-info 0 --skip-orvel-launch 0"},
        {"mode2-skipupdateinfo0-skiporvel1", "--mode 2 --skip-update-info 0 --skip-orvel-launch 1"},
        {"mode2-skipupdateinfo1-skiporvel0", "--mode 2 --skip-update-info 1 --skip-orvel-launch 0"},
        {"mode2-skipupdateinfo1-skiporvel1", "--mode 2 --skip-update-info 1 --skip-orvel-launch 1"},
        {"mode1", "--mode 1"},
        {"mode6", "--mode 6"},
        {"mode3", "--mode 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string dump = run(c.arguments);
        EXPECT_EQ(dump, fixture(c.fixture));
        // The other-installer alert only waits for the user: no row leaves it.
        EXPECT_EQ(dump.find("\n10 "), std::string::npos);
    }
}

TEST(WorkflowGraph, SwitchesOtherThanTheModesOwnLeaveTheGraphAlone) {
    // The install graph reads neither the update switch nor the launch detail.
    EXPECT_EQ(run("--mode 0 --skip-update-info 1 --launch-detail 1"), fixture("mode0-skiplaunch0-skiporvel0"));
    EXPECT_EQ(run("--mode 6 --skip-launch 1 --skip-orvel-launch 1"), fixture("mode6"));
}
