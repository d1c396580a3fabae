/*
 * Runs an HtmlView facade against a recording page that needs no display, with the loop on the
 * test's own thread and the test body on a worker. Facade calls go from the worker to that loop
 * and on to a HeadlessHtmlView, which the test finds by a part of its address and inspects. The
 * other way, the page's reports pass through the callbacks of a Reports record and become lines.
 * Those lines are compared after WithLoop has returned, when the worker is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/tests/HtmlViewReports.h"
#include "ui/tests/UiTestKit.h"

using namespace uitest;
using namespace AMBRELUtils::UIUtils;

namespace {

class HtmlViewHost : public UiTest {
protected:
    // Runs the loop on this thread while body runs on a worker; ends the loop after it.
    void WithLoop(const std::function<void()>& body) {
        HeadlessShell shell;
        std::thread worker([&] {
            while (!shell.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // An ASSERT that fails in body returns from body alone, so quit() is still reached and
            // the loop ends.
            body();
            shell.quit();
        });
        shell.run([] {});
        // The worker uses shell and body by reference, so it has to end before they go.
        worker.join();
    }
};

HtmlViewInitData Record(Reports& reports, const std::string& url) { return reports.record(url); }

// With no view created, each call answers false, except that deleting nothing counts as success.
TEST_F(HtmlViewHost, EmptyFacadeDoesNothing) {
    HtmlView view;
    std::string out;
    EXPECT_FALSE(view.setUrl("/x"));
    EXPECT_FALSE(view.sendMessageToView("a", "b"));
    EXPECT_FALSE(view.showView());
    EXPECT_FALSE(view.hideView());
    EXPECT_FALSE(view.setAuthProxy("u", "p"));
    EXPECT_FALSE(view.executeScript("1", 0, out));
    EXPECT_FALSE(view.takeSnapshot(out));
    EXPECT_TRUE(view.deleteHtmlView());
}

TEST_F(HtmlViewHost, CallsFromWorkersRunOnTheLoopInOrder) {
    Reports reports;
    HtmlView view;
    HeadlessHtmlView* page = nullptr;
    WithLoop([&] {
        ASSERT_TRUE(view.createHtmlView(Record(reports, "/tmp/host-" + std::to_string(getpid()) + "/main.html")));
        page = HeadlessHtmlView::find("/host-" + std::to_string(getpid()) + "/main.html");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->url(), "/tmp/host-" + std::to_string(getpid()) + "/main.html");
        EXPECT_TRUE(view.hideView());
        EXPECT_FALSE(page->visible());
        EXPECT_TRUE(view.showView());
        EXPECT_TRUE(page->visible());
        // The flush lets the loop catch up before the page's record is read; the numbers 0 to 999
        // then show that no message was lost or overtaken.
        for (int i = 0; i < 1000; ++i) view.sendMessageToView("m", std::to_string(i));
        Page::flush();
        const auto messages = page->messages();
        ASSERT_EQ(messages.size(), 1000u);
        for (int i = 0; i < 1000; ++i) EXPECT_EQ(messages[i].second, std::to_string(i));
        EXPECT_EQ(page->calls().back().a, "messageFromNative");

        // Inside a page callback on the main thread, waiting calls run inline.
        std::atomic<bool> ran{false};
        // The main thread is busy with this lambda, so a hideView() that queued itself and waited
        // would never return. ran turns true only if the page was already hidden when the call
        // came back.
        MainThread::runSync([&] {
            EXPECT_TRUE(view.hideView());
            ran = !page->visible();
        });
        EXPECT_TRUE(ran.load());
        page->answerScript("document.title", "Main");
        std::string result;
        EXPECT_TRUE(view.executeScript("document.title", 2, result));
        EXPECT_EQ(result, "Main");
        EXPECT_EQ(page->calls().back().b, "2");
        // No answer was set for this script, so the call fails.
        EXPECT_FALSE(view.executeScript("unknown()", 0, result));
        // Without a display there is nothing to picture.
        EXPECT_FALSE(view.takeSnapshot(result));
        EXPECT_TRUE(view.deleteHtmlView());
        EXPECT_FALSE(view.showView());
    });
}

TEST_F(HtmlViewHost, PageCallsAndLoadReports) {
    Reports reports;
    HtmlView view;
    WithLoop([&] {
        ASSERT_TRUE(view.createHtmlView(Record(reports, "/tmp/reports-" + std::to_string(getpid()) + ".html")));
        HeadlessHtmlView* page = HeadlessHtmlView::find("/reports-" + std::to_string(getpid()) + ".html");
        ASSERT_NE(page, nullptr);
        const std::string p = "http://h/page", r = "http://h/img.png";
        MainThread::runSync([&] {
            page->messageFromHtml("hello", "{}");
            // One argument instead of two: no line is expected for it.
            page->callPage("messageFromHtml", {{true, "only"}});
            // The percent signs must reach the log unchanged and not be read as a format.
            page->callPage("logWarn", {{true, "100% %s %n"}});
            page->callPage("somethingElse", {{true, "x"}});
            page->reportLoadComplete(p);
            page->reportHttpStatus(p, p, 400);   // not reported
            page->reportHttpStatus(p, p, 401);   // the page itself
            page->reportHttpStatus(p, r, 404);   // one of its images
            page->reportHttpStatus("", r, 500);  // no page address: an error
            page->reportResourceError(p, p, -999);   // a cancelled page load: a warning
            page->reportResourceError(p, p, -1004);  // cannot connect
            page->reportResourceError("", r, -1);    // only the failing address
            page->reportResourceError(p, "", -1);    // no failing address: nothing
        });
    });
    // Thirteen page calls give eight lines. A failing address equal to the page's makes an error
    // (401), another one beside a known page a warning (404); the cancelled load, -999, is a
    // warning although it is the page itself.
    const std::vector<std::string> expected = {
        "message hello {}",
        "complete http://h/page",
        "error 2 http://h/page 401",
        "warning 2 http://h/page http://h/img.png 404",
        "error 2 http://h/img.png 500",
        "warning 2 http://h/page http://h/page -999",
        "error 1 http://h/page -1004",
        "error 2 http://h/img.png -1",
    };
    EXPECT_EQ(reports.lines, expected);
    EXPECT_TRUE(has(Log(), "| JS |  |  | " + std::to_string(getpid()) + " | 0 | 100% %s %n"));
}

}  // namespace
