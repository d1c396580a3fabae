/*
 * Runs the step interpreter against a fake page and checks what it reports. Each test builds a
 * scratch directory, a FakeView and a StepScript over both, runs some lines, and reads back the
 * result.txt that the interpreter leaves in the directory. The fake records the scripts, keys and
 * log lines it receives, so a test can also check what was sent to the page and not just the
 * verdict.
 */
#include "testing/viewtester/StepScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/support/ScratchDir.h"

namespace {

// A page of one screen and a few controls, answering the scripts the
// interpreter sends by what they ask for.
class FakeView : public lftest::ViewDriver {
public:
    std::string screen = "showInstallOptionScreen";
    // When false, scripts that look a control up are told it is missing.
    bool hasControls = true;
    std::vector<std::string> scripts, logs, keys;
    std::string focused = "opt-continue";
    int shots = 0;

    bool runScript(const std::string& script, std::string& result) override {
        scripts.push_back(script);
        // The markers are tested from narrow to broad. A script that contains both the textContent
        // return and getElementById must get the text, so the plain getElementById branch comes
        // last.
        if (script.find("document.activeElement") != std::string::npos) {
            result = focused;
        } else if (script.find("dataset.screen") != std::string::npos && script.find("getElementById") == std::string::npos) {
            result = screen;
        } else if (script.find("innerWidth") != std::string::npos) {
            result = "800x600";
        } else if (script.find("return e.textContent;") != std::string::npos) {
            result = hasControls ? text : "\x01missing";
        } else if (script.find("getElementById") != std::string::npos) {
            // With the control missing, a script that clicks or dispatches an event gets the bare
            // word, and other lookups get it behind a \x01 byte. With the control present, a
            // script mentioning tagName gets /tmp, the value the expect-value steps wait for.
            result = !hasControls ? (script.find("click()") != std::string::npos ||
                                             script.find("dispatchEvent") != std::string::npos
                                         ? "missing"
                                         : "\x01missing")
                     : script.find("tagName") != std::string::npos ? "/tmp" : "done";
        }
        return true;
    }
    bool snapshot(const std::string&) override { return ++shots > 0; }
    bool chooseFolder(const std::string&, int, std::string&) override { return true; }
    bool closeWindow(std::string&) override { return true; }
    bool pressKey(const std::string& name, std::string& why) override {
        // Refused before it is recorded, so keys holds just the keys pressed ahead of it.
        if (name == "NoSuchKey") {
            why = "no key named " + name;
            return false;
        }
        keys.push_back(name);
        return true;
    }
    void log(const std::string& line) override { logs.push_back(line); }
    bool windowTitle(std::string& out) override {
        out = title;
        return true;
    }
    bool endWebProcesses(std::string&) override { return ++ended > 0; }

    // The two blanks in the middle matter: a step that folded blanks together would no longer
    // match this text.
    std::string text = "Lumen & Co  is ready.";
    std::string title = "Lumen & Co Installer";
    int ended = 0;
};

// A result file that was not written reads as empty text, which matches neither PASS nor FAIL.
std::string readResult(const lftest::ScratchDir& dir) {
    std::ifstream in(dir / "result.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One passing script with a comment, a blank line and many step kinds. The scratch directory
// itself serves as the existing path for expect-file.
TEST(StepScript, AFinishedScriptPassesAndLogsTheScreenOfEachShot) {
    lftest::ScratchDir dir;
    FakeView view;
    lftest::StepScript steps(view, dir.path(), 1);
    EXPECT_TRUE(steps.run({"# a comment", "", "expect showInstallOptionScreen 2", "value opt-language de_DE",
                           "expect-value opt-location /tmp 2", "click opt-continue", "choose-folder /tmp",
                           "close-window", "shot final", "expect-file " + dir.path()}));
    EXPECT_EQ(readResult(dir), "PASS\n");
    EXPECT_EQ(view.shots, 1);
    bool logged = false;
    for (const auto& l : view.logs) logged |= l == "shot final screen=showInstallOptionScreen size=800x600";
    EXPECT_TRUE(logged);
}

TEST(StepScript, EveryBadLineFailsWithThatLineAndStopsTheScript) {
    const struct {
        std::vector<std::string> lines;
        bool controls;
        const char* failed;
    } cases[] = {
        {{"expect showInstallOptionScreen 1", "expect noSuchScreen 1", "click x"}, true, "FAIL 2: expect noSuchScreen 1"},
        {{"jump somewhere"}, true, "FAIL 1: jump somewhere"},
        {{"expect showInstallOptionScreen soon"}, true, "FAIL 1: expect showInstallOptionScreen soon"},
        {{"click"}, true, "FAIL 1: click"},
        {{"shot ../outside"}, true, "FAIL 1: shot ../outside"},
        {{"click opt-continue"}, false, "FAIL 1: click opt-continue (no control opt-continue)"},
        {{"value opt-language de_DE"}, false, "FAIL 1: value opt-language de_DE (no control opt-language)"},
        {{"expect-value opt-location /tmp 1"}, false, "FAIL 1: expect-value opt-location /tmp 1"},
        {{"expect-file /nonexistent/file 1"}, true, "FAIL 1: expect-file /nonexistent/file 1"},
    };
    for (const auto& c : cases) {
        lftest::ScratchDir dir;
        FakeView view;
        view.hasControls = c.controls;
        lftest::StepScript steps(view, dir.path(), 1);
        EXPECT_FALSE(steps.run(c.lines)) << c.failed;
        const std::string result = readResult(dir);
        // rfind with position 0 matches at the start alone, so a reason may follow the expected
        // text.
        EXPECT_EQ(result.rfind(c.failed, 0), 0u) << result;
        EXPECT_EQ(result.find("PASS"), std::string::npos);
    }
}

// In the second case Tab is pressed, NoSuchKey is refused and Return is never reached, so one key
// is recorded.
TEST(StepScript, KeysArePressedInOrderAndTheFocusIsAwaited) {
    const struct {
        std::vector<std::string> lines;
        std::vector<std::string> keys;
        const char* result;
    } cases[] = {
        {{"key Tab Tab ISO_Left_Tab", "key Escape", "expect-focus opt-continue 1"},
         {"Tab", "Tab", "ISO_Left_Tab", "Escape"}, "PASS"},
        {{"key Tab NoSuchKey Return"}, {"Tab"}, "FAIL 1: key Tab NoSuchKey Return (no key named NoSuchKey)"},
        {{"key"}, {}, "FAIL 1: key (unknown step or wrong arguments)"},
        {{"expect-focus opt-cancel 1"}, {}, "FAIL 1: expect-focus opt-cancel 1 (focus on opt-cancel not seen in 1 s; last 'opt-continue')"},
    };
    for (const auto& c : cases) {
        lftest::ScratchDir dir;
        FakeView view;
        lftest::StepScript steps(view, dir.path(), 1);
        EXPECT_EQ(steps.run(c.lines), std::string(c.result) == "PASS");
        // The whole file is compared here, so the reason in brackets is checked too.
        EXPECT_EQ(readResult(dir), std::string(c.result) + "\n");
        EXPECT_EQ(view.keys, c.keys);
    }
}

// The texts run to the line's end, inner blanks and all.
TEST(StepScript, TextAndTitleStepsReadToTheLineEnd) {
    lftest::ScratchDir dir;
    FakeView view;
    lftest::StepScript steps(view, dir.path(), 1);
    // The first line ends in two blanks that the page's text lacks and still passes: trailing
    // blanks are dropped while inner ones count.
    EXPECT_TRUE(steps.run({"expect-text done-text 2 Lumen & Co  is ready.  ", "expect-title 2 Lumen & Co Installer",
                           "end-web-process"}));
    EXPECT_EQ(readResult(dir), "PASS\n");
    EXPECT_EQ(view.ended, 1);
    // Besides the short blank, these cover a count that is no number, a missing control, a title
    // matched in part, a title step without its count, and an argument too many.
    const struct {
        const char* line;
        bool controls;
    } failing[] = {
        {"expect-text done-text 1 Lumen & Co is ready.", true},  // one blank short
        {"expect-text done-text soon Lumen", true},
        {"expect-text done-text 1 Lumen & Co  is ready.", false},
        {"expect-title 1 Lumen", true},
        {"expect-title Lumen & Co Installer", true},
        {"end-web-process now", true},
    };
    for (const auto& c : failing) {
        // The view is new for each case but the directory is shared, so each run must replace the
        // result of the one before.
        FakeView other;
        other.hasControls = c.controls;
        lftest::StepScript failingSteps(other, dir.path(), 1);
        EXPECT_FALSE(failingSteps.run({c.line})) << c.line;
        EXPECT_EQ(readResult(dir).rfind(std::string("FAIL 1: ") + c.line, 0), 0u) << readResult(dir);
    }
}

TEST(StepScript, AScriptThatCannotBeReadNeverPasses) {
    lftest::ScratchDir dir;
    FakeView view;
    lftest::StepScript steps(view, dir.path(), 1);
    EXPECT_FALSE(steps.runFile(dir / "missing.txt"));
    EXPECT_EQ(readResult(dir).rfind("FAIL 0: cannot read the script", 0), 0u);
    EXPECT_TRUE(view.scripts.empty());
}

// The first blank splits control name from value. The quote and backslash in the name must arrive
// escaped, and the value must stay inside its string literal.
TEST(StepScript, TextsReachThePageAsScriptStringsNotAsCode) {
    lftest::ScratchDir dir;
    FakeView view;
    lftest::StepScript steps(view, dir.path(), 1);
    EXPECT_TRUE(steps.run({"value a\"b\\c x');alert(1);//"}));
    // Stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(view.scripts.empty());
    EXPECT_NE(view.scripts.back().find("getElementById(\"a\\\"b\\\\c\")"), std::string::npos) << view.scripts.back();
    EXPECT_NE(view.scripts.back().find("e.value=\"x');alert(1);//\""), std::string::npos) << view.scripts.back();
}

}  // namespace
