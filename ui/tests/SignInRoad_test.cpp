/*
 * Plays the sign-in road on headless views: a test reports addresses and errors as a page would,
 * then checks which view shows, what the workflow receives and what is logged. The fixture
 * installs a factory that notes each RecordView made, so tests can reach the mediator's views by
 * index. Run loads the mediator, finds the sign-in view and hands both to a script. The recorder
 * lasts for the whole test, so a step has to clear or consume earlier messages before it expects
 * exactly one. The last test calls OzmUrlRouter directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/DeploymentSettings.h"
#include "core/MessageData.h"
#include "ui/OzmUrlRouter.h"
#include "ui/tests/UiTestKit.h"

using namespace uitest;

namespace {

const std::string kOrigin = "https://installer.test/o/";

// A headless view that keeps its creation record; every view made, in order
// (the main page, the sign-in view, then one per separate window).
class RecordView : public HeadlessHtmlView {
public:
    // Stores the record before the base class creates the view, so init() is already filled for
    // whatever creation sets off. The lock ends before the base call, because the mutex is not
    // recursive and an init() call from inside creation would otherwise block.
    bool create(const AMBRELUtils::UIUtils::HtmlViewInitData& data, AMBRELUtils::UIUtils::HtmlViewEvents* events) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            init_ = data;
        }
        return HeadlessHtmlView::create(data, events);
    }
    // Returns a copy made under the lock, so the caller can read it without holding the mutex.
    AMBRELUtils::UIUtils::HtmlViewInitData init() {
        std::lock_guard<std::mutex> lock(mutex_);
        return init_;
    }
    // The page's side, on the main thread as a real page's.
    void loaded(const std::string& url) { onMain([&] { reportLoadComplete(url); }); }
    void status(const std::string& url, int code) { onMain([&] { reportHttpStatus("", url, code); }); }
    // Reports a connection failure by its negative code. When page names the document that was
    // loading, as in the warning case below, the failure of another address does not end the
    // sign-in.
    void failed(const std::string& page, const std::string& url, int code) {
        onMain([&] { reportResourceError(page, url, code); });
    }

private:
    // Runs fn on the main thread and then flushes, so tests can check the outcome right after
    // loaded, status or failed returns.
    static void onMain(const std::function<void()>& fn) {
        MainThread::runSync(fn);
        Page::flush();
    }
    std::mutex mutex_;
    AMBRELUtils::UIUtils::HtmlViewInitData init_;
};

// Guards made(). As a function-local static it is built on first use, and the language makes that
// first use thread-safe.
std::mutex& madeMutex() {
    static std::mutex m;
    return m;
}
// Holds plain pointers and owns nothing: a view belongs to whoever took it from the factory, and
// its pointer must not be used after that owner lets it go.
std::vector<RecordView*>& made() {
    static std::vector<RecordView*> views;
    return views;
}
// Notes the pointer before giving up ownership, so a view's index is its place in the order of
// creation.
std::unique_ptr<AMBRELUtils::UIUtils::HtmlViewBackend> makeRecordView() {
    auto view = std::make_unique<RecordView>();
    std::lock_guard<std::mutex> lock(madeMutex());
    made().push_back(view.get());
    return view;
}
// Gives null for an index that has not been made yet, so a caller can test for a missing view
// instead of reading past the end.
RecordView* madeView(size_t index) {
    std::lock_guard<std::mutex> lock(madeMutex());
    return index < made().size() ? made()[index] : nullptr;
}
size_t madeCount() {
    std::lock_guard<std::mutex> lock(madeMutex());
    return made().size();
}

std::vector<std::string>& registered() {
    static std::vector<std::string> names;
    return names;
}
// Counts a registration only when the view is non-null and already exists, so a recorded name also
// shows that the view was created before it was registered.
void recordRegistration(const std::string& name, AMBRELUtils::UIUtils::HtmlView* view) {
    if (view && view->exists()) registered().push_back(name);
}

std::string field(const std::string& data, const char* xpath) {
    std::string value = "<none>";
    getMessageFieldValue(data, xpath, value);
    return value;
}

class SignInRoad : public UiTest {
protected:
    // opener_ is initialised from writeOpener(), which uses tools_. That works because tools_ is
    // declared before opener_ and members are built in declaration order, so the two declarations
    // must keep their order.
    SignInRoad() : opener_("TRV_TOOL_OPEN", writeOpener()) {
        // Installed before Run builds a mediator, so that the main page and each later view come
        // from this factory and can be found by index.
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&makeRecordView);
        DeploymentSettings::overrideForTesting(DeploymentSettings::kInstallerWebOrigin, kOrigin);
        writeDictionary("en_US", Utf16("{\"WindowTitle\": {\"message\": \"{0} Setup\"},"
                                       " \"Type3WindowTitle\": {\"message\": \"Sign in to Tarvo\"},"
                                       " \"ConnectingTo\": {\"message\": \"Connecting to {0}...\"}}",
                                       "le"));
        // The lists are static and outlive a test, so they are emptied here or the indexes would
        // start at the previous test's views.
        std::lock_guard<std::mutex> lock(madeMutex());
        made().clear();
        registered().clear();
    }
    // Undoes the process-wide factory and settings so later tests do not inherit them, and drops
    // the pointers to this test's views.
    ~SignInRoad() override {
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(nullptr);
        DeploymentSettings::clearOverridesForTesting();
        std::lock_guard<std::mutex> lock(madeMutex());
        made().clear();
    }

    // Writes a small shell script to stand in for the program that opens addresses. ScopedEnv puts
    // its path in TRV_TOOL_OPEN.
    std::string writeOpener() {
        const std::string tool = tools_ / "open";
        // Each argument becomes one line in argv, in the script's own directory. It appends, so
        // opened() returns all calls so far and an unchanged text means that nothing more was
        // opened.
        lftest::WriteFile(tool, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/argv\"\n");
        // The script needs the execute permission to be started as a program.
        chmod(tool.c_str(), 0755);
        return tool;
    }
    std::string opened() { return lftest::ReadFile(tools_ / "argv"); }

    // Builds and plays one mediator per call. The main page is made first and the sign-in view
    // second, hence index 1. A failed ASSERT_NE returns from the lambda only, which skips the
    // script without using the null pointer.
    void Run(const std::function<void(ViewMediatorUI&, Page&, RecordView& ozm)>& script) {
        ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell_);
        view.extractAndMapResources();
        Play(view, [&](Page& page) {
            RecordView* ozm = madeView(1);
            ASSERT_NE(ozm, nullptr);
            // Drops the messages from start-up, so only() counts just what the script causes.
            recorder_.clear();
            script(view, page, *ozm);
        });
    }
    // Begins a sign-in by either message. The browser form carries two addresses, and the tests
    // then report the ozmScreenURL one as loaded in the sign-in view.
    static void start(ViewMediatorUI& view, bool browser) {
        if (browser) {
            view.handleMessage("showBrowserOZMScreen",
                               "<messageData><ozmScreenURL>https://id.test/wait</ozmScreenURL>"
                               "<ozmBrowserURL>https://id.test/browser</ozmBrowserURL></messageData>");
        } else {
            view.handleMessage("showOZMScreen", "<messageData><loginURL>https://id.test/signin</loginURL></messageData>");
        }
    }
    // The one message the workflow got since the last clear, and its data.
    std::pair<std::string, std::string> only() {
        // Takes a snapshot and clears before checking the size, so even a failed step leaves an
        // empty recorder for the next one.
        const auto sent = recorder_.sent();
        recorder_.clear();
        if (sent.size() != 1) {
            ADD_FAILURE() << "expected one message to the workflow, got " << sent.size();
            // An empty pair lets the caller's comparisons fail normally; going on would read
            // sent[0] from a list that may be empty.
            return {};
        }
        EXPECT_EQ(sent[0].target, kTargetWorkflow);
        return {sent[0].name, sent[0].data};
    }
    // Matches the whole call text, arguments included, as in "type3title:Sign in to Tarvo". Totals
    // run over the whole test, so most checks compare with a count taken just before the step.
    size_t shellCount(const std::string& call) {
        const auto calls = shell_.calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    lftest::ScratchDir tools_;
    lftest::ScopedEnv opener_;
    HeadlessShell shell_;
};

TEST_F(SignInRoad, IdentityPageShownThenCodeHandedToTheWorkflow) {
    // The code is what follows "code=" up to the next "&" or the end, wherever it stands:
    // "done?state=1&code=xyz#top" gives "xyz#top", with the fragment kept.
    const struct {
        bool browser;
        const char* ending;
        const char* code;
    } cases[] = {
        {false, "done?code=abc&state=1", "abc"},
        {false, "done?code=abc", "abc"},
        {false, "done?state=1&code=xyz#top", "xyz#top"},
        {true, "done?code=abc&state=1", "abc"},
    };
    Run([&](ViewMediatorUI& view, Page& page, RecordView& ozm) {
        // The cases share one mediator, so each also shows that a new sign-in can start after a
        // finished one.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ending);
            start(view, c.browser);
            // Hidden until its first identity page is ready.
            EXPECT_EQ(view.getCurrentView(), 0u);
            EXPECT_FALSE(ozm.visible());
            ozm.loaded(c.browser ? "https://id.test/wait" : "https://id.test/signin");
            EXPECT_EQ(view.getCurrentView(), 1u);
            EXPECT_TRUE(ozm.visible());
            // Clears what the start and the first page caused, since only() below accepts a single
            // message.
            recorder_.clear();
            const size_t fronts = shellCount("front");
            const size_t before = page.messages().size();

            ozm.loaded(kOrigin + c.ending);
            EXPECT_EQ(view.getCurrentView(), 0u);
            EXPECT_FALSE(ozm.visible());
            EXPECT_TRUE(page.view()->visible());
            const auto messages = page.messages();
            ASSERT_GT(messages.size(), before);
            // The spinner has to be the last message, so the main page is already waiting when it
            // comes back into view.
            EXPECT_EQ(messages.back().first, "showSpinnerScreen");
            EXPECT_GT(shellCount("front"), fronts);
            const auto sent = only();
            EXPECT_EQ(sent.first, "signInComplete");
            EXPECT_EQ(field(sent.second, "/messageData/code"), c.code);
            EXPECT_EQ(field(sent.second, "/messageData/isBrowserSignIn"), c.browser ? "true" : "false");
        }
    });
    const std::string log = Log();
    // The newline right after "done" shows that the logged address was cut before its query.
    EXPECT_TRUE(has(log, "ozmHtmlLoadComplete: " + kOrigin + "done\n"));
    // Neither the address's query nor the forwarded code reach the log.
    EXPECT_FALSE(has(log, "code=abc"));
    EXPECT_FALSE(has(log, "state=1"));
    // The brackets match the code as it would stand inside a message's XML, so this also covers
    // logging of the forwarded message.
    EXPECT_FALSE(has(log, ">abc<"));
}

TEST_F(SignInRoad, FinalAddressesWithoutACode) {
    const struct {
        const char* ending;
        const char* errorType;
        const char* logLine;
    } cases[] = {
        {"done?error=user_cancelled", "browserSignInFail", "Received request from user to login within the UI"},
        // The whole rest is compared: this is not the cancel.
        {"done?error=user_cancelled&state=1", "networkError",
         "Error received from while processing ozmUrl: user_cancelled\n"},
        // "code=" inside another parameter's name is no code.
        {"done?error_code=5&error=x", "networkError", "Error received from while processing ozmUrl: x\n"},
        {"done?state=1", "networkError",
         "No device token or code retrieved due to unknown error. Login Credentials won't be saved"},
        {"done", "networkError",
         "No device token or code retrieved due to unknown error. Login Credentials won't be saved"},
    };
    Run([&](ViewMediatorUI& view, Page&, RecordView& ozm) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ending);
            start(view, false);
            recorder_.clear();
            ozm.loaded(kOrigin + c.ending);
            const auto sent = only();
            // The message name is the same for a cancel and a failure; only errorType tells them
            // apart, and only the exact text "user_cancelled" counts as the cancel.
            EXPECT_EQ(sent.first, "browserSignInError");
            EXPECT_EQ(field(sent.second, "/messageData/errorType"), c.errorType);
        }
    });
    const std::string log = Log();
    for (const auto& c : cases) EXPECT_TRUE(has(log, c.logLine)) << c.logLine;
    // In the second case the rest is "user_cancelled&state=1", yet the log line ends after
    // "user_cancelled": the value is cut for the log though the comparison uses all of it.
    EXPECT_FALSE(has(log, "state=1"));
}

TEST_F(SignInRoad, DelegationLoadsTheInternalAndOpensTheExternalAddress) {
    Run([&](ViewMediatorUI& view, Page&, RecordView& ozm) {
        start(view, false);
        ozm.loaded(kOrigin +
                   "delegation_start?internal_url=https%3A%2F%2Fid.test%2Fwait%3Fx%3D1"
                   "&external_url=https%3A%2F%2Fid.test%2Fext%3Fa%3D1");
        EXPECT_EQ(ozm.url(), "https://id.test/wait?x=1");
        // The external address already has a query, so the two extra parameters are joined with
        // "&" after "a=1".
        EXPECT_EQ(opened(), "https://id.test/ext?a=1&mv=product&mv2=orvc\n");

        // Only web addresses reach the opener; a missing one counts as empty.
        ozm.loaded(kOrigin + "delegation_start?internal_url=https%3A%2F%2Fid.test%2Fw2&external_url=file%3A%2F%2F%2Fetc");
        EXPECT_EQ(ozm.url(), "https://id.test/w2");
        ozm.loaded(kOrigin + "delegation_start?internal_url=https%3A%2F%2Fid.test%2Fw3");
        EXPECT_EQ(ozm.url(), "https://id.test/w3");
        // The same single line as before: neither the file address nor the missing one reached the
        // opener, though both internal pages were loaded.
        EXPECT_EQ(opened(), "https://id.test/ext?a=1&mv=product&mv2=orvc\n");

        // Both endings behave alike: they load the internal address, where "%23f" decodes to "#f",
        // and bring the installer forward exactly once.
        for (const char* end : {"delegation_end", "delegation_error"}) {
            const size_t fronts = shellCount("front");
            ozm.loaded(kOrigin + end + "?internal_url=https%3A%2F%2Fid.test%2Fback%23f");
            EXPECT_EQ(ozm.url(), "https://id.test/back#f");
            EXPECT_EQ(shellCount("front"), fronts + 1);
        }
        // Without an internal address nothing is loaded, the installer still comes forward.
        const size_t fronts = shellCount("front");
        ozm.loaded(kOrigin + "delegation_end");
        EXPECT_EQ(ozm.url(), "https://id.test/back#f");
        EXPECT_EQ(shellCount("front"), fronts + 1);
        // Nothing was cleared since the script began, so no delegation step sent the workflow a
        // message.
        EXPECT_TRUE(recorder_.sent().empty());
    });
    const std::string log = Log();
    EXPECT_TRUE(has(log, "Refusing to open a delegation address that is not http or https."));
    EXPECT_TRUE(has(log, "The delegation names no internal address: nothing is loaded."));
}

TEST_F(SignInRoad, LoadErrorsEndTheSignInUntilTheNextStart) {
    Run([&](ViewMediatorUI& view, Page& page, RecordView& ozm) {
        // The code picks the error type: -1004 gives proxyError, while -1009 and the HTTP status
        // 500 give networkError. The connect flag chooses the report, failed() for connection
        // errors and status() for HTTP ones, logged as type 1 and type 2.
        const struct {
            int code;
            bool connect;
            const char* errorType;
        } cases[] = {{-1004, true, "proxyError"}, {500, false, "networkError"}, {-1009, true, "networkError"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.code);
            start(view, false);
            recorder_.clear();
            if (c.connect) {
                ozm.failed("", "https://id.test/signin?session=s3cr3t", c.code);
            } else {
                ozm.status("https://id.test/signin?session=s3cr3t", c.code);
            }
            const auto sent = only();
            EXPECT_EQ(sent.first, "signInError");
            EXPECT_EQ(field(sent.second, "/messageData/errorType"), c.errorType);
            // Later loads are ignored: no page shown, no result.
            ozm.loaded("https://id.test/signin");
            // Even a final address with a code is dropped now, so a sign-in that was reported as
            // failed cannot complete afterwards.
            ozm.loaded(kOrigin + "done?code=late");
            EXPECT_EQ(view.getCurrentView(), 0u);
            EXPECT_TRUE(recorder_.sent().empty());
        }
        // A new start clears the failure.
        start(view, false);
        ozm.loaded("https://id.test/signin");
        EXPECT_EQ(view.getCurrentView(), 1u);

        // Warnings are only logged.
        recorder_.clear();
        // The failing address is a script used by the page, not the page itself, so the sign-in
        // view stays up and no error is sent.
        ozm.failed("https://id.test/signin", "https://cdn.id.test/app.js?v=1", -1004);
        EXPECT_TRUE(recorder_.sent().empty());
        EXPECT_EQ(view.getCurrentView(), 1u);

        // With the quit confirmation on screen a finished page waits for the answer.
        page.send("quitClicked");
        EXPECT_EQ(view.getCurrentView(), 0u);
        // Answering No returns to the view that was up before the question, here the sign-in view.
        page.send("quitConfirmationNoClicked");
        EXPECT_EQ(view.getCurrentView(), 1u);
        // Goes back to the main view first, so that ending on the sign-in view below can only come
        // from the page that finished during the confirmation.
        view.showMainView();
        view.showQuitConfirmation();
        ozm.loaded("https://id.test/signin-next");
        EXPECT_EQ(view.getCurrentView(), 0u);
        page.send("quitConfirmationNoClicked");
        EXPECT_EQ(view.getCurrentView(), 1u);
    });
    const std::string log = Log();
    EXPECT_TRUE(has(log, "Error in main html type: 1 url: https://id.test/signin code: -1004"));
    EXPECT_TRUE(has(log, "Error in main html type: 2 url: https://id.test/signin code: 500"));
    EXPECT_TRUE(has(log, "Ignoring handleLoadComplete as ozm html view is in error state"));
    EXPECT_TRUE(has(log, "Warning in ozm load type: 1 mainUrl: https://id.test/signin errorUrl: "
                         "https://cdn.id.test/app.js code:-1004"));
    // The failing addresses carried a session value in their query; the log lines above end at the
    // path.
    EXPECT_FALSE(has(log, "s3cr3t"));
}

TEST_F(SignInRoad, SeparateWindowRoad) {
    // The target is encoded with its own query, so "%3Fs%3D1" stays part of redirect_uri and
    // decodes to "?s=1".
    const std::string redirect = kOrigin + "type3?redirect_uri=https%3A%2F%2Fid.test%2Fwindow-page%3Fs%3D1";
    Run([&](ViewMediatorUI& view, Page& page, RecordView& ozm) {
        // Set before the first redirect, because registration happens while the separate window's
        // view is being made.
        view.setRegisterHtmlViewFn(&recordRegistration);
        // Sent before the window exists, since the credentials are handed to a new view in its
        // creation record.
        view.handleMessage("setProxyCredentials",
                           "<messageData><proxyUserName>pu</proxyUserName><proxyPassword>pw</proxyPassword>"
                           "</messageData>");
        start(view, false);
        ozm.loaded("https://id.test/signin");
        // The count is taken first because last() could also return an older spinner message; only
        // a higher count shows that this redirect sent something.
        const size_t spinners = page.messages().size();
        ozm.loaded(redirect);
        EXPECT_EQ(page.last("showSpinnerScreen"), "");
        EXPECT_GT(page.messages().size(), spinners);
        // Main page, sign-in view and the new window's view make three.
        ASSERT_EQ(madeCount(), 3u);
        RecordView* window = madeView(2);
        const auto init = window->init();
        EXPECT_EQ(init.url, "https://id.test/window-page?s=1");
        EXPECT_EQ(window->url(), "https://id.test/window-page?s=1");
        EXPECT_EQ(init.windowTitle, view.getMainWindowTitle());
        // The loading text is passed on with its "{0}" still in place.
        EXPECT_EQ(init.loadingText, "Connecting to {0}...");
        EXPECT_EQ(init.proxyUserName, "pu");
        EXPECT_EQ(init.proxyPassword, "pw");
        EXPECT_TRUE(init.isVisible && init.usePrivateBrowsing && init.restrictPageUi);
        EXPECT_EQ(init.messageCallback, nullptr);
        EXPECT_EQ(registered(), std::vector<std::string>{"ozmType3"});
        EXPECT_EQ(shellCount("type3title:Sign in to Tarvo"), 1u);
        EXPECT_EQ(shellCount("type3:show"), 0u);  // not before its page is ready

        // Its page shows the window; a 401 there changes nothing; a close asks to retry.
        window->loaded("https://id.test/window-page?s=1");
        Page::flush();
        EXPECT_EQ(shellCount("type3:show"), 1u);
        recorder_.clear();
        // The status is logged and ignored for the separate window, whereas a status of 500 in the
        // sign-in view ended the sign-in.
        window->status("https://id.test/window-page?s=1", 401);
        EXPECT_TRUE(recorder_.sent().empty());
        shell_.requestType3Close();
        Page::flush();
        // Closing the window before any result or error is taken as a wish to try again.
        EXPECT_EQ(only().first, "retryClicked");
        EXPECT_EQ(shellCount("type3:hide"), 1u);
        // A final address that arrives after the close is ignored, so the workflow does not get a
        // result on top of retryClicked.
        window->loaded(kOrigin + "done?code=closed");
        EXPECT_TRUE(recorder_.sent().empty());

        // A new redirect: a new view, both marks cleared; a connection error, then a close.
        ozm.loaded(redirect);
        ASSERT_EQ(madeCount(), 4u);
        window = madeView(3);
        // A connection error in the window ends the sign-in as it does in the sign-in view. only()
        // takes that message away, so the next check sees just the close.
        window->failed("", "https://id.test/window-page?s=1", -1004);
        auto sent = only();
        EXPECT_EQ(sent.first, "signInError");
        EXPECT_EQ(field(sent.second, "/messageData/errorType"), "proxyError");
        // Ignored, because this window is in its error state.
        window->loaded("https://id.test/window-page");
        // After an error the close sends signInError with networkError, not retryClicked, so the
        // same action depends on the state left by the failure.
        shell_.requestType3Close();
        sent = only();
        EXPECT_EQ(sent.first, "signInError");
        EXPECT_EQ(field(sent.second, "/messageData/errorType"), "networkError");

        // A third: the window page reaches the origin.
        ozm.loaded(redirect);
        ASSERT_EQ(madeCount(), 5u);
        window = madeView(4);
        window->loaded("https://id.test/window-page");
        // The earlier window was hidden too, so the check compares with this count and not with a
        // fixed number.
        const size_t hides = shellCount("type3:hide");
        window->loaded(kOrigin + "done?code=w");
        Page::flush();
        EXPECT_EQ(shellCount("type3:hide"), hides + 1);
        sent = only();
        EXPECT_EQ(sent.first, "signInComplete");
        EXPECT_EQ(field(sent.second, "/messageData/code"), "w");
        EXPECT_EQ(view.getCurrentView(), 0u);
        // One registration for each of the three windows made so far.
        EXPECT_EQ(registered().size(), 3u);

        // Letters after "type3" take the same road; the bare prefix has no target.
        ozm.loaded(kOrigin + "type3abc?redirect_uri=https%3A%2F%2Fid.test%2Fx");
        EXPECT_EQ(madeCount(), 6u);
        ozm.loaded(kOrigin + "type3");
        // Still six: without a target no view is made, and the workflow is told with signInError
        // instead.
        EXPECT_EQ(madeCount(), 6u);
        sent = only();
        EXPECT_EQ(sent.first, "signInError");
        EXPECT_EQ(field(sent.second, "/messageData/errorType"), "networkError");
    });
    const std::string log = Log();
    EXPECT_TRUE(has(log, "Ignoring error in ozmType3 html type: 2 url: https://id.test/window-page code: 401"));
    EXPECT_TRUE(has(log, "Ignoring handleOzmType3LoadComplete as ozm type3 html view is closed by user"));
    EXPECT_TRUE(has(log, "Ignoring handleOzmType3LoadComplete as ozm type3 html view is in error state"));
    EXPECT_TRUE(has(log, "The separate sign-in window's address has no target: " + kOrigin + "type3"));
    // The window page's query "s=1" must not be logged either.
    EXPECT_FALSE(has(log, "s=1"));
    EXPECT_FALSE(has(log, "pw<"));
}

// The reader on its own, for what the views never produce.
TEST(SignInRoadAddresses, ParametersAndTargets) {
    using OzmUrlRouter::queryParameter;
    // The value is decoded and ends at the fragment, so "a%20b" gives "a b" and the second
    // internal_url after "#" is not read.
    EXPECT_EQ(queryParameter("https://a/?x=1&internal_url=a%20b#internal_url=c", "internal_url"), "a b");
    // The name has to match a whole parameter name; "my_internal_url" only ends with it.
    EXPECT_EQ(queryParameter("https://a/?my_internal_url=1", "internal_url"), "");
    EXPECT_EQ(queryParameter("https://a/?internal_url", "internal_url"), "");
    EXPECT_EQ(queryParameter("https://a/?internal_url=%FF", "internal_url"), "");  // not UTF-8
    // Filled beforehand to show that a failed type3Target leaves the caller's string untouched.
    std::string target = "kept";
    EXPECT_FALSE(OzmUrlRouter::type3Target(kOrigin + "type3?redirect_uri=", kOrigin, target));
    EXPECT_FALSE(OzmUrlRouter::type3Target(kOrigin + "type3", kOrigin, target));
    EXPECT_EQ(target, "kept");
    // Lacks the origin's closing slash, so it does not count as an address below the origin.
    EXPECT_EQ(OzmUrlRouter::route("https://installer.test/o", kOrigin), OzmUrlRouter::Route::IdentityPage);
    EXPECT_EQ(OzmUrlRouter::route(kOrigin, ""), OzmUrlRouter::Route::IdentityPage);
    // "xcode=1" is passed over because "code" is not the whole name there, and the real parameter
    // gives "2".
    EXPECT_EQ(OzmUrlRouter::readResult("https://a/?xcode=1&code=2").value, "2");
}

}  // namespace
