/*
 * Drives a ViewMediatorUI through a HeadlessShell and checks how close requests, page readiness, a
 * failed load and progress messages pass between the shell, the page and the workflow. Each test
 * builds its own shell and mediator and calls extractAndMapResources before loading. Most then act
 * inside a Play script, while the load failure calls loadUI directly. Count reads what reached the
 * page and Sent what reached the workflow, both over everything recorded so far.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/QVBSException.h"
#include "ui/tests/UiTestKit.h"

using namespace uitest;

namespace {

class ShellEvents : public UiTest {
protected:
    // Nothing resets the page's messages between steps, so the tallies add up: the first
    // confirmation gives 1, the second 2, and an ignored request leaves 2.
    size_t Count(Page& page, const std::string& name) {
        const auto messages = page.messages();
        return std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.first == name; });
    }
    bool Sent(const std::string& name) {
        const auto names = recorder_.names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(ShellEvents, CloseAndQuitRequestsStartTheCancelHandling) {
    // Declared before the mediator, which keeps working with its address, so the shell is
    // destroyed after it.
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        // The close button: the page asks to quit, the window stays, the run goes on.
        shell.requestClose();
        EXPECT_EQ(Count(page, "showQuitConfirmation"), 1u);
        EXPECT_TRUE(shell.running());
        // Answering No takes the confirmation down, so that the next request can bring up a new
        // one.
        page.send("quitConfirmationNoClicked");

        // Ctrl+Q and the Quit item ask the terminate question: not quitting, so the same.
        shell.requestQuit();
        EXPECT_EQ(Count(page, "showQuitConfirmation"), 2u);
        EXPECT_TRUE(shell.running());

        // While the quit confirmation shows the close button is off: a request does nothing.
        ASSERT_FALSE(shell.closeButtonEnabled());
        shell.requestClose();
        EXPECT_EQ(Count(page, "showQuitConfirmation"), 2u);
        page.send("quitConfirmationNoClicked");

        // The separate sign-in window's close request reaches the mediator; the window stays.
        shell.requestType3Close();
        EXPECT_TRUE(shell.running());
        EXPECT_FALSE(Sent("cancelClicked"));
    });
    // The workflow's "quit" answers the terminate question yes: the loop ended.
    EXPECT_FALSE(shell.running());
    EXPECT_TRUE(view.isViewInQuittingState());
    EXPECT_TRUE(has(Log(), "handleOzmType3WindowClose is not built yet"));
}

TEST_F(ShellEvents, WindowShownOnlyAfterThePageIsReady) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    // The last argument is false and the script sends documentReady itself, because the checks
    // before it need a page that has not yet reported ready.
    Play(
        view,
        [&](Page& page) {
            const auto before = shell.calls();
            EXPECT_EQ(std::count(before.begin(), before.end(), "front"), 0);
            EXPECT_FALSE(Sent("UILoaded"));
            page.send("documentReady");
            const auto after = shell.calls();
            EXPECT_EQ(std::count(after.begin(), after.end(), "front"), 1);
            EXPECT_TRUE(Sent("UILoaded"));
        },
        false);
}

TEST_F(ShellEvents, UnloadableDescriptionCancelsTheWorkflowAndThrows) {
    HeadlessShell shell;
    // Must come before loadUI, which is where the failure is expected to surface.
    shell.failLoad();
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    try {
        view.loadUI();
        // Reached only if nothing was thrown. It does not stop the test, so the checks below still
        // run.
        ADD_FAILURE() << "loadUI returned";
    } catch (const QVBSException& e) {
        EXPECT_EQ(e.getCode(), 1);
    }
    // The whole list is compared, so a second message to the workflow would fail the test too.
    EXPECT_EQ(recorder_.names(), std::vector<std::string>{"cancelClicked"});
    EXPECT_FALSE(shell.running());
    EXPECT_TRUE(has(Log(), "Failed to load the user interface description."));
}

TEST_F(ShellEvents, ProgressShowsAndHides) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    // Held by reference, so the script reads the current state after each message.
    const auto& dock = view.getDockProgress();
    EXPECT_EQ(dock.getMaxValue(), 100u);
    Play(view, [&](Page&) {
        EXPECT_FALSE(dock.isVisible());
        view.handleMessage("updateProgress", "<messageData><progress>42</progress></messageData>");
        EXPECT_TRUE(dock.isVisible());
        EXPECT_EQ(dock.getValue(), 42u);
        view.handleMessage("updateProgress", "<messageData><progress>100</progress></messageData>");
        EXPECT_EQ(dock.getValue(), 100u);
        // 0 hides the bar and keeps the value.
        view.handleMessage("updateProgress", "<messageData><progress>0</progress></messageData>");
        EXPECT_FALSE(dock.isVisible());
        EXPECT_EQ(dock.getValue(), 100u);
        // Without the element the last progress stands.
        view.handleMessage("updateProgress", "<messageData><other>7</other></messageData>");
        EXPECT_FALSE(dock.isVisible());
    });
    const std::string log = Log();
    EXPECT_TRUE(has(log, "Progress 42 of 100"));
    EXPECT_TRUE(has(log, "Progress 0 of 100"));
}

}  // namespace
