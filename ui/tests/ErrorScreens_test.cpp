/*
 * Checks which screen, alert or workflow answer each kind of error data leads to. Run builds a
 * mediator for one application mode on a headless shell and hands the test its page; the test
 * feeds in error XML and compares the JSON messages that the page receives. Around that it looks
 * at the state kept for showing an error again, the product's own error record, the analytics
 * events and the close button. The later tests follow proxy credentials and sign-in addresses into
 * the HTML views, which a factory set by the fixture makes observable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/MessageData.h"
#include "ui/tests/UiTestKit.h"
#include "utils/CiJson.h"

using namespace uitest;

namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

// A null code leaves the errorCode element out, and so does an empty link or detail with its own
// element. The resumable text goes in unchanged, so that spellings such as "True" can be tried.
// Nothing is escaped: a detail containing markup becomes child elements unless the caller escapes
// it first.
std::string errorXml(const char* code, const std::string& resumable, const std::string& link = "",
                     const std::string& detail = "") {
    std::string xml = "<messageData><errorData>";
    if (code) xml += std::string("<errorCode>") + code + "</errorCode>";
    xml += "<isResumable>" + resumable + "</isResumable>";
    if (!link.empty()) xml += "<moreInfoLink>" + link + "</moreInfoLink>";
    if (!detail.empty()) xml += "<errorDetail>" + detail + "</errorDetail>";
    return xml + "</errorData></messageData>";
}

// A text that does not parse fails the test without stopping it, with the text itself in the
// failure report.
CiJson::Value parsed(const std::string& text) {
    CiJson::Value value;
    EXPECT_TRUE(CiJson::Reader().parse(text, value, false)) << text;
    return value;
}

// The canonical text of a JSON object, for comparisons with readable diffs.
std::string canonical(const CiJson::Value& value) { return CiJson::FastWriter().write(value); }

// A headless view that also keeps the proxy password it was given, and a
// list of every view made, in order (main view first, then the sign-in view).
class KeepingView : public HeadlessHtmlView {
public:
    void setProxyCredentials(const std::string& user, const std::string& password) override {
        // The base class gets the call first, so it still appears in the view's recorded calls;
        // the password is then stored here.
        HeadlessHtmlView::setProxyCredentials(user, password);
        std::lock_guard<std::mutex> lock(mutex_);
        password_ = password;
    }
    std::string password() {
        std::lock_guard<std::mutex> lock(mutex_);
        return password_;
    }

private:
    std::mutex mutex_;
    std::string password_;
};

std::mutex& madeMutex() {
    static std::mutex m;
    return m;
}
// The pointers are not owned and are good only while their views live. Views from several Run
// calls of one test follow one another here, so the second Run's views do not start at index 0.
std::vector<KeepingView*>& made() {
    static std::vector<KeepingView*> views;
    return views;
}
std::unique_ptr<AMBRELUtils::UIUtils::HtmlViewBackend> makeKeepingView() {
    auto view = std::make_unique<KeepingView>();
    std::lock_guard<std::mutex> lock(madeMutex());
    // Noted while the pointer is still at hand, because ownership goes to the caller on return.
    made().push_back(view.get());
    return view;
}
KeepingView* madeView(size_t index) {
    std::lock_guard<std::mutex> lock(madeMutex());
    // An index past the end gives null, which also lets a test check that a view has not been
    // made.
    return index < made().size() ? made()[index] : nullptr;
}

std::string writeScript(const lftest::ScratchDir& dir, const std::string& body) {
    const std::string tool = dir / "open";
    lftest::WriteFile(tool, "#!/bin/sh\n" + body);
    // The execute permission lets the script be started as a program in place of the real opener.
    chmod(tool.c_str(), 0755);
    return tool;
}

// Fixture that makes KeepingView the HTML view for the length of a test. The factory has to be in
// place before Run builds a mediator, since the mediator's views come from it.
class ErrorScreens : public UiTest {
protected:
    ErrorScreens() {
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&makeKeepingView);
        std::lock_guard<std::mutex> lock(madeMutex());
        made().clear();
        config_.setProductInstallLocation("/Applications/Lumen");
    }
    ~ErrorScreens() override {
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(nullptr);
        std::lock_guard<std::mutex> lock(madeMutex());
        // The list holds plain pointers, so it must not carry over into the next test.
        made().clear();
    }

    // Runs script against a loaded mediator of the mode.
    void Run(ApplicationMode mode, const std::function<void(ViewMediatorUI&, Page&)>& script) {
        ViewMediatorUI view(recorder_.gateway(), &config_, mode, &analytics_, &metadata_, &shell_);
        view.extractAndMapResources();
        Play(view, [&](Page& page) {
            // Drops what loading sent, so the script sees only the workflow messages it causes.
            // The analytics events are not cleared, which is why tests with several runs count
            // them from a remembered size.
            recorder_.clear();
            script(view, page);
        });
    }

    // What the page received while fn ran.
    static Messages During(Page& page, const std::function<void()>& fn) {
        const size_t before = page.messages().size();
        fn();
        const Messages all = page.messages();
        // Cuts off what was there before fn: with 3 messages before and 5 afterwards, the last 2
        // are returned.
        return Messages(all.begin() + static_cast<long>(before), all.end());
    }

    // The one "showErrorAlert" (or other named) message that fn sent; null otherwise.
    static CiJson::Value OnlyScreen(Page& page, const std::function<void()>& fn,
                                    const std::string& name = "showErrorAlert") {
        const Messages sent = During(page, fn);
        if (sent.size() != 1 || sent[0].first != name) {
            // The ASSERT macros cannot be used in a function that returns a value, so the failure
            // is added by hand. The null value returned lets the caller's checks run on and fail
            // too.
            ADD_FAILURE() << "expected one " << name << ", got " << sent.size() << " messages"
                          << (sent.empty() ? "" : ", first " + sent[0].first);
            return CiJson::Value();
        }
        EXPECT_EQ(sent[0].second.back(), '\n');
        return parsed(sent[0].second);
    }

    // One shell serves the whole test, so its recorded calls and its close button state carry over
    // from one Run to the next.
    HeadlessShell shell_;
};

// Table test over a JSON file: each entry names a mode, the error data to send and the complete
// screen expected for it. The canonical texts are compared, so a missing or an additional member
// fails as well as a wrong value.
TEST_F(ErrorScreens, ProductErrorsMatchTheirGoldens) {
    const CiJson::Value cases =
        parsed(lftest::ReadFile(std::string(LF_SOURCE_DIR) + "/ui/tests/data/product_error_screens.json"));
    ASSERT_TRUE(cases.isArray());
    product_->productName = product_->displayName = "Lumen Pro";
    for (ApplicationMode mode : {kModeProductInstall, kModeUninstall, kModeUpdate, kModeSuiteInstall}) {
        Run(mode, [&](ViewMediatorUI& view, Page& page) {
            for (CiJson::Value::ArrayIndex i = 0; i < cases.size(); ++i) {
                const CiJson::Value& c = cases[i];
                // The file mixes the modes; each run takes the entries of its own mode and passes
                // over the others.
                if (c["mode"].asInt() != mode) continue;
                const std::string code = c["code"].asString();
                // An entry without a "code" member sends no errorCode element at all, which is not
                // the same as an empty one.
                const std::string data = errorXml(c.isMember("code") ? code.c_str() : nullptr,
                                                  c["isResumable"].asString(), "https://h/more",
                                                  c["detail"].asString());
                const CiJson::Value screen = OnlyScreen(page, [&] { view.handleQVInstallError(data); });
                EXPECT_EQ(canonical(screen), canonical(c["screen"])) << "mode " << mode << " code " << code;
                // Counts the additional buttons on the screen. The three must be present as
                // strings, "true" or otherwise, and no more than one may be "true".
                int shown = 0;
                for (const char* button : {"showRetry", "showContinue", "showLearnMoreButton"}) {
                    EXPECT_TRUE(screen[button].isString()) << button;
                    shown += screen[button].asString() == "true";
                }
                EXPECT_LE(shown, 1);
                EXPECT_TRUE(product_->errorState.isError) << code;
            }
        });
    }
}

// The same codes are answered differently by mode. In a suite, an error that cannot be resumed
// sends skipClicked and shows nothing; when a single product is installed it gets a screen. Some
// codes lead past the error screen altogether.
TEST_F(ErrorScreens, SuiteSkipsAndSpecialCodes) {
    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        // Not resumable and skippable: the workflow moves on before the call returns.
        const Messages sent = During(page, [&] {
            view.handleQVInstallError(errorXml("121", "false"));
            EXPECT_EQ(recorder_.names(), std::vector<std::string>{"skipClicked"});
        });
        EXPECT_TRUE(sent.empty());
        // The skipped error leaves its traces although no screen was shown: it is kept on the
        // product and sent as one analytics event.
        EXPECT_TRUE(product_->errorState.isError);
        EXPECT_EQ(product_->errorState.errorType, "ProductInstallationwriteErrorNew");
        ASSERT_EQ(analytics_.events().size(), 1u);
        EXPECT_EQ(analytics_.events()[0].code, 12);
        EXPECT_EQ(analytics_.events()[0].errorCode, "121");
        EXPECT_FALSE(analytics_.events()[0].isResumable);

        // A resumable error does stop the suite, on a screen that offers both retrying and
        // skipping.
        const CiJson::Value retry = OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("119", "true")); });
        EXPECT_EQ(retry["showRetry"].asString(), "true");
        EXPECT_EQ(retry["showSkipButton"].asString(), "true");
        EXPECT_TRUE(product_->errorState.isRetryable);
        EXPECT_TRUE(product_->errorState.offersSkip);
        // Only exactly "true" is resumable: this one is skipped.
        recorder_.clear();
        EXPECT_TRUE(During(page, [&] { view.handleQVInstallError(errorXml("119", "True")); }).empty());
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"skipClicked"});
    });

    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        const CiJson::Value screen = OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("119", "true")); });
        EXPECT_EQ(screen["showRetry"].asString(), "true");
        // Outside a suite the member is left out, not set to "false".
        EXPECT_FALSE(screen.isMember("showSkipButton"));
        // The last thing the shell was asked is to switch the close button off, so the error
        // screen has to be answered through its own buttons.
        EXPECT_EQ(shell_.calls().back(), "close:off");
        EXPECT_EQ(OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("119", "True")); })["showRetry"].asString(),
                  "false");

        // Code 130 is taken as a success: the workflow is moved on by skipClicked even outside a
        // suite, with no screen and no further event. The exact list also shows that the screens
        // before it sent nothing to the workflow.
        const size_t events = analytics_.events().size();
        EXPECT_TRUE(During(page, [&] { view.handleQVInstallError(errorXml("130", "false")); }).empty());
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"skipClicked"});
        EXPECT_EQ(analytics_.events().size(), events);

        // Codes 118 and 124 have screens of their own, which carry no data and, as the count below
        // shows, add no analytics event.
        EXPECT_EQ(During(page, [&] { view.handleQVInstallError(errorXml("118", "true")); }),
                  (Messages{{"showNoNetworkScreen", ""}}));
        // Switched on by hand because the earlier screens left it off; otherwise the check below
        // could not tell whether the proxy alert turns it off itself.
        shell_.setCloseButtonEnabled(true);
        EXPECT_EQ(During(page, [&] { view.handleQVInstallError(errorXml("124", "true")); }),
                  (Messages{{"showProxyAlert", ""}}));
        EXPECT_FALSE(shell_.closeButtonEnabled());
        EXPECT_EQ(analytics_.events().size(), events);

        EXPECT_EQ(OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("188", "false")); })["errorType"].asString(),
                  "ProductInstallationBuildNotSupprted");
    });
    const std::string log = Log();
    EXPECT_TRUE(has(log, "Considering Error 130 as success."));
    EXPECT_TRUE(has(log, "The version of the ORVEL/ZIM installed is not compatible with the installer. Install the "
                         "appropriate version of ORVEL/ZIM and try again."));
    EXPECT_TRUE(has(log, "setting view error state to true"));
}

TEST_F(ErrorScreens, BrokenErrorDataStillGetsAScreen) {
    product_->productName = product_->displayName = "Lumen Pro";
    // Four ways for the data to be unusable: no XML, no text, no error data, and a document cut
    // off inside a code that is not a number. Each handler must still show the general error of
    // its own kind.
    struct Case {
        const char* data;
    } cases[] = {{"not xml at all"}, {""}, {"<messageData/>"}, {"<messageData><errorData><errorCode>12abc"}};
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        // One mediator takes the texts in turn, so a broken one must not leave anything behind
        // that changes the next screen.
        for (const Case& c : cases) {
            const CiJson::Value product = OnlyScreen(page, [&] { view.handleQVInstallError(c.data); });
            EXPECT_EQ(product["errorType"].asString(), "ProductInstallationInitializeFailed") << c.data;
            // The product's name comes from the product record, so it is there even when nothing
            // could be read from the data.
            EXPECT_EQ(product["errorParam"].asString(), "Lumen Pro") << c.data;
            EXPECT_EQ(OnlyScreen(page, [&] { view.handleOrvelInstallError(c.data); })["errorType"].asString(),
                      "InitErrorGeneric")
                << c.data;
            EXPECT_EQ(OnlyScreen(page, [&] { view.handlePackageDownloadError(c.data); })["errorType"].asString(),
                      "PackageDownloadGenericHTTPError")
                << c.data;
        }
    });
}

// Errors about the install location appear as an alert over the current view, not as a screen of
// their own. They are saved separately from the screen errors, together with the location, so that
// the alert can be shown again.
TEST_F(ErrorScreens, PathAlerts) {
    product_->productName = product_->displayName = "Lumen Pro";
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        // A view other than the first and an enabled close button are set up beforehand, so the
        // checks below would notice a switch of view or a disabled button.
        view.showOzmView();
        shell_.setCloseButtonEnabled(true);
        const std::string link = "https://h/space";
        const CiJson::Value space = OnlyScreen(
            page, [&] { view.handleQVInstallError(errorXml("133", "false", link, "2.5 GB")); }, "showErrorAlertForPath");
        // The whole message is compared, so each member is listed. The detail "2.5 GB" becomes
        // errorParam, and errorParamType is "1", which the saved state below holds as
        // kErrorParamDiskSpace.
        CiJson::Value expected(CiJson::objectValue);
        expected["errorCode"] = "133";
        expected["alertTitle"] = "ProductInstallationTitlediskSpaceErr";
        expected["alertText"] = "ProductInstallationdiskSpaceErr3";
        expected["leftBtnText"] = "Quit";
        expected["rightBtnText"] = "Retry";
        expected["installLocation"] = "/Applications/Lumen";
        expected["showAlertIcon"] = "true";
        expected["errorParam"] = "2.5 GB";
        expected["moreInfoLink"] = link;
        expected["errorParamType"] = "1";
        EXPECT_EQ(canonical(space), canonical(expected));
        // No view switch, the close button left alone.
        EXPECT_EQ(view.getCurrentView(), 1u);
        EXPECT_TRUE(shell_.closeButtonEnabled());
        const ViewPathErrorState saved = view.getViewPathErrorState();
        EXPECT_TRUE(saved.isPathError);
        EXPECT_EQ(saved.installLocation, "/Applications/Lumen");
        EXPECT_EQ(saved.errorParamType, kErrorParamDiskSpace);
        ASSERT_EQ(analytics_.events().size(), 1u);
        // The data said "false", but an alert with a "Retry" button counts as resumable in the
        // event.
        EXPECT_TRUE(analytics_.events()[0].isResumable);

        // A path error that is not about disk space has type "0": the product's name takes the
        // place of the detail, and the link is left empty although the data brought one.
        const CiJson::Value access = OnlyScreen(
            page, [&] { view.handleQVInstallError(errorXml("140", "false", link)); }, "showErrorAlertForPath");
        EXPECT_EQ(access["errorParamType"].asString(), "0");
        EXPECT_EQ(access["errorParam"].asString(), "Lumen Pro");
        EXPECT_EQ(access["alertTitle"].asString(), "ProductInstallationTitleRegistryError");
        EXPECT_EQ(access["alertText"].asString(), "ProductInstallationaccessPermissionErrNew");
        EXPECT_EQ(access["moreInfoLink"].asString(), "");
        EXPECT_FALSE(access.isMember("showSkipButton"));

        // Type 1 marks the product without touching its saved texts.
        product_->errorState = SingleProductData::ErrorState();
        // A text that no code here produces, so it can be seen whether the alert writes to it.
        product_->errorState.errorType = "EarlierScreen";
        OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("179", "false")); }, "showErrorAlertForPath");
        EXPECT_TRUE(product_->errorState.isError);
        EXPECT_TRUE(product_->errorState.isRetryable);
        EXPECT_EQ(product_->errorState.errorType, "EarlierScreen");
        // Still empty from the reset above, although the alert itself came with code 179.
        EXPECT_EQ(product_->errorState.errorCode, "");
    });

    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        // In a suite the product's path alert also offers to skip the product, even though the
        // data is marked as not resumable.
        EXPECT_EQ(OnlyScreen(
                      page, [&] { view.handleQVInstallError(errorXml("189", "false")); }, "showErrorAlertForPath")
                      ["showSkipButton"]
                          .asString(),
                  "true");
        // Button texts compare exactly: "retry" does not make the alert resumable.
        const size_t events = analytics_.events().size();
        const CiJson::Value lower = OnlyScreen(
            page,
            [&] {
                // Called directly because the button texts are not part of the error data that
                // errorXml can build.
                view.showPathErrorAlert("189", "T", "A", "Quit", "retry", "/x", "true", "", "",
                                        ViewMediatorBase::kProductWorkflow, true, kErrorParamDefault);
            },
            "showErrorAlertForPath");
        // Without an exact "Retry" the skip button is missing too, although this is a product's
        // alert in a suite.
        EXPECT_FALSE(lower.isMember("showSkipButton"));
        ASSERT_EQ(analytics_.events().size(), events + 1);
        EXPECT_FALSE(analytics_.events().back().isResumable);
        EXPECT_FALSE(product_->errorState.isRetryable);
        // Here neither button is "Retry" and the alert does not belong to the product workflow, so
        // no skip is offered.
        EXPECT_TRUE(OnlyScreen(
                        page,
                        [&] {
                            view.showPathErrorAlert("189", "T", "A", "Continue", "Close", "/x", "true", "", "",
                                                    ViewMediatorBase::kOtherWorkflow, true, kErrorParamDefault);
                        },
                        "showErrorAlertForPath")
                        .isMember("showSkipButton"));
    });
}

// For these errors the detail is itself XML, and the screen's parameter is taken out of it. System
// requirements supply a description and a link that depends on the environment; conflicts supply a
// list of process names.
TEST_F(ErrorScreens, SystemRequirementsAndConflicts) {
    const std::string requirement =
        "<SystemRequirement><FailingDescription>d</FailingDescription><LearnMoreUrl><Prod>p</Prod><Stage></Stage>"
        "</LearnMoreUrl></SystemRequirement>";
    std::string escaped = requirement;
    // Turns each "<" into "&lt;". The search goes on from the replaced place, where no "<" is
    // left, so the loop moves forward and ends. A ">" may stand as it is in XML text.
    for (size_t at = escaped.find('<'); at != std::string::npos; at = escaped.find('<', at)) escaped.replace(at, 1, "&lt;");
    // The detail works both escaped and as real child elements. PROD and PRODUCTION pick the Prod
    // address, so the first case gives description "d", link "p" and a learn-more button. STAGE
    // picks its own empty address, and lower-case "prod" does not count as production, so both
    // keep the description but get no link and no button. A detail that is no XML, or is empty,
    // gives neither.
    struct Case {
        const char* environment;
        std::string detail;
        const char* button;
        const char* param;
        const char* link;
    } cases[] = {
        {"PROD", escaped, "true", "d", "p"},        {"PRODUCTION", requirement, "true", "d", "p"},
        {"STAGE", escaped, "false", "d", ""},       {"prod", escaped, "false", "d", ""},
        {"PROD", "no &lt;xml", "false", "", ""},    {"PROD", "", "false", "", ""},
    };
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        for (const Case& c : cases) {
            // Changed while the mediator is alive, so the environment has to be read again for
            // each error.
            config_.setValueForKey("environment", c.environment);
            const CiJson::Value screen =
                OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("195", "false", "https://h/x", c.detail)); });
            EXPECT_EQ(screen["errorType"].asString(), "InitErrorIncompatibleHardware");
            EXPECT_EQ(screen["showLearnMoreButton"].asString(), c.button) << c.environment << " " << c.detail;
            EXPECT_EQ(screen["errorParam"].asString(), c.param) << c.detail;
            EXPECT_EQ(screen["moreInfoLink"].asString(), c.link) << c.environment << " " << c.detail;
            EXPECT_EQ(screen["errorTitle"].asString(), "");
        }

        const std::string two =
            "<messageData><errorData><conflictingProcesses><process>A</process><process>B</process>"
            "</conflictingProcesses></errorData></messageData>";
        const CiJson::Value conflict = OnlyScreen(page, [&] { view.handleConflictingProcess(two); });
        // The list starts with one "<br>" and adds "- name<br>" for each process, so A and B give
        // the text below, and a list without processes gives the bare "<br>".
        EXPECT_EQ(conflict["errorParam"].asString(), "<br>- A<br>- B<br>");
        // The data held no code; the conflict handler supplies this one itself.
        EXPECT_EQ(conflict["errorCode"].asString(), "131");
        EXPECT_EQ(conflict["showContinue"].asString(), "true");
        EXPECT_EQ(conflict["appendParamsAtEnd"].asString(), "true");
        EXPECT_EQ(conflict["errorTitle"].asString(), "ProductInstallationTitleConflict");
        EXPECT_FALSE(view.getViewErrorState().isSkipAllowed);
        EXPECT_EQ(OnlyScreen(page, [&] { view.handleConflictingProcess("<messageData><errorData/></messageData>"); })
                      ["errorParam"]
                          .asString(),
                  "<br>");
        // A conflict detail that is no XML leaves the parameter empty.
        EXPECT_EQ(OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("131", "false", "", "plain")); })
                      ["errorParam"]
                          .asString(),
                  "");
    });
}

// Compares three errors in a suite. Conflicts and failed update checks get a screen even when they
// are not resumable, whereas a launch error with the same flag is skipped.
TEST_F(ErrorScreens, SuiteConflictsAndUpdateChecksAreNotSkipped) {
    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        const std::string one = "<messageData><errorData><conflictingProcesses><process>A</process>"
                                "</conflictingProcesses></errorData></messageData>";
        EXPECT_FALSE(OnlyScreen(page, [&] { view.handleConflictingProcess(one); }).isMember("showSkipButton"));
        // Marked as not resumable, yet shown: OnlyScreen fails if the suite skips it without a
        // message.
        const CiJson::Value update =
            OnlyScreen(page, [&] { view.handleQVCheckForUpdateError(errorXml("5", "false", "https://h/u")); });
        EXPECT_EQ(update["errorType"].asString(), "CheckForUpdateFailed");
        EXPECT_EQ(update["errorTitle"].asString(), "CheckForUpdateFailedTitle");
        EXPECT_EQ(update["moreInfoLink"].asString(), "https://h/u");
        // A launch error that cannot go on is skipped in the suite.
        EXPECT_TRUE(During(page, [&] { view.handleQVLaunchError(errorXml("5", "false")); }).empty());
        // The single entry belongs to the launch error, so the two errors before it sent nothing
        // to the workflow.
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"skipClicked"});
        // The same launch error marked as resumable stops the suite and offers both buttons.
        const CiJson::Value launch =
            OnlyScreen(page, [&] { view.handleQVLaunchError(errorXml("5", "true", "https://h/l")); });
        EXPECT_EQ(launch["errorType"].asString(), "QVLaunchFailed");
        EXPECT_EQ(launch["errorTitle"].asString(), "QVLaunchFailedTitle");
        EXPECT_EQ(launch["showRetry"].asString(), "true");
        EXPECT_EQ(launch["showSkipButton"].asString(), "true");
        EXPECT_EQ(launch["moreInfoLink"].asString(), "https://h/l");
    });
}

TEST_F(ErrorScreens, DesktopApplicationAndDownloadErrors) {
    // The screen depends on code, flag and mode together. Code 23 has one type, but its title is
    // RetryInstallationTitle when installing and RetryUninstallationTitle when uninstalling. A
    // resumable error takes the Retry title and the retry button, any other the failed title of
    // its mode. The last entry, 999, ends at the general error.
    struct Case {
        ApplicationMode mode;
        const char* code;
        const char* resumable;
        const char* type;
        const char* title;
        const char* retry;
    } orvel[] = {
        {kModeProductInstall, "212", "false", "ORVELInstallDownloadResumableErr", "InstallationFailedTitle", "false"},
        {kModeProductInstall, "23", "true", "ORVELInstallErrorDiskSpace", "RetryInstallationTitle", "true"},
        {kModeUninstall, "23", "true", "ORVELInstallErrorDiskSpace", "RetryUninstallationTitle", "true"},
        {kModeUpdate, "24", "true", "ORVELInstallAdminErrorUpdate", "RetryUpdatingTitle", "true"},
        {kModeUninstall, "81", "false", "InitErrorAnotherInstallerRunningUninstall", "UninstallationFailedTitle",
         "false"},
        {kModeUpdate, "85", "false", "ORVELInstallWaitOrCloseOtherInstancesNotifierUpdate", "UpdateFailedTitle",
         "false"},
        {kModeProductInstall, "204", "false", "ORVELInstallFileAccessError", "InstallationFailedTitle", "false"},
        {kModeProductInstall, "999", "false", "InitErrorGeneric", "InstallationFailedTitle", "false"},
    };
    for (const Case& c : orvel) {
        // The mode is fixed when the mediator is made, so each entry needs a run of its own.
        Run(c.mode, [&](ViewMediatorUI& view, Page& page) {
            // Remembered for each entry, because the events of the earlier runs are still in the
            // list.
            const size_t events = analytics_.events().size();
            // Sent under the uninstall name in each mode: the titles must follow the mediator's
            // mode and not the name of the message.
            const CiJson::Value screen =
                OnlyScreen(page, [&] { view.handleMessage("orvelUninstallError", errorXml(c.code, c.resumable)); });
            EXPECT_EQ(screen["errorType"].asString(), c.type) << c.code;
            EXPECT_EQ(screen["errorTitle"].asString(), c.title) << c.code;
            EXPECT_EQ(screen["showRetry"].asString(), c.retry) << c.code;
            EXPECT_EQ(screen["errorCode"].asString(), c.code);
            ASSERT_EQ(analytics_.events().size(), events + 1);
            EXPECT_EQ(analytics_.events().back().code, 5);
            // Not a product's error: the product record stays clear.
            EXPECT_FALSE(product_->errorState.isError);
        });
    }
    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        // Code 212 gave an ordinary screen in the table above, where it was not resumable; marked
        // as resumable it leads to the proxy alert. Code 206 leads to the no-network screen even
        // without the flag.
        EXPECT_EQ(During(page, [&] { view.handleOrvelInstallError(errorXml("212", "true")); }),
                  (Messages{{"showProxyAlert", ""}}));
        EXPECT_EQ(During(page, [&] { view.handleOrvelInstallError(errorXml("206", "false")); }),
                  (Messages{{"showNoNetworkScreen", ""}}));
        // Never skipped, even in the suite.
        EXPECT_FALSE(OnlyScreen(page, [&] { view.handleOrvelInstallError(errorXml("21", "false")); }).isNull());
        // Stays empty over the three errors of this run: none of them was answered with a skip.
        EXPECT_TRUE(recorder_.names().empty());
    });

    // Codes 113 and 4711 both end at the general download error. Code 125 has its own type but
    // shares the general title.
    struct Download {
        const char* code;
        const char* type;
        const char* title;
    } downloads[] = {
        {"119", "PackageDownloadServerNotResponsingError", "PackageDownloadServerNotResponsingTitle"},
        {"120", "PackageDownloadDiskSpaceError", "PackageDownloadDiskSpaceTitle"},
        {"113", "PackageDownloadGenericHTTPError", "DownloadFailedTitle"},
        {"4711", "PackageDownloadGenericHTTPError", "DownloadFailedTitle"},
        {"125", "PackageDownloadInvalidURLError", "DownloadFailedTitle"},
    };
    Run(kModeNimboPackageDownload, [&](ViewMediatorUI& view, Page& page) {
        const size_t events = analytics_.events().size();
        for (const Download& d : downloads) {
            const CiJson::Value screen =
                OnlyScreen(page, [&] { view.handleMessage("downloadPackageError", errorXml(d.code, "false")); });
            EXPECT_EQ(screen["errorType"].asString(), d.type) << d.code;
            EXPECT_EQ(screen["errorTitle"].asString(), d.title) << d.code;
            // A download can be retried in each of these cases, although the data says that it is
            // not resumable.
            EXPECT_EQ(screen["showRetry"].asString(), "true") << d.code;
        }
        EXPECT_EQ(During(page, [&] { view.handlePackageDownloadError(errorXml("118", "false")); }),
                  (Messages{{"showNoNetworkScreen", ""}}));
        // Download errors send no analytics event.
        EXPECT_EQ(analytics_.events().size(), events);
    });

    // The message sent below brings no link, so the learn-more address can only come from the
    // product record.
    product_->moreInfoUrl = "https://other.example/product";
    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        // Learn more is not resumable: skippable in the suite, so the workflow moves on.
        EXPECT_TRUE(During(page, [&] { view.handleMessage("thirdPartyInstallError", errorXml("77", "false")); }).empty());
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"skipClicked"});
        EXPECT_EQ(product_->errorState.errorType, "ThirdPartyProductInstallationGenericError");
        EXPECT_EQ(product_->errorState.moreInfoLink, "https://other.example/product");
        // The third-party error's own code is passed on as the parameter.
        EXPECT_EQ(product_->errorState.errorParam, "77");
        EXPECT_EQ(product_->errorState.ErrorSecondButton, kSecondButtonLearnMore);
    });
}

// A saved screen comes back when a dialog over it is dismissed, and it is forgotten when the user
// retries. Showing it again must not count as a new error of the product.
TEST_F(ErrorScreens, ReshowingAndAnswers) {
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        const Messages first = During(page, [&] { view.handleQVInstallError(errorXml("119", "true")); });
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(product_->errorState.isError);
        const size_t events = analytics_.events().size();
        // The confirmation covers the error screen; answering no has to bring back the very same
        // message, name and data alike.
        page.send("quitClicked");
        EXPECT_EQ(page.last("showQuitConfirmation"), "");
        const Messages again = During(page, [&] { page.send("quitConfirmationNoClicked"); });
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0], first[0]);
        EXPECT_EQ(analytics_.events().size(), events);
        // The mark was set by the first showing, so this shows that the repeated one takes it
        // away: it is not counted as the product's error, nor as another event.
        EXPECT_FALSE(product_->errorState.isError);
        // The re-shown screen is saved again, the product stays clear.
        EXPECT_TRUE(view.getViewErrorState().isError);
        // Closing a warning goes the same way as refusing to quit, and the screen can be shown
        // again more than once.
        EXPECT_EQ(During(page, [&] { page.send("warningCloseClicked"); }), Messages{first[0]});
        EXPECT_FALSE(product_->errorState.isError);

        // Raised anew because the repeated showings left the product unmarked and the retry below
        // needs a mark to clear.
        OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("119", "true")); });
        EXPECT_TRUE(product_->errorState.isError);
        EXPECT_FALSE(shell_.closeButtonEnabled());
        recorder_.clear();
        page.send("retryClicked");
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"retryClicked"});
        // Retrying passes the click on to the workflow, forgets both the saved screen and the
        // product's mark, and gives the close button back.
        EXPECT_FALSE(view.getViewErrorState().isError);
        EXPECT_FALSE(product_->errorState.isError);
        EXPECT_TRUE(shell_.closeButtonEnabled());
    });
}

// The path alert has its own saved state and two ways back onto the screen: a plain repeat, which
// counts as nothing new, and a change of location, which counts as a fresh error of the product.
TEST_F(ErrorScreens, PathAlertShownAgainAndRetried) {
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        OnlyScreen(page, [&] { view.handleQVInstallError(errorXml("179", "false")); }, "showErrorAlertForPath");
        // A dismissed dialog shows the saved alert again, as an other error.
        const size_t events = analytics_.events().size();
        // Cleared by hand, because otherwise a repeat that wrongly marked the product could not be
        // told from the mark of the first alert.
        product_->errorState.isError = false;
        const CiJson::Value again =
            OnlyScreen(page, [&] { page.send("warningCloseClicked"); }, "showErrorAlertForPath");
        EXPECT_EQ(again["alertText"].asString(), "ProductInstallationNotFullPathError");
        EXPECT_EQ(analytics_.events().size(), events);
        EXPECT_FALSE(product_->errorState.isError);

        // The chooser here keeps the location it starts from: the alert is
        // shown again with it, as the product's error.
        const CiJson::Value changed = OnlyScreen(
            page, [&] { page.send("locationChangeClicked", "{\"installLocation\":\"/opt/Lumen\"}"); },
            "showErrorAlertForPath");
        // The location the page sent replaces the one in the alert, both on the page and in the
        // saved state.
        EXPECT_EQ(changed["installLocation"].asString(), "/opt/Lumen");
        EXPECT_EQ(view.getViewPathErrorState().installLocation, "/opt/Lumen");
        EXPECT_TRUE(product_->errorState.isError);
        // One more than before the repeat: the changed location was reported, while the plain
        // repeat before it was not.
        EXPECT_EQ(analytics_.events().size(), events + 1);

        page.send("locationRetryClicked", "{\"installLocation\":\"/opt/Lumen\"}");
        // Retrying with a location forgets the saved alert and clears the product's mark, and the
        // click reaches the workflow once.
        EXPECT_FALSE(view.getViewPathErrorState().isPathError);
        EXPECT_FALSE(product_->errorState.isError);
        EXPECT_EQ(recorder_.count("locationRetryClicked"), 1u);
    });
}

TEST_F(ErrorScreens, ProxyCredentialsReachEveryView) {
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page&) {
        // Views are numbered in the order they were made: 0 is the main view and 1 the sign-in
        // view, and both exist as soon as the mediator is loaded.
        KeepingView* main = madeView(0);
        KeepingView* ozm = madeView(1);
        ASSERT_TRUE(main && ozm);
        EXPECT_EQ(madeView(2), nullptr);  // the separate sign-in window's view is made later
        view.handleMessage("setProxyCredentials",
                           "<messageData><proxyUserName>proxy-user</proxyUserName><proxyPassword>s3cr3t-pw"
                           "</proxyPassword></messageData>");
        Page::flush();
        for (KeepingView* v : {main, ozm}) {
            EXPECT_EQ(v->calls().back().op, "proxy");
            EXPECT_EQ(v->calls().back().b, "proxy-user");
            EXPECT_EQ(v->password(), "s3cr3t-pw");
        }
        // An absent element keeps what was set; an empty one empties it.
        view.handleMessage("setProxyCredentials", "<messageData><proxyUserName>other</proxyUserName></messageData>");
        Page::flush();
        EXPECT_EQ(ozm->calls().back().b, "other");
        EXPECT_EQ(ozm->password(), "s3cr3t-pw");
        view.handleMessage("setProxyCredentials", "<messageData><proxyPassword></proxyPassword></messageData>");
        Page::flush();
        EXPECT_EQ(main->calls().back().b, "other");
        EXPECT_EQ(main->password(), "");
    });
    const std::string log = Log();
    EXPECT_TRUE(has(log, "<proxyUserName>****</proxyUserName><proxyPassword>****</proxyPassword>"));
    // Looks through the whole log, not just the masked line above, so the values must not turn up
    // in another entry either.
    EXPECT_FALSE(has(log, "s3cr3t-pw"));
    EXPECT_FALSE(has(log, "proxy-user"));
}

// Sign-in either loads the login page in the embedded view or opens the user's browser and loads a
// waiting page. When the browser cannot be opened, the workflow is told and no waiting page is
// loaded.
TEST_F(ErrorScreens, SignInStarts) {
    lftest::ScratchDir tools;
    // This opener appends each of its arguments as a line to the file "argv" beside the script, so
    // the file shows what was opened, how often and with how many arguments.
    const std::string recording = writeScript(tools, "for a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/argv\"\n");
    lftest::ScopedEnv opener("TRV_TOOL_OPEN", recording);
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        KeepingView* ozm = madeView(1);
        ASSERT_TRUE(ozm);
        EXPECT_EQ(During(page, [&] {
                      view.handleMessage("showOZMScreen",
                                         "<messageData><loginURL>https://id.example/login?a=1</loginURL></messageData>");
                  }),
                  (Messages{{"showSpinnerScreen", ""}}));
        EXPECT_FALSE(view.isBrowserSignInRunning());
        EXPECT_EQ(ozm->url(), "https://id.example/login?a=1");
        // The login page is loading, but its view stays hidden and the main view stays current
        // with the spinner.
        EXPECT_FALSE(ozm->visible());
        EXPECT_EQ(view.getCurrentView(), 0u);

        const std::string browser =
            "<messageData><ozmScreenURL>https://id.example/wait</ozmScreenURL>"
            "<ozmBrowserURL>https://id.example/browser?x=1</ozmBrowserURL></messageData>";
        view.handleMessage("showBrowserOZMScreen", browser);
        EXPECT_TRUE(view.isBrowserSignInRunning());
        // A single line means that the opener was started once, with the address as its one
        // argument.
        EXPECT_EQ(lftest::ReadFile(tools / "argv"), "https://id.example/browser?x=1\n");
        EXPECT_EQ(ozm->url(), "https://id.example/wait");
        EXPECT_TRUE(recorder_.names().empty());

        // The identity service's address is opened only when it is a web address.
        view.handleMessage("showBrowserOZMScreen",
                           "<messageData><ozmScreenURL>https://id.example/other</ozmScreenURL>"
                           "<ozmBrowserURL>file:///etc/passwd</ozmBrowserURL></messageData>");
        // The refused address left no second line, and the view below still shows the earlier
        // waiting page and not the new one.
        EXPECT_EQ(lftest::ReadFile(tools / "argv"), "https://id.example/browser?x=1\n");
        EXPECT_EQ(ozm->url(), "https://id.example/wait");
        ASSERT_EQ(recorder_.names(), std::vector<std::string>{"browserSignInError"});
        // The failure goes to the workflow with an error type in its data, so the workflow can
        // tell it from other sign-in results.
        EXPECT_EQ(recorder_.sent()[0].target, kTargetWorkflow);
        std::string errorType;
        EXPECT_TRUE(getMessageFieldValue(recorder_.sent()[0].data, "/messageData/errorType", errorType));
        EXPECT_EQ(errorType, "browserSignInFail");
    });
    // From here on the opener is a program that does nothing but end with a failure status, so a
    // proper web address fails as well.
    lftest::ScopedEnv failing("TRV_TOOL_OPEN", "/bin/false");
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page&) {
        // The first run made views 0 and 1, and the list was not cleared in between, so this run's
        // sign-in view is number 3.
        KeepingView* ozm = madeView(3);
        ASSERT_TRUE(ozm);
        view.handleMessage("showBrowserOZMScreen",
                           "<messageData><ozmScreenURL>https://id.example/wait</ozmScreenURL>"
                           "<ozmBrowserURL>https://id.example/browser</ozmBrowserURL></messageData>");
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"browserSignInError"});
        // Still empty: the waiting page is not loaded when opening the browser has failed.
        EXPECT_EQ(ozm->url(), "");
    });
    const std::string log = Log();
    // Both kinds of failure leave the same log entry, one for the opener that failed and one for
    // the address that was refused.
    EXPECT_TRUE(has(log, "Failed to open external url https://id.example/browser in the default browser"));
    EXPECT_TRUE(has(log, "Failed to open external url file:///etc/passwd in the default browser"));
}

}  // namespace
