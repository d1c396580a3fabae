/*
 * Runs a ViewMediatorUI against a headless shell and page and checks what passes through it in
 * both directions. Workflow messages enter by handleMessage and are read back from the page's
 * message list; page messages enter by page.send and are read back from recorder_, which stands
 * behind the gateway. A test builds the shell, then the view, calls extractAndMapResources and
 * does its work inside the Play callback; the log is read after that. LostMainPage extends the
 * same fixture to end the page's process and compare what the reloaded page is given.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/MessageData.h"
#include "core/StartupSteps.h"
#include "ui/chooser/FolderChooser.h"
#include "ui/tests/UiTestKit.h"
#include "utils/CiJson.h"

using namespace uitest;

namespace {

// A text that does not parse marks the test as failed and prints itself, but the function still
// returns, so member checks on the result may add failures of their own.
CiJson::Value ParseJson(const std::string& text) {
    CiJson::Value root;
    CiJson::Reader reader;
    EXPECT_TRUE(reader.parse(text, root, false)) << text;
    return root;
}

// Adds two readers for recorded messages. Both start from a marker text in angle brackets, so a
// missing message or field cannot be mistaken for one that is there but empty.
class MediatorRelay : public UiTest {
protected:
    // If the lookup leaves value untouched, the marker comes back and shows up in the failure
    // output in place of an empty text.
    std::string Field(const std::string& data, const std::string& xpath) {
        std::string value = "<absent>";
        getMessageFieldValue(data, xpath, value);
        return value;
    }
    // Walks the whole record without stopping, so the latest match wins. Messages to other targets
    // are passed over, even when they have the same name.
    std::string LastTo(const std::string& name) {
        std::string data = "<none>";
        for (const lftest::SentMessage& s : recorder_.sent())
            if (s.target == kTargetWorkflow && s.name == name) data = s.data;
        return data;
    }
};

// Follows one run from before the page is ready to after the mediator is gone: an early "quit" is
// ignored, the first "documentReady" announces the UI, a second one only initializes again, and
// the last "quit" ends the loop.
TEST_F(MediatorRelay, DocumentReadyInitializesAndLoadsOnce) {
    HeadlessShell shell;
    shell.setMenu({"Quit", "Edit"});
    // Kept outside the inner block, because the folder is looked for once more after the view has
    // been destroyed.
    std::string temp;
    {
        ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
        view.extractAndMapResources();
        temp = ViewMediatorBase::getTempLocation();
        // With false as the last argument Play hands over the page before it has reported ready,
        // so this test sends "documentReady" itself. With the default, "UILoaded" is already
        // recorded when the callback starts.
        Play(
            view,
            [&](Page& page) {
                // Before the page is ready nothing ends the run.
                view.handleMessage("quit", "");
                // Queued work is run first, so a stop that was merely waiting in the queue would
                // show in the checks below.
                Page::flush();
                EXPECT_TRUE(shell.running());
                EXPECT_TRUE(recorder_.names().empty());

                page.send("documentReady");
                // The flags in this object are texts, "true" or "false", and not JSON booleans,
                // which is why they are compared with asString.
                const CiJson::Value init = ParseJson(page.last("initialize"));
                EXPECT_EQ(init["platform"].asString(), "mac");
                EXPECT_EQ(init["isUninstall"].asString(), "false");
                EXPECT_EQ(init["isUpdate"].asString(), "false");
                EXPECT_EQ(init["isNimboPackageDownloading"].asString(), "false");
                EXPECT_EQ(init["entityName"].asString(), "Lumen Pro 2");
                EXPECT_EQ(init["applicationName"].asString(), "Lumen Pro");
                EXPECT_EQ(init["isHighDpi"].asString(), "false");
                EXPECT_EQ(init["isNonZQ"].asString(), "false");
                EXPECT_EQ(init["contentURL"].asString(), view.getContentURLWithParams());
                const CiJson::Value& map = init["resourcePathMap"];
                // Sixteen is the number of keys in the loop below, which must all lie in the
                // private folder. "carouselHtml" is checked apart from them, as an absolute path
                // without a claim about that folder.
                EXPECT_GE(map.size(), 16u);
                for (const char* key : {"mainhtml", "contenthtml", "dropdownsvg", "folderopen", "tarvologo", "alert",
                                        "appIcon", "productIcon", "zqIcon", "cancelButton", "errorIcon",
                                        "checkEmpty", "checkFull", "dropdown", "spinner", "transparent"}) {
                    // rfind with position 0 can match only at the very start, so a result of 0
                    // means "begins with" and a later occurrence does not count.
                    EXPECT_EQ(map[key].asString().rfind(temp + "/", 0), 0u) << key << " " << map[key].asString();
                }
                EXPECT_EQ(map["mainhtml"].asString(), temp + "/main.html");
                const std::string carousel = map["carouselHtml"].asString();
                EXPECT_EQ(carousel.rfind("/", 0), 0u) << carousel;
                EXPECT_TRUE(has(carousel, "/carousel/index.html")) << carousel;
                // The page gets the raw text with its placeholders, while the shell's title has
                // them filled: "{0} Setup for {0}" with the name "Lumen Pro 2" becomes "Lumen Pro
                // 2 Setup for Lumen Pro 2".
                EXPECT_EQ(init["localizationStringMap"]["WindowTitle"]["message"].asString(), "{0} Setup for {0}");
                EXPECT_EQ(shell.title(), "Lumen Pro 2 Setup for Lumen Pro 2");
                // Items with a "Menu<title>" text are translated, the others kept.
                EXPECT_EQ(shell.menu(), (std::vector<std::string>{"Beenden", "Edit"}));
                EXPECT_EQ(recorder_.names(), std::vector<std::string>{"UILoaded"});

                // A page may report ready more than once. It is given "initialize" each time, two
                // in all here, but the workflow must hear "UILoaded" a single time.
                page.send("documentReady");
                size_t inits = 0;
                // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
                for (const auto& m : page.messages()) inits += m.first == "initialize";
                EXPECT_EQ(inits, 2u);
                EXPECT_EQ(recorder_.count("UILoaded"), 1u);

                view.handleMessage("quit", "");
            },
            false);
        // The loop has ended and the run is over for later messages.
        EXPECT_FALSE(shell.running());
        EXPECT_EQ(analytics_.shutdowns(), 1);
        // The Page object belongs to the callback, so out here the view is found by its address.
        // The quitting screen must stay the last message: "showMainScreen", sent below, must not
        // replace it.
        EXPECT_EQ(HeadlessHtmlView::find("/main.html")->messages().back().first, "showQuittingScreen");
        view.handleMessage("showMainScreen", "");
        EXPECT_EQ(HeadlessHtmlView::find("/main.html")->messages().back().first, "showQuittingScreen");
        // F_OK asks only whether the path exists. The end of the loop leaves the folder in place;
        // it goes when the view leaves the scope that closes below.
        EXPECT_EQ(access(temp.c_str(), F_OK), 0);
    }
    // The private resource folder goes with the mediator.
    EXPECT_NE(access(temp.c_str(), F_OK), 0);
    const std::string log = Log();
    // This is the early "quit" from the start of the callback. The later "showMainScreen" is
    // refused with the same wording, though by then the run was already over.
    EXPECT_TRUE(has(log, "Failed to handle message from message gateway. UI not loaded. Message: 'quit' MessageData: ''"));
    EXPECT_TRUE(has(log, "UI not loaded. Message: 'showMainScreen'"));
}

// Both directions in one table: what the workflow sends reaches the page
// converted, what the page sends reaches the workflow.
TEST_F(MediatorRelay, RelaysBothWays) {
    // Set ahead of the table, so it holds for every row, whatever its mode.
    config_.setValueForKey("hideProductLaunch", "true");
    struct Case {
        ApplicationMode mode;
        bool fromPage;
        std::string name;
        std::string data;
        std::string expectName;      // the page's or the workflow's message name
        std::vector<std::pair<std::string, std::string>> fields;  // JSON members, or XPath reads
        std::string exactData;       // when not empty: the data byte for byte
        std::string shellCall;       // when not empty: the shell's last close button call
    } cases[] = {
        {kModeSuiteInstall, false, "showMainScreen", "", "showMainScreen",
         {{"isSuite", "true"}, {"isCoreComponentInstalling", "true"}}, "", ""},
        {kModeProductInstall, false, "showMainScreen", "", "showMainScreen", {{"isSuite", "false"}}, "", ""},
        {kModeProductInstall, false, "updateVerrinVersion",
         "<messageData><updatedVerrinVersion>x&amp;y</updatedVerrinVersion></messageData>", "updateVerrinVersion",
         {}, "{\"updatedVerrinVersion\":\"x&amp;y\"}\n", ""},
        {kModeProductInstall, false, "showLaunchingProductScreen", "", "showLaunchingProductScreen", {}, "",
         "close:off"},
        {kModeUninstall, false, "showUninstallPreferencesScreen", "", "showUninstallPreferencesScreen", {}, "",
         "close:on"},
        {kModeProductInstall, true, "suiteOptionsContinueClicked",
         "<messageData><installLocation>/x</installLocation></messageData>", "suiteOptionsContinueClicked", {},
         "<messageData><installLocation>/x</installLocation></messageData>", ""},
        {kModeProductInstall, true, "installOptionsContinueClicked",
         "{\"installLocation\":\"/x\",\"installLanguage\":\"de_DE\"}", "installOptionsContinueClicked",
         {{"/messageData/installLanguage", "de_DE"}, {"/messageData/installLocation", "/x"}}, "", ""},
        {kModeProductInstall, true, "installFinishLaunchClicked", "", "qvLaunchProduct", {}, "", ""},
        {kModeProductInstall, true, "UninstallFinishCloseClicked", "", "cancelClicked", {}, "", ""},
        {kModeProductInstall, true, "skipClicked", "", "skipClicked", {}, "", ""},
        {kModeProductInstall, true, "keepUninstallPreferencesClicked", "{\"a\":\"b\"}",
         "keepUninstallPreferencesClicked", {{"/messageData/a", "b"}}, "", "close:off"},
    };
    // The mode is a constructor argument, so each row gets a shell and a mediator of its own, and
    // no state passes from one row to the next except the shared fixture members.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessShell shell;
        recorder_.clear();
        ViewMediatorUI view(recorder_.gateway(), &config_, c.mode, &analytics_, &metadata_, &shell);
        view.extractAndMapResources();
        Play(view, [&](Page& page) {
            // Cleared once more because bringing the page up has recorded "UILoaded" by now, and
            // the comparison of names below is for the exact list.
            recorder_.clear();
            // Marks where the calls caused by this row begin. Without it, a "show" from bringing
            // the page up would count as a switch.
            const size_t before = page.view()->calls().size();
            if (c.fromPage) {
                page.send(c.name, c.data);
                // The whole list is compared, so a row also fails when the message is passed on
                // twice or is accompanied by another. The names may differ:
                // "installFinishLaunchClicked" leaves as "qvLaunchProduct".
                EXPECT_EQ(recorder_.names(), std::vector<std::string>{c.expectName});
                const std::string sent = LastTo(c.expectName);
                // A page text that is already message XML must pass through unchanged. One in JSON
                // is converted: {"a":"b"} is read back as "b" at /messageData/a.
                if (!c.exactData.empty()) {
                    EXPECT_EQ(sent, c.exactData);
                }
                for (const auto& f : c.fields) EXPECT_EQ(Field(sent, f.first), f.second) << f.first;
            } else {
                view.handleMessage(c.name, c.data);
                const std::string got = page.last(c.expectName);
                // An entity survives the conversion as it stands: x&amp;y in the XML is still
                // x&amp;y in the JSON, and the text ends with a line break.
                if (!c.exactData.empty()) {
                    EXPECT_EQ(got, c.exactData);
                }
                const CiJson::Value json = ParseJson(got.empty() ? "{}" : got);
                for (const auto& f : c.fields) EXPECT_EQ(json[f.first].asString(), f.second) << f.first;
                // Only the progress of a version is relayed without switching the view.
                bool switched = false;
                const auto calls = page.view()->calls();
                for (size_t i = before; i < calls.size(); ++i) switched |= calls[i].op == "show";
                EXPECT_EQ(switched, c.name != "updateVerrinVersion");
            }
            if (!c.shellCall.empty()) {
                // Keeps the last close button call and ignores other shell calls around it. If
                // there was none, the text stays empty and the comparison fails.
                std::string lastClose;
                for (const std::string& call : shell.calls())
                    if (call.rfind("close:", 0) == 0) lastClose = call;
                EXPECT_EQ(lastClose, c.shellCall);
            }
        });
    }
}

// The configured text reaches the page as a JSON string, so "false" arrives as "false" and is not
// left out. The value is set before each view is built.
TEST_F(MediatorRelay, FinishScreenTellsWhetherToHideTheLaunch) {
    for (const char* hide : {"true", "false"}) {
        config_.setValueForKey("hideProductLaunch", hide);
        HeadlessShell shell;
        ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
        view.extractAndMapResources();
        Play(view, [&](Page& page) {
            view.handleMessage("showInstallFinishScreen", "");
            EXPECT_EQ(page.last("showInstallFinishScreen"), std::string("{\"shouldHideProductLaunch\":\"") + hide +
                                                                "\"}\n");
        });
    }
}

// Covers messages that must go no further, and two that must get through: sign-in data on its way
// to the workflow, and error data that has to end in a screen even when it is empty.
TEST_F(MediatorRelay, UnknownAndBrokenMessagesAreDropped) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        // Drops "UILoaded", so that the list compared at the end holds just what the messages
        // below have caused.
        recorder_.clear();
        page.send("noSuchThing", "{\"k\":\"v\"}");
        // Too few or non-text arguments never reach the mediator.
        page.onMain([&] { page.view()->callPage("messageFromHtml", {{true, "skipClicked"}}); });
        // The count is right here, but the second argument is flagged as not being text.
        // "skipClicked" is a name that is relayed when well formed, so it is the arguments alone
        // that stop it.
        page.onMain([&] { page.view()->callPage("messageFromHtml", {{true, "skipClicked"}, {false, ""}}); });
        page.send("proxyAlertLoginButtonClicked", "{\"proxyUserName\":\"u\",\"proxyPassword\":\"p4ss-W0rd\"}");
        view.handleMessage("noSuchMessage", "");
        // Error data, whole or broken, always reaches the page as a screen.
        const size_t shown = page.messages().size();
        view.handleMessage("qvInstallError", "<messageData><errorData><errorCode>105</errorCode></errorData></messageData>");
        view.handleMessage("orvelUninstallError", "");
        // One page message for each of the two errors: the empty data is not swallowed.
        EXPECT_EQ(page.messages().size(), shown + 2);
        // The page's last alert is the one for the empty data, so the generic type is what stands
        // in when no error code can be read.
        EXPECT_TRUE(has(page.last("showErrorAlert"), "\"errorType\":\"InitErrorGeneric\""));
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"proxyAlertLoginButtonClicked"});
        // The password has to arrive whole at the workflow. The log is checked below for not
        // holding it.
        EXPECT_EQ(Field(LastTo("proxyAlertLoginButtonClicked"), "/messageData/proxyPassword"), "p4ss-W0rd");
    });
    const std::string log = Log();
    // Logged in its converted form.
    EXPECT_TRUE(has(log, "Unknown message received from view. Message: 'noSuchThing' MessageData: '<?xml"));
    EXPECT_TRUE(has(log, "<k>v</k>"));
    EXPECT_TRUE(has(log, "Unknown message received on message gateway. Message: 'noSuchMessage'"));
    EXPECT_TRUE(has(log, "Ignoring a page message without a name and data text."));
    // Since the message did pass through the mediator, its absence here means that this data is
    // kept out of the log, unlike the data of the unknown message above.
    EXPECT_FALSE(has(log, "p4ss-W0rd"));
}

// Index 1 is the sign-in view and index 0 the main page. The quit question is put by the main
// page, so the mediator switches there first and must remember where to return.
TEST_F(MediatorRelay, CancelFromTheSignInPageAsksAndGoesBack) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        view.showOzmView();
        EXPECT_EQ(view.getCurrentView(), 1u);
        page.onMain([&] { view.handleCancelClick(); });
        EXPECT_EQ(view.getCurrentView(), 0u);
        EXPECT_EQ(page.last("showQuitConfirmation"), "");
        // The close button is off while the question is open, and "No" turns it on again. Reading
        // back() also requires that no other shell call follows.
        EXPECT_EQ(shell.calls().back(), "close:off");
        page.send("quitConfirmationNoClicked");
        EXPECT_EQ(view.getCurrentView(), 1u);
        EXPECT_EQ(shell.calls().back(), "close:on");
        // Asking and answering "No" tells the workflow nothing; the one entry is from the page's
        // start.
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"UILoaded"});
    });
}

// With an alert up that leaves nothing but to end the run, "quitClicked" cancels at once and puts
// no question. Which alerts do so depends on the second button: "learn more" does, retry does not.
TEST_F(MediatorRelay, CancelWithAnAlertThatEndsTheRun) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        // The progress is remembered by the mediator and comes back below as the value of the
        // cancel event.
        view.handleMessage("updateProgress", "<messageData><progress>42</progress></messageData>");
        ViewErrorState alert;
        alert.isError = true;
        alert.secondButton = kSecondButtonLearnMore;
        view.setViewErrorState(alert);
        recorder_.clear();
        page.send("quitClicked");
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"cancelClicked"});
        // No question was put at all, which differs from the empty text of a question without
        // data.
        EXPECT_EQ(page.last("showQuitConfirmation"), "<none>");
        // ASSERT guards the index below. In a callback it leaves just the callback, and the code
        // after Play still runs.
        ASSERT_EQ(analytics_.events().size(), 1u);
        EXPECT_EQ(analytics_.events()[0].code, 13);
        EXPECT_EQ(analytics_.events()[0].value, "42");

        // After an event of an error that cannot go on, no cancel event.
        view.sendErrorEvent("105", "", ViewMediatorBase::kProductWorkflow, false);
        // The error event sent above is the second event. This click cancels again, so
        // "cancelClicked" rises to 2, but it must not add a third event.
        page.send("quitClicked");
        EXPECT_EQ(recorder_.count("cancelClicked"), 2u);
        ASSERT_EQ(analytics_.events().size(), 2u);
        EXPECT_TRUE(analytics_.events()[1].isError);

        // A retry alert still asks.
        alert.secondButton = kSecondButtonRetry;
        view.setViewErrorState(alert);
        page.send("quitClicked");
        EXPECT_EQ(page.last("showQuitConfirmation"), "");
        // Still 2: a question that is open has not cancelled anything yet.
        EXPECT_EQ(recorder_.count("cancelClicked"), 2u);
    });
}

// The counterpart to the alert case: neither the message nor the event goes out on "quitClicked",
// but after the "Yes".
TEST_F(MediatorRelay, QuitConfirmedSendsTheCancelEvent) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        view.handleMessage("updateProgress", "<messageData><progress>57.9</progress></messageData>");
        // The number travels as text. "57.9" is neither rounded nor turned into a JSON number, and
        // the cancel event below carries the same four characters.
        EXPECT_EQ(page.last("updateProgress"), "{\"progress\":\"57.9\"}\n");
        page.send("quitClicked");
        EXPECT_EQ(page.last("showQuitConfirmation"), "");
        page.send("quitConfirmationYesClicked");
        EXPECT_EQ(shell.calls().back(), "close:off");
        EXPECT_EQ(recorder_.names(), (std::vector<std::string>{"UILoaded", "cancelClicked"}));
        ASSERT_EQ(analytics_.events().size(), 1u);
        EXPECT_EQ(analytics_.events()[0].code, 13);
        EXPECT_EQ(analytics_.events()[0].value, "57.9");
    });
}

// A recording opener, as the system's would be started.
std::string writeOpener(const lftest::ScratchDir& dir) {
    const std::string tool = dir / "open";
    // Writes each argument on a line of its own, into a file beside the script whatever the
    // working directory is. Appending collects the arguments of all calls in one file, in the
    // order they are written.
    lftest::WriteFile(tool, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/argv\"\n");
    // The file is to be started as a program, so it needs the execute permission.
    chmod(tool.c_str(), 0755);
    return tool;
}

TEST_F(MediatorRelay, PageRowsOpenOnlyWebAddresses) {
    // Declared before the variable that points into it: locals are destroyed in reverse order, so
    // the variable is reset before the folder goes.
    lftest::ScratchDir tools;
    lftest::ScopedEnv opener("TRV_TOOL_OPEN", writeOpener(tools));
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        page.send("openFileURL", "C:\\a\\b");
        page.send("openurl", "https://h/x");
        page.send("learnMoreClicked", "{\"url\":\"https://h/y\"}");
        page.send("openurl", "file:///etc/passwd");
        page.send("openurl", "javascript:x");
        page.send("learnMoreClicked", "{\"url\":\"ftp://h/z\"}");
        // The scheme is compared without regard to case, and the address is handed on as the page
        // wrote it.
        page.send("openurl", "HTTP://h/upper");
        // Without a package these are logged like unknown names.
        page.send("packageExpiredOpenAdminConsoleClicked");
        page.send("downloadFinishOpenInFinderClicked");
    });
    const std::string argv = lftest::ReadFile(tools / "argv");
    EXPECT_EQ(argv.rfind("file:///C:/a/b", 0), 0u) << argv;
    // The line breaks on both sides make this a match of a whole argument, so nothing may be added
    // to the address. The address of "learnMoreClicked" does get a query, hence the check up to
    // the question mark.
    EXPECT_TRUE(has(argv, "\nhttps://h/x\n")) << argv;
    EXPECT_TRUE(has(argv, "\nhttps://h/y?")) << argv;
    EXPECT_TRUE(has(argv, "\nHTTP://h/upper\n")) << argv;
    EXPECT_FALSE(has(argv, "passwd")) << argv;
    EXPECT_FALSE(has(argv, "javascript")) << argv;
    EXPECT_FALSE(has(argv, "ftp:")) << argv;
    const std::string log = Log();
    EXPECT_TRUE(has(log, "Refusing to open a page address that is not http or https."));
    EXPECT_TRUE(has(log, "Unknown message received from view. Message: 'packageExpiredOpenAdminConsoleClicked'"));
}

// After one "locationRetryClicked" further clicks are held back until the workflow reports
// "isRetryDone"; otherwise a double click would start the retry twice.
TEST_F(MediatorRelay, LocationRetryForwardsOnceUntilDone) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        ViewPathErrorState path;
        path.isPathError = true;
        view.setViewPathErrorState(path);
        // The error is set in two places, the view's path state and the product's own state. The
        // first click has to clear both.
        product_->errorState.isError = true;
        page.send("locationRetryClicked", "{\"installLocation\":\"/opt/x\"}");
        page.send("locationRetryClicked", "{\"installLocation\":\"/opt/x\"}");
        EXPECT_EQ(recorder_.count("locationRetryClicked"), 1u);
        EXPECT_FALSE(view.getViewPathErrorState().isPathError);
        EXPECT_FALSE(product_->errorState.isError);
        view.handleMessage("isRetryDone", "");
        page.send("locationRetryClicked", "{\"installLocation\":\"/opt/x\"}");
        EXPECT_EQ(recorder_.count("locationRetryClicked"), 2u);
        // Nothing saved: nothing to show again.
        const size_t before = page.messages().size();
        recorder_.clear();
        page.send("warningCloseClicked");
        EXPECT_EQ(page.messages().size(), before);
        EXPECT_TRUE(recorder_.names().empty());
        // A cancelled chooser keeps the path it was given and the page still hears of it.
        AMBRELUtils::UIUtils::setFolderDialog([](const std::string&, const std::string&,
                                                 const std::function<bool(const std::string&)>&,
                                                 std::string&) { return false; });
        page.send("loadFileBrowser", "{\"defaultPath\":\"/opt/y\"}");
        // The dialog function is set for the whole class and not for this view, so it is taken out
        // again before other tests can meet it.
        AMBRELUtils::UIUtils::setFolderDialog(nullptr);
        EXPECT_EQ(page.last("pathSelectedInFileBrowser"), "{\"selectedPath\":\"/opt/y\"}\n");
    });
}

// Whether a load failure matters depends on the address. A failed image or style sheet beside the
// page is logged as a warning, while a failure of the page's own address is reported to the
// workflow as "uiLoadError".
TEST_F(MediatorRelay, MainPageLoadReports) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        const std::string url = page.view()->createdUrl();
        recorder_.clear();
        page.onMain([&] { page.view()->reportResourceError(url, url + "/img.png", 404); });
        page.onMain([&] { page.view()->reportHttpStatus(url, url + "/x.css", 404); });
        EXPECT_TRUE(recorder_.names().empty());
        page.onMain([&] { page.view()->reportResourceError(url, url, -1004); });
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"uiLoadError"});
    });
    const std::string log = Log();
    // The type tells the two reports apart: 1 stands for a resource error and 2 for an HTTP
    // status.
    EXPECT_TRUE(has(log, "Warning in main html type: 2 mainUrl: "));
    EXPECT_TRUE(has(log, "Error in main html type: 1 url: "));
    EXPECT_TRUE(has(log, "code: -1004"));
}

// The main page's process ends: the page is loaded again and, once ready, is
// given what it showed, newest last; a page lost a third time, or before it
// was ready, ends the run with 1 after a native alert.
class LostMainPage : public MediatorRelay {
protected:
    // Copies all steps before one is replaced. The destructor puts the copy back, also after a
    // failed check, so that later tests do not run with the recording dialog.
    LostMainPage() : saved_(startupSteps()) {
        // The list is static and outlives each test, so what an earlier test left is removed here.
        alerts_.clear();
        startupSteps().showNativeDialog = [](bool, const std::string& message, const std::string&) {
            alerts_.push_back(message);
        };
    }
    ~LostMainPage() override { startupSteps() = saved_; }
    // Ends the page's process and has the reloaded page report ready; the
    // messages the new page got.
    std::vector<std::pair<std::string, std::string>> LoseAndReload(Page& page) {
        const size_t loads = Loads(page);
        page.onMain([&] { page.view()->endWebProcess(); });
        // The reload must have happened before the loads are counted and "documentReady" is sent.
        Page::flush();
        EXPECT_EQ(Loads(page), loads + 1);
        // Taken after the reload but before the page is ready, so that the part returned begins
        // with the new page's "initialize".
        const size_t before = page.messages().size();
        page.send("documentReady");
        // One copy is held, because both iterators below must come from the same container.
        const auto all = page.messages();
        return {all.begin() + static_cast<long>(before), all.end()};
    }
    // Counts over the view's whole life, the first load included, so callers compare two readings
    // and do not rely on the number itself.
    static size_t Loads(Page& page) {
        Page::flush();
        size_t n = 0;
        for (const auto& call : page.view()->calls()) n += call.op == "load";
        return n;
    }
    static std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& messages) {
        std::vector<std::string> names;
        for (const auto& m : messages) names.push_back(m.first);
        return names;
    }
    StartupSteps saved_;
    // Static because the dialog function above captures nothing and so cannot reach a member of
    // the fixture object.
    static std::vector<std::string> alerts_;
};
std::vector<std::string> LostMainPage::alerts_;

TEST_F(LostMainPage, ReloadedPageGetsBackWhatItShowed) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        view.handleMessage("showInstallOptionScreen", "");
        view.handleMessage("updateVerrinVersion", getMessageXMLForData("updatedVerrinVersion", "2.0"));
        view.sendMessageToView("pathSelectedInFileBrowser", "{\"selectedPath\":\"/Apps/X\"}");
        view.showWarningAlert("ProductInstallationTitleInvalidPath", "InstallLocationRootPathErr");
        auto replay = LoseAndReload(page);
        // This is not simply a record played back. The version was sent before the selected path
        // and yet comes after it; the screen leads and the open warning closes the list.
        EXPECT_EQ(Names(replay), (std::vector<std::string>{"initialize", "showInstallOptionScreen", "pathSelectedInFileBrowser",
                                                           "updateVerrinVersion", "showWarningAlert"}));
        EXPECT_EQ(replay[2].second, "{\"selectedPath\":\"/Apps/X\"}");
        // The window was shown once: "UILoaded" went once.
        EXPECT_EQ(recorder_.count("UILoaded"), 1u);

        // An answered warning is not shown again; progress and the quit question are.
        page.send("warningCloseClicked");
        // A new screen takes the place of the old one: the next replay has "showMainScreen" and no
        // longer "showInstallOptionScreen".
        view.handleMessage("showMainScreen", "");
        view.handleMessage("updateProgress", "<messageData><progress>42</progress></messageData>");
        page.send("quitClicked");
        replay = LoseAndReload(page);
        EXPECT_EQ(Names(replay), (std::vector<std::string>{"initialize", "showMainScreen", "updateProgress",
                                                           "pathSelectedInFileBrowser", "updateVerrinVersion",
                                                           "showQuitConfirmation"}));
        // Progress came in as XML and is replayed in its converted form, right after the screen it
        // belongs to.
        EXPECT_EQ(ParseJson(replay[2].second)["progress"].asString(), "42");
        // Two losses are recovered from silently; a native alert belongs to the third.
        EXPECT_TRUE(alerts_.empty());
        // "No": the run goes on.
        page.send("quitConfirmationNoClicked");
        EXPECT_EQ(recorder_.count("cancelClicked"), 0u);
    });
    EXPECT_EQ(view.getExitCode(), 0);
}

TEST_F(LostMainPage, SavedErrorAlertIsShownAgain) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        view.handleMessage("showMainScreen", "");
        view.handleMessage("qvInstallError", "<messageData><errorData><errorCode>120</errorCode>"
                                             "<isErrorResumable>true</isErrorResumable></errorData></messageData>");
        const std::string shown = page.last("showErrorAlert");
        const auto replay = LoseAndReload(page);
        // back() on an empty list is undefined, so the test must stop here if nothing was
        // replayed.
        ASSERT_FALSE(replay.empty());
        EXPECT_EQ(replay.back().first, "showErrorAlert");
        // The alert is repeated with the same data, byte for byte, and the saved error state is
        // still set after the reload.
        EXPECT_EQ(replay.back().second, shown);
        EXPECT_TRUE(view.getViewErrorState().isError);
    });
}

TEST_F(LostMainPage, ThirdLossEndsTheRunWithOne) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        view.handleMessage("showMainScreen", "");
        LoseAndReload(page);
        LoseAndReload(page);
        // Read after two successful reloads, so that the third loss can be shown to add none.
        const size_t loads = Loads(page);
        page.onMain([&] { page.view()->endWebProcess(); });
        Page::flush();
        EXPECT_EQ(Loads(page), loads);  // not loaded a third time
        ASSERT_EQ(alerts_.size(), 1u);
        EXPECT_FALSE(alerts_[0].empty());
        // The workflow is told to cancel, and the "quit" sent next plays its answer, which ends
        // the loop.
        EXPECT_EQ(recorder_.count("cancelClicked"), 1u);
        view.handleMessage("quit", "");
    });
    EXPECT_EQ(view.getExitCode(), 1);
    EXPECT_FALSE(shell.running());
}

// A page lost before it was ready: the run ends, "quit" before "UILoaded" included.
TEST_F(LostMainPage, LossBeforeReadyEndsTheRun) {
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(
        view,
        [&](Page& page) {
            page.onMain([&] { page.view()->endWebProcess(); });
            Page::flush();
            EXPECT_EQ(alerts_.size(), 1u);
            // The workflow is asked to cancel although it never heard "UILoaded", since the page
            // that would have caused it is gone.
            EXPECT_EQ(recorder_.count("cancelClicked"), 1u);
            EXPECT_EQ(recorder_.count("UILoaded"), 0u);
            // This "quit" ends the loop: nothing may wait on the loop after it.
            view.handleMessage("quit", "");
        },
        false);
    // Elsewhere a "quit" before the page is ready is ignored. After a loss it must be accepted,
    // and the exit code 1 set by the loss must survive it.
    EXPECT_EQ(view.getExitCode(), 1);
    EXPECT_TRUE(view.isViewInQuittingState());
}

}  // namespace
