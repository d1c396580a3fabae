/*
 * Checks how the folder chooser is opened, what it makes of the answer and what the page then
 * hears. The fixture puts a scripted dialog in place of the real one: a test fills in answer_,
 * calls the chooser, and reads back what the dialog was asked. FromWorker calls from a second
 * thread while the test's own thread runs the main loop, which shows that the dialog is brought to
 * the main thread.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "installed/tests/DaxTestSupport.h"
#include "ui/MainThread.h"
#include "ui/chooser/FolderChooser.h"
#include "ui/tests/UiTestKit.h"
#include "utils/CiJson.h"

using namespace uitest;
using namespace AMBRELUtils::UIUtils;

namespace {

// What the chooser was asked and what it answers.
struct Answer {
    bool accept = false;
    std::string chosen;
    // Filled by the run.
    std::string title;
    // The folder the dialog was opened at, which can differ from the one the caller passed.
    std::string start;
    bool onMainThread = false;
    // Counted, so that a test can tell one opening from none or from several.
    int runs = 0;
};

class ChooserAnswers : public UiTest {
protected:
    ChooserAnswers() {
        // The lambda captures this, so the destructor has to take it out again before the fixture
        // is gone.
        setFolderDialog([this](const std::string& title, const std::string& start,
                               const std::function<bool(const std::string&)>& filter, std::string& chosen) {
            answer_.title = title;
            answer_.start = start;
            answer_.onMainThread = MainThread::isMainThread();
            ++answer_.runs;
            // "none" is not created by the fixture, so this checks that the chooser's filter turns
            // down a missing folder.
            EXPECT_FALSE(filter(root_ / "none"));
            // A cancelled dialog leaves chosen untouched; it is written only on acceptance.
            if (answer_.accept) chosen = answer_.chosen;
            return answer_.accept;
        });
        daxtest::MakeDirs(root_ / "Applications");
        mkdir(fresh_.c_str(), 0755);
    }
    ~ChooserAnswers() override { setFolderDialog(nullptr); }

    // getSelectedFolder from a worker while this thread runs the main loop.
    bool FromWorker(std::string& path, std::string& number) {
        // The loop must run on this thread because the dialog is performed here while the worker
        // waits for it. The worker ends the loop once it has its result.
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        bool result = false;
        std::thread worker([&] {
            result = getSelectedFolder(path, number, "Pick", nullptr);
            g_main_loop_quit(loop);
        });
        g_main_loop_run(loop);
        // The join comes before result, path and number are read, so the worker's writes to them
        // are complete.
        worker.join();
        g_main_loop_unref(loop);
        return result;
    }

    daxtest::ScratchRoot root_;
    // Uses root_, so it has to be declared after it: members are initialized in the order of their
    // declaration.
    std::string fresh_ = root_ / "fresh";
    Answer answer_;
};

TEST_F(ChooserAnswers, RunsOnTheMainThreadAndReportsTheChoice) {
    // Cancelling counts as success and keeps the path: starting from fresh_ it gives true, fresh_
    // and "0". A refusal gives false but still hands the chosen folder back in path, as with "/",
    // which comes with number "1", and the missing folder, which comes with "7".
    struct Case {
        const char* name;
        std::string start;
        bool accept;
        std::string chosen;
        bool result;
        std::string path;
        const char* number;
        std::string openedAt;
    } cases[] = {
        {"a fresh folder accepted", root_.root(), true, fresh_, true, fresh_, "0", root_.root()},
        {"cancelled", fresh_, false, "", true, fresh_, "0", fresh_},
        {"a missing start folder opens the applications folder", root_ / "gone", false, "", true, root_ / "gone",
         "0", root_ / "Applications"},
        {"the root refused", fresh_, true, "/", false, "/", "1", fresh_},
        {"a missing folder refused", fresh_, true, root_ / "gone", false, root_ / "gone", "7", fresh_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a new Answer also sets runs back to 0, so the count of 1 below is for this
        // case alone.
        answer_ = Answer();
        answer_.accept = c.accept;
        answer_.chosen = c.chosen;
        // The start value of number matches no expected one, so a call that leaves it unwritten
        // fails.
        std::string path = c.start, number = "untouched";
        EXPECT_EQ(FromWorker(path, number), c.result);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(answer_.runs, 1);
        EXPECT_TRUE(answer_.onMainThread);
        EXPECT_EQ(answer_.title, "Pick");
        EXPECT_EQ(selectString(), "Pick");
        EXPECT_EQ(answer_.start, c.openedAt);
    }
}

TEST_F(ChooserAnswers, StartFolderFallsBackToTheHomeFolder) {
    // A root below a plain file: no applications folder can be there.
    lftest::WriteFile(home_ / "plain", "");
    lftest::ScopedEnv bareRoot("TRV_ROOT", home_ / "plain");
    EXPECT_EQ(chooserStartFolder(home_ / "gone"), home_.path());
    EXPECT_EQ(chooserStartFolder(""), home_.path());
}

TEST_F(ChooserAnswers, DisplayPathIsPrecomposed) {
    // The name ends in a plain e followed by the combining acute accent (bytes CC 81). The install
    // path has to keep these bytes as they are on the disk, while the display path carries the
    // single character é (bytes C3 A9).
    const std::string decomposed = root_ / "Cafe\xCC\x81";
    mkdir(decomposed.c_str(), 0755);
    answer_.accept = true;
    answer_.chosen = decomposed;
    BrowseObject browse;
    browse.browseCall(root_.root());
    EXPECT_TRUE(browse.succeeded());
    EXPECT_EQ(browse.outInstallPath(), decomposed);
    EXPECT_EQ(browse.outDisplayPath(), root_ / "Caf\xC3\xA9");
    EXPECT_EQ(browse.outErrNumStr(), "0");
}

// The page's two ways into the chooser: a refused folder is a warning and
// the page keeps its path; a good one is taken.
TEST_F(ChooserAnswers, ThePageHearsOfTheChoice) {
    struct Case {
        const char* name;
        const char* message;
        std::string chosen;
        std::vector<std::string> expected;  // the page's messages in order
        // For the root refused from the options this is the folder the page sent, not "/". It is
        // empty where no pathSelectedInFileBrowser is expected.
        std::string selectedPath;
    } cases[] = {
        {"root from the options", "loadFileBrowser", "/", {"showWarningAlert", "pathSelectedInFileBrowser"},
         root_.root()},
        {"good folder from the options", "loadFileBrowser", fresh_, {"pathSelectedInFileBrowser"}, fresh_},
        {"root from the path alert", "locationChangeClicked", "/", {"showWarningAlert"}, ""},
        {"good folder from the path alert", "locationChangeClicked", fresh_, {"showErrorAlertForPath"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_ = Answer();
        answer_.accept = true;
        answer_.chosen = c.chosen;
        // Declared before the mediator that points to it, so it is destroyed after it.
        HeadlessShell shell;
        ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
        view.extractAndMapResources();
        Play(view, [&](Page& page) {
            // Marks where this case's messages begin; those the page received earlier are not
            // compared.
            const size_t before = page.messages().size();
            // The two messages carry the start folder under different keys.
            const std::string key = std::string(c.message) == "loadFileBrowser" ? "defaultPath" : "installLocation";
            page.send(c.message, "{\"" + key + "\":\"" + root_.root() + "\"}");
            const auto messages = page.messages();
            std::vector<std::string> names;
            for (size_t i = before; i < messages.size(); ++i) names.push_back(messages[i].first);
            EXPECT_EQ(names, c.expected);
            if (c.chosen == "/") {
                EXPECT_EQ(page.last("showWarningAlert"),
                          "{\"errorTitle\":\"ProductInstallationTitleInvalidPath\","
                          "\"errorType\":\"InstallLocationRootPathErr\"}\n");
            }
            if (!c.selectedPath.empty()) {
                EXPECT_EQ(page.last("pathSelectedInFileBrowser"), "{\"selectedPath\":\"" + c.selectedPath + "\"}\n");
            }
            // From the path alert, a good folder is stored in the saved path error, whose alert is
            // then shown again.
            if (std::string(c.message) == "locationChangeClicked" && c.chosen != "/") {
                EXPECT_EQ(view.getViewPathErrorState().installLocation, c.chosen);
            }
        });
        EXPECT_EQ(answer_.title, "Pick");
    }
}

}  // namespace
