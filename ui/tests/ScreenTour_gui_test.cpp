/*
 * Drives the real installer pages in web views inside a GTK window and checks texts, clicks,
 * keyboard focus, recovery from a killed page and drawn pixels. Tour builds a shell and a
 * mediator, loads the page on the calling thread and runs the test's body on a second thread,
 * which sends messages, waits for the page and reads it by script. What the page answers ends up
 * in recorder_, where LastTo finds it. Page and workflow work asynchronously, so the bodies wait
 * with Showing or Eventually before they check. GTK calls made from a body must go through
 * MainThread::runSync.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>

#include "core/MessageData.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/GtkKeys.h"
#include "testing/support/PngMeasure.h"
#include "ui/Dictionary.h"
#include "ui/webkit/WebKitHtmlView.h"
#include "ui/shell/GtkShell.h"
#include "core/StartupSteps.h"
#include "testing/viewtester/WebProcesses.h"
#include "ui/shell/NativeAlerts.h"
#include "ui/tests/GtkAlertProbe.h"
#include "ui/tests/HtmlViewReports.h"
#include "ui/tests/UiTestKit.h"
#include "workflow/ProgressManager.h"

using namespace uitest;

namespace {

// The resources of the built bundle. SetUp copies them for the test and also reads the expected
// texts from them, so pages and expectations come from the same files.
const std::string kResources = std::string(LF_BINARY_DIR) + "/bundle/Install.app/Contents/Resources";

// The real mediator in the GTK shell with web views and the bundle's own
// pages: the tour plays the workflow and clicks the page's controls.
class ScreenTour : public UiTest {
protected:
    // Without a display the test ends here. The web view factory and the copied resources must be
    // in place before Tour builds its mediator and loads the page.
    void SetUp() override {
        ASSERT_TRUE(GtkShell::openDisplay());
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&AMBRELUtils::UIUtils::makeWebKitHtmlView);
        AMBRELUtils::FileUtils::utilCopySrcFolderToDstFolder(kResources, bundle_ / "Install.app/Contents/Resources");
        // The comparison serves as the index: false is 0 and holds English, true is 1 and holds
        // German. Text uses its german argument in the same way.
        for (const char* locale : {"en_US", "de_DE"})
            ASSERT_TRUE(Dictionary::parse(lftest::ReadFile(kResources + "/Dictionary/" + locale + ".json"),
                                          dictionaries_[std::string(locale) == "de_DE"]));
    }
    // Expected texts come from the dictionary and are not written out in the tests, so a reworded
    // entry needs no change here.
    std::string Text(const std::string& key, bool german = false) {
        return Dictionary::message(dictionaries_[german], key);
    }
    // Runs the script in frame 0, the main page; PanelName uses frame 1 for the product panel. A
    // script that cannot run fails the test and is printed. Where the page may be gone, Quiet is
    // used because it expects nothing.
    std::string Script(ViewMediatorUI& view, const std::string& script) {
        std::string result;
        EXPECT_TRUE(view.getMainHtmlView().executeScript(script, 0, result)) << script;
        return result;
    }
    // The page names its current screen or alert in the body's data-screen attribute, and the
    // waits in the tours rest on it.
    std::string Shown(ViewMediatorUI& view) { return Script(view, "document.body.dataset.screen"); }
    // A script that may meet no page (its process ended): "" then.
    static std::string Quiet(ViewMediatorUI& view, const std::string& script) {
        std::string result;
        return view.getMainHtmlView().executeScript(script, 0, result) ? result : "";
    }
    // Ends the page's web process and waits until the reloaded page shows
    // screen with the given text in control.
    bool BackAfterLoss(ViewMediatorUI& view, const std::string& screen, const std::string& control,
                       const std::string& text) {
        // The old page answers nothing once marked.
        Quiet(view, "window.lfOldPage = 1");
        // Zero ended processes means that there was nothing to lose, so waiting for a reload would
        // prove nothing.
        if (lftest::EndWebProcesses(getpid()) == 0) return false;
        // The probe answers "" as long as the marked old page is there. Otherwise it gives screen
        // and text joined by a bar, such as "showInstallOptionScreen|/Apps/X". An input gives its
        // value, since its textContent is empty; other elements give their text. Without the mark,
        // the old page could answer with the expected text before it is gone.
        const std::string probe = "(function(){if(window.lfOldPage)return '';var e=document.getElementById('" + control +
                                  "');return document.body.dataset.screen+'|'+(e?(e.value!==undefined&&e.tagName=='INPUT'?"
                                  "e.value:e.textContent):'');})()";
        // The limit is a point in time and not a number of rounds, because a new web process and a
        // page load take a varying time and the script calls themselves can be slow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            Page::flush();
            if (Quiet(view, probe) == screen + "|" + text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string TextOf(ViewMediatorUI& view, const std::string& id) {
        return Script(view, "(function(){var e=document.getElementById('" + id + "');return e?e.textContent:'<none>';})()");
    }
    // Calls the element's click method in the page, so neither the pointer nor the element's
    // position is involved. The result tells whether the element was there, not whether the click
    // had an effect; callers wait for that separately.
    bool Click(ViewMediatorUI& view, const std::string& id) {
        return Script(view, "(function(){var e=document.getElementById('" + id + "');if(!e)return 'no';e.click();return 'ok';})()") == "ok";
    }
    // Waits for a condition the page's messages bring about.
    static bool Eventually(const std::function<bool()>& condition) {
        // 300 rounds of 10 ms give about three seconds, plus the time that the checks take. The
        // page's messages are flushed before each check. The call after the loop catches a
        // condition that came true during the last sleep.
        for (int i = 0; i < 300; ++i) {
            Page::flush();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    // Waits until the page shows name.
    bool Showing(ViewMediatorUI& view, const std::string& name) {
        // When the wait fails the page is left as it is, so a caller can print what is shown in
        // its place.
        return Eventually([&] { return Shown(view) == name; });
    }
    std::string LastTo(const std::string& name) {
        std::string data = "<none>";
        for (const lftest::SentMessage& s : recorder_.sent())
            if (s.target == kTargetWorkflow && s.name == name) data = s.data;
        return data;
    }
    // Takes the main view as it is drawn at this moment. Callers wait for texts, widths or images
    // beforehand, or the picture may show the state before.
    lftest::PngPicture Snapshot(ViewMediatorUI& view) {
        std::string png;
        EXPECT_TRUE(view.getMainHtmlView().takeSnapshot(png));
        return lftest::PngPicture::fromBytes(png);
    }
    // Runs the tour on a fresh mediator with the page loaded and ready.
    void Tour(const std::function<void(ViewMediatorUI&)>& body, ApplicationMode mode = kModeProductInstall,
              ESDMetaData* metadata = nullptr) {
        // The shell lives on this stack, and shell_ lends it to WindowTitle for the length of the
        // run. It is declared before the view, which is given its address and so has to go first.
        GtkShell shell;
        shell_ = &shell;
        // A test that parsed its own product passes it in; nullptr takes the fixture's metadata.
        ViewMediatorUI view(recorder_.gateway(), &config_, mode, &analytics_, metadata ? metadata : &metadata_, &shell);
        view.extractAndMapResources();
        // The body needs its own thread because loadUI below holds the calling thread until the
        // run ends. An ASSERT in the body leaves the body alone, so the "quit" further down is
        // still sent.
        std::thread driver([&] {
            const bool ready = Eventually([&] { return view.isUILoaded(); });
            if (ready) {
                // The page's first screen is the spinner. Waiting for it keeps it from arriving
                // after the body's first message and covering the screen under test.
                Eventually([&] { return Shown(view) == "showSpinnerScreen"; });
                body(view);
            } else {
                ADD_FAILURE() << "the page did not report ready";
            }
            // This ends the loop in which loadUI waits. A body may have sent "quit" itself
            // already, as the one with the native alert does.
            if (view.isUILoaded()) view.handleMessage("quit", "");
        });
        // Returns after the run has ended. The driver is joined before shell_ is cleared and the
        // view is destroyed, since it uses both.
        view.loadUI();
        driver.join();
        shell_ = nullptr;
    }
    // GTK belongs to the main thread, and this is called from the driver's thread. The title is
    // copied into the string on the main thread, while the window still owns the text. It needs a
    // running Tour, because shell_ is null outside one.
    std::string WindowTitle() {
        std::string title;
        MainThread::runSync([&] { title = gtk_window_get_title(GTK_WINDOW(shell_->mainWindow())); });
        return title;
    }
    // The product panel's text, in the main screen's frame.
    std::string PanelName(ViewMediatorUI& view) {
        // The panel is a page of its own in frame 1 and may load later than the main page, so a
        // script that cannot run yet is tried again. The result is "" if no name comes in time.
        std::string name;
        Eventually([&] {
            return view.getMainHtmlView().executeScript(
                       "(function(){var e=document.getElementById('content-productName');return e?e.textContent:'';})()",
                       1, name) &&
                   !name.empty();
        });
        return name;
    }
    // Replaces the first "{0}", which is three characters long. The text must contain it: replace
    // throws when find gives no position.
    static std::string Filled(std::string text, const std::string& value) {
        text.replace(text.find("{0}"), 3, value);
        return text;
    }

    GtkShell* shell_ = nullptr;
    CiJson::Value dictionaries_[2];
};

// One run goes through all the rows on the same page, so each screen also has to take over from
// the one before it. The loop stops at the first screen that does not show, as its texts could not
// be compared.
TEST_F(ScreenTour, EveryScreenShowsItsTexts) {
    // Built with the writer in a lambda that is called on the spot, because this error needs nine
    // members. The parameter "Disk" turns up again in the sentence that the alert's row expects.
    const std::string error = CiJson::FastWriter().write([] {
        CiJson::Value v(CiJson::objectValue);
        v["errorType"] = "ProductInstallationdiskSpaceErr";
        v["errorTitle"] = "ProductInstallationTitlediskSpaceErr";
        v["errorParam"] = "Disk";
        v["errorCode"] = "120";
        v["showRetry"] = "true";
        v["showContinue"] = "false";
        v["showLearnMoreButton"] = "false";
        v["appendParamsAtEnd"] = "";
        v["moreInfoLink"] = "";
        return v;
    }());
    struct Row {
        const char* name;
        bool native;  // through handleMessage; else straight to the page
        std::string data;
        // An empty title or text means that the row does not check it, not that the page must show
        // nothing there.
        const char* title;  // dictionary key of the title, or ""
        std::string text;   // the text shown, exactly
    } rows[] = {
        {"showSpinnerScreen", false, "", "", Text("SpinnerText")},
        {"showPIIScreen", true, "", "PIIScreenTitle", Text("PIIScreenText")},
        {"showPackageExpiredScreen", true, "", "PackageExpiredTitle", Text("PackageExpiredText")},
        {"showCheckingUpdateScreen", true, "", "", Text("CheckingUpdateText")},
        {"showNoNetworkScreen", true, "", "NoNetworkTitle", Text("NoNetworkText")},
        {"showNoUpdateAvailableScreen", true, "", "NoUpdateAvailableTitle", Text("NoUpdateAvailableText")},
        {"showUninstallPreferencesScreen", true, "", "UninstallPreferencesTitle", Text("UninstallPreferencesText")},
        {"showQuittingScreen", true, "", "", Text("QuittingText")},
        {"showInstallFinishScreen", true, "", "InstallFinishTitle", ""},
        {"showUpdateFinishScreen", true, "", "UpdateFinishTitle", ""},
        {"showDownloadFinishScreen", true, "<messageData><packageName>Pack</packageName></messageData>",
         "DownloadFinishTitle", ""},
        {"showInstallOptionScreen", false, "{\"installLanguages\":\"en_US,de_DE\",\"defaultLanguage\":\"en_US\"}",
         "InstallOptionsTitle", Text("InstallOptionsText")},
        {"showDownloadOptionScreen", false, "", "DownloadOptionsTitle", ""},
        {"showSuiteOptionsScreen", false, "{\"productDetails\":{}}", "SuiteOptionsTitle", ""},
        {"showSuiteInstallFinishScreen", false, "{\"productDetails\":{}}", "SuiteFinishTitle", ""},
        {"showMainScreen", true, "", "", ""},
        {"showWarningAlert", false, "{\"errorTitle\":\"ProductInstallationTitleInvalidPath\",\"errorType\":\"InstallLocationRootPathErr\"}",
         "ProductInstallationTitleInvalidPath", Text("InstallLocationRootPathErr")},
        {"showErrorAlert", false, error, "ProductInstallationTitlediskSpaceErr",
         "There is not enough space on Disk. Free some space and try again."},
        {"showProxyAlert", false, "", "ProxyAlertTitle", Text("ProxyAlertText")},
        {"showQuitConfirmation", false, "", "QuitConfirmationTitle", Text("QuitConfirmationText")},
    };
    Tour([&](ViewMediatorUI& view) {
        for (const Row& row : rows) {
            // The mediator builds the data of some screens itself. Going straight to the page lets
            // a row give that data literally, and it is the way in for alerts as well.
            if (row.native) {
                view.handleMessage(row.name, row.data);
            } else {
                view.sendMessageToView(row.name, row.data);
            }
            ASSERT_TRUE(Showing(view, row.name)) << row.name << " shows " << Shown(view);
            if (*row.title) {
                // The page forms its element ids from the screen's name, so the table needs no
                // ids: "showPIIScreen" gives "showPIIScreen-title" and "showPIIScreen-text".
                EXPECT_EQ(TextOf(view, std::string(row.name) + "-title"), Text(row.title)) << row.name;
            }
            if (!row.text.empty()) {
                EXPECT_EQ(TextOf(view, std::string(row.name) + "-text"), row.text) << row.name;
            }
        }
    });
}

// The first table goes through handleMessage, the second gives the page its data directly. In
// both, the proof is the message that arrives at the workflow after a click on the page's own
// control.
TEST_F(ScreenTour, ControlsSendThePageMessages) {
    struct Row {
        const char* screen;
        std::string data;
        const char* control;
        const char* forwarded;  // what the workflow receives
    } rows[] = {
        {"showPIIScreen", "", "showPIIScreen-continue", "piiContinueButtonClicked"},
        {"showInstallFinishScreen", "", "showInstallFinishScreen-launch", "qvLaunchProduct"},
        {"showInstallFinishScreen", "", "showInstallFinishScreen-close", "cancelClicked"},
        {"showUninstallPreferencesScreen", "", "showUninstallPreferencesScreen-keep", "keepUninstallPreferencesClicked"},
        {"showUninstallPreferencesScreen", "", "showUninstallPreferencesScreen-remove",
         "removeUninstallPreferencesClicked"},
        {"showNoNetworkScreen", "", "showNoNetworkScreen-retry", "retryClicked"},
        {"showNoUpdateAvailableScreen", "", "showNoUpdateAvailableScreen-close", "cancelClicked"},
        {"showUninstallFinishScreen", "", "showUninstallFinishScreen-close", "cancelClicked"},
    };
    Tour([&](ViewMediatorUI& view) {
        for (const Row& row : rows) {
            // Three rows end in "cancelClicked", so finding the message once would prove nothing
            // for the later ones. The count has to rise after this row's click.
            const size_t before = recorder_.count(row.forwarded);
            view.handleMessage(row.screen, row.data);
            ASSERT_TRUE(Showing(view, row.screen)) << row.screen;
            ASSERT_TRUE(Click(view, row.control)) << row.control;
            EXPECT_TRUE(Eventually([&] { return recorder_.count(row.forwarded) > before; })) << row.control;
        }
        // Controls of the screens and alerts the mediator does not build yet, given their data straight.
        struct Direct {
            const char* screen;
            std::string data;
            const char* control;
            const char* forwarded;
            const char* field;  // an XPath of the forwarded data, or ""
            const char* value;
        } direct[] = {
            {"showProxyAlert", "", "showProxyAlert-login", "proxyAlertLoginButtonClicked", "/messageData/rememberMe",
             "false"},
            {"showUpdateAvailableScreen", "{\"updateDescriptionHTML\":\"a#@##@#b\"}", "showUpdateAvailableScreen-updateNow",
             "updateNowClicked", "", ""},
            {"showDownloadOptionScreen", "", "showDownloadOptionScreen-continue", "downloadOptionsContinueClicked", "", ""},
            {"showErrorAlert", "{\"errorType\":\"InitErrorGeneric\",\"showRetry\":\"true\",\"showSkipButton\":\"true\"}",
             "showErrorAlert-skip", "skipClicked", "", ""},
            {"showErrorAlert", "{\"errorType\":\"InitErrorGeneric\",\"showRetry\":\"true\"}", "showErrorAlert-retry",
             "retryClicked", "", ""},
            {"showErrorAlertForPath",
             "{\"alertTitle\":\"ProductInstallationTitleInvalidPath\",\"alertText\":\"ProductInstallationNotFullPathError\","
             "\"leftBtnText\":\"Quit\",\"rightBtnText\":\"Retry\",\"installLocation\":\"/Apps/X\"}",
             "showErrorAlertForPath-right", "locationRetryClicked", "/messageData/installLocation", "/Apps/X"},
            {"showSuiteInstallFinishScreen",
             "{\"productDetails\":{\"0\":{\"productName\":\"One\",\"korrCode\":\"P1\",\"verrinVersion\":\"1.0\","
             "\"productPlatform\":\"osx10\"}}}",
             "showSuiteInstallFinishScreen-launch-0", "suiteProductLaunchClicked", "/messageData/KorrCode", "P1"},
        };
        for (const Direct& row : direct) {
            const size_t before = recorder_.count(row.forwarded);
            view.sendMessageToView(row.screen, row.data);
            ASSERT_TRUE(Showing(view, row.screen)) << row.screen;
            ASSERT_TRUE(Click(view, row.control)) << row.control;
            // An ASSERT, because the field check below reads the last message of this name.
            // Without a new one it would judge an older message or none at all.
            ASSERT_TRUE(Eventually([&] { return recorder_.count(row.forwarded) > before; })) << row.control;
            if (*row.field) {
                std::string value;
                getMessageFieldValue(LastTo(row.forwarded), row.field, value);
                EXPECT_EQ(value, row.value) << row.control;
            }
        }
        // The download folder's answer reaches the workflow as the page wrote it.
        EXPECT_EQ(LastTo("downloadOptionsContinueClicked"), "<messageData><downloadLocation></downloadLocation></messageData>");

        // "quitClicked": the page gets the quit confirmation; "No" gives the screen below back.
        view.handleMessage("showNoNetworkScreen", "");
        // The screen must be up before its quit button is clicked, or Click would find no element.
        ASSERT_TRUE(Showing(view, "showNoNetworkScreen"));
        ASSERT_TRUE(Click(view, "showNoNetworkScreen-quit"));
        EXPECT_TRUE(Showing(view, "showQuitConfirmation"));
        ASSERT_TRUE(Click(view, "showQuitConfirmation-no"));
        EXPECT_TRUE(Showing(view, "showNoNetworkScreen"));
        // "Yes": the workflow is told to cancel.
        const size_t cancels = recorder_.count("cancelClicked");
        ASSERT_TRUE(Click(view, "showNoNetworkScreen-quit"));
        ASSERT_TRUE(Showing(view, "showQuitConfirmation"));
        ASSERT_TRUE(Click(view, "showQuitConfirmation-yes"));
        EXPECT_TRUE(Eventually([&] { return recorder_.count("cancelClicked") > cancels; }));

        // Install options answer with the chosen folder and language.
        view.sendMessageToView("pathSelectedInFileBrowser", "{\"selectedPath\":\"/Apps/A&B\"}");
        view.sendMessageToView("showInstallOptionScreen",
                               "{\"installLanguages\":\"en_US,de_DE\",\"defaultLanguage\":\"de_DE\"}");
        ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));
        ASSERT_TRUE(Click(view, "showInstallOptionScreen-continue"));
        ASSERT_TRUE(Eventually([&] { return LastTo("installOptionsContinueClicked") != "<none>"; }));
        std::string location, language;
        getMessageFieldValue(LastTo("installOptionsContinueClicked"), "/messageData/installLocation", location);
        getMessageFieldValue(LastTo("installOptionsContinueClicked"), "/messageData/installLanguage", language);
        // The answer is XML, so the ampersand in the folder has to be escaped by the page and
        // decoded once by the reader. A bare one would not come back as "/Apps/A&B".
        EXPECT_EQ(location, "/Apps/A&B");
        EXPECT_EQ(language, "de_DE");

        // A suite product unticked reads "false" under its key.
        view.sendMessageToView("showSuiteOptionsScreen",
                               "{\"productDetails\":{\"P1-osx10-1.0\":{\"productName\":\"One\",\"productIndex\":\"0\","
                               "\"isSelected\":\"true\"},\"P2-osx10-2.0\":{\"productName\":\"A&B <i>x</i>\","
                               "\"productIndex\":\"1\",\"isSelected\":\"true\"}},\"installLanguages\":\"en_US\","
                               "\"defaultLanguage\":\"en_US\"}");
        ASSERT_TRUE(Showing(view, "showSuiteOptionsScreen"));
        // The name holds markup characters. Reading them back as text shows that the page inserted
        // the name as text and built no element from it.
        EXPECT_EQ(TextOf(view, "showSuiteOptionsScreen-productName-1"), "A&B <i>x</i>");
        // The ids end in the product's index, 1, while the answer is keyed by the product's key,
        // "P2-osx10-2.0".
        ASSERT_TRUE(Click(view, "showSuiteOptionsScreen-product-1"));
        ASSERT_TRUE(Click(view, "showSuiteOptionsScreen-continue"));
        ASSERT_TRUE(Eventually([&] { return LastTo("suiteOptionsContinueClicked") != "<none>"; }));
        std::string one, two;
        getMessageFieldValue(LastTo("suiteOptionsContinueClicked"), "/messageData/productDetails/P1-osx10-1.0/isSelected", one);
        getMessageFieldValue(LastTo("suiteOptionsContinueClicked"), "/messageData/productDetails/P2-osx10-2.0/isSelected", two);
        // Both products are in the answer. Unticking changes the value to "false" and does not
        // drop the entry.
        EXPECT_EQ(one, "true");
        EXPECT_EQ(two, "false");
    });
}

// Names as a product's files write them, read by the real parser, reach every
// place that shows them as their text: decoded once, never as markup.
TEST_F(ScreenTour, NamesAreShownAsTheirText) {
    // The doubly escaped ampersand is the telling case: one decoding leaves the text "&amp;"
    // visible, a second one would turn it into a plain "&". The others cover a CDATA section, a
    // character reference for a letter that takes two bytes in UTF-8, and a child element of which
    // just the text remains.
    const struct {
        const char* written;
        const char* shown;
    } names[] = {
        {"A &amp; B &lt;i&gt;", "A & B <i>"}, {"A &amp;amp; B", "A &amp; B"}, {"<![CDATA[A & B]]>", "A & B"},
        {"Caf&#233;", "Caf\xC3\xA9"},       {"<b>x</b>", "x"},
    };
    lftest::ScratchDir scratch;
    std::string suiteProducts;
    for (const auto& name : names) {
        SCOPED_TRACE(name.written);
        lftest::WriteFile(scratch / "driver.xml",
                          std::string("<DriverInfo><ProductInfo><KORRCode>LFX</KORRCode><EsdDisplayName>") +
                              name.written +
                              "</EsdDisplayName><VerrinVersion>1.0</VerrinVersion><SupportedLanguages>"
                              "<Language locale=\"mul\"/></SupportedLanguages></ProductInfo></DriverInfo>");
        // Each name is read from a driver file of its own by the real parser. The product is
        // declared outside the Tour call, so it outlives the mediator that uses it.
        ESDMetaData product(&config_);
        ASSERT_TRUE(product.initWithDriverXML(scratch / "driver.xml"));
        // The same spelling is collected for the suite file further down. It is XML already and
        // must not be escaped again.
        suiteProducts += std::string("<ProductInfo><Name>") + name.written +
                         "</Name><IsSelected>true</IsSelected><InstallerType>MARL</InstallerType></ProductInfo>";
        Tour(
            [&](ViewMediatorUI& view) {
                EXPECT_EQ(WindowTitle(), Filled(Text("WindowTitle"), name.shown));
                // The progress message as the workflow's normalisation writes it.
                recorder_.clear();
                // The manager sends through the recorder's gateway, not to the page. The test
                // therefore picks up its one message and hands it to the view, which covers the
                // way from the parsed name to the title.
                ProgressManager progress(kModeProductInstall, recorder_.gateway(), nullptr, &product);
                progress.normalizeAndUpdateProgress(10, -1, "");
                ASSERT_EQ(recorder_.sent().size(), 1u);
                view.handleMessage("showMainScreen", "");
                ASSERT_TRUE(Showing(view, "showMainScreen"));
                view.handleMessage("updateProgress", recorder_.sent().back().data);
                // The title is filled in by the progress message, not by the screen, so it may
                // still be without the name right after the screen shows.
                EXPECT_TRUE(Eventually([&] {
                    return TextOf(view, "showMainScreen-title") == Filled(Text("MainScreenTitle"), name.shown);
                })) << TextOf(view, "showMainScreen-title");
                // The panel gets the name on a separate way, as a page in its own frame, so it is
                // checked on its own.
                EXPECT_EQ(PanelName(view), name.shown);
                // An error whose parameter is the product's name.
                view.handleMessage("qvInstallError", "<messageData><errorData><errorCode>105</errorCode>"
                                                     "<isErrorResumable>false</isErrorResumable></errorData></messageData>");
                ASSERT_TRUE(Showing(view, "showErrorAlert"));
                // The name stands inside a longer sentence here, so it is searched for and not
                // compared as a whole.
                EXPECT_NE(TextOf(view, "showErrorAlert-text").find(name.shown), std::string::npos)
                    << TextOf(view, "showErrorAlert-text");
                view.handleMessage("showLaunchingProductScreen", "");
                ASSERT_TRUE(Showing(view, "showLaunchingProductScreen"));
                EXPECT_EQ(TextOf(view, "showLaunchingProductScreen-text"),
                          Filled(Text("LaunchingProductText"), name.shown));
            },
            kModeProductInstall, &product);
    }

    // Both suite lists, one product per name.
    lftest::WriteFile(scratch / "SuiteInfo.xml", "<SuiteInfo><SuiteName>S</SuiteName><ProductInfos>" + suiteProducts +
                                                     "</ProductInfos></SuiteInfo>");
    // The suite's list holds all five names at once, so the two suite screens need one run and not
    // one per name.
    ESDMetaData suite(&config_);
    ASSERT_TRUE(suite.initWithSuiteInfoXML(scratch / "SuiteInfo.xml", false));
    // The option list keys its items by code, which these products lack.
    for (SingleProductData* p : suite) p->korrCode = "P" + std::to_string(p->index);
    Tour(
        [&](ViewMediatorUI& view) {
            view.handleMessage("showSuiteOptionsScreen", "");
            ASSERT_TRUE(Showing(view, "showSuiteOptionsScreen"));
            // The suite's products count from 1 and the table from 0: the first name is shown
            // under "productName-1".
            for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
                EXPECT_EQ(TextOf(view, "showSuiteOptionsScreen-productName-" + std::to_string(i + 1)), names[i].shown);
            view.handleMessage("showSuiteInstallFinishScreen", "");
            ASSERT_TRUE(Showing(view, "showSuiteInstallFinishScreen"));
            for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
                EXPECT_EQ(TextOf(view, "showSuiteInstallFinishScreen-productName-" + std::to_string(i + 1)),
                          names[i].shown);
        },
        kModeSuiteInstall, &suite);

    // A package's name reaches the panel whole.
    ESDMetaData package(&config_);
    // The package's name comes from JSON, where an ampersand is an ordinary character, so "A&B" is
    // both what is written and what is shown.
    ASSERT_TRUE(package.initWithEmbeddedDataJson("{\"packageName\":\"A&B\"}"));
    Tour(
        [&](ViewMediatorUI& view) {
            view.handleMessage("showMainScreen", "");
            ASSERT_TRUE(Showing(view, "showMainScreen"));
            EXPECT_EQ(PanelName(view), "A&B");
        },
        kModeNimboPackageDownload, &package);
}

// The main page's web process killed: the real page comes back with what it
// showed; the third time the run ends with the native alert and code 1.
TEST_F(ScreenTour, KilledPageComesBack) {
    // The kills below are meant. The mark covers the whole test and is taken back on its last
    // line.
    webProcessEndsExpected() = true;
    // This run loses its page twice and gets it back both times. The losses are counted per
    // mediator: the next run starts afresh and is again given two reloads before the third loss
    // ends it.
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showInstallOptionScreen", "");
        ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));
        view.sendMessageToView("pathSelectedInFileBrowser", "{\"selectedPath\":\"/Apps/X\"}");
        // The folder arrives after the screen. That makes it a separate message, which the
        // reloaded page has to be given again besides the screen itself.
        ASSERT_TRUE(Eventually([&] { return TextOf(view, "showInstallOptionScreen-location") == "/Apps/X"; }));
        ASSERT_TRUE(BackAfterLoss(view, "showInstallOptionScreen", "showInstallOptionScreen-location", "/Apps/X"));
        // Clicking after the reload shows that the new page holds the folder in its state and
        // still reaches the workflow, not just that it draws the same text.
        ASSERT_TRUE(Click(view, "showInstallOptionScreen-continue"));
        ASSERT_TRUE(Eventually([&] { return LastTo("installOptionsContinueClicked") != "<none>"; }));
        std::string location;
        getMessageFieldValue(LastTo("installOptionsContinueClicked"), "/messageData/installLocation", location);
        EXPECT_EQ(location, "/Apps/X");

        view.handleMessage("showMainScreen", "");
        view.handleMessage("updateProgress", "<messageData><progress>42</progress></messageData>");
        // The width of the bar's filled part is the page's own measure of the progress. Waiting
        // for it makes sure that the value was shown before the page is lost.
        ASSERT_TRUE(Eventually([&] {
            return Script(view, "document.getElementById('showMainScreen-progressFill').style.width") == "42%";
        }));
        // The title is read as the argument is evaluated, which is before BackAfterLoss ends the
        // old page.
        ASSERT_TRUE(BackAfterLoss(view, "showMainScreen", "showMainScreen-title", TextOf(view, "showMainScreen-title")));
        ASSERT_TRUE(Eventually([&] {
            return Script(view, "document.getElementById('showMainScreen-progressFill').style.width") == "42%";
        }));
        const lftest::PngPicture picture = Snapshot(view);
        const uint32_t fill = 0x2d9d48, track = 0xd0d0d0;
        int fx = 0, fy = 0, fw = 0, fh = 0;
        // Finds the filled part by its colour. Its left edge is where the bar begins, and its
        // middle row is the line that is measured.
        ASSERT_TRUE(picture.boundsOf(fill, fx, fy, fw, fh, 4));
        const int y = fy + fh / 2;
        int end = fx;
        // Walks right from the bar's start as long as the pixel has the colour of the fill or of
        // the track, so end is the first column past the bar. This needs no knowledge of the bar's
        // width.
        while (end < picture.width() && (picture.colourShare(end, y, 1, 1, fill, 4) == 1.0 ||
                                         picture.colourShare(end, y, 1, 1, track, 4) == 1.0))
            ++end;
        // The fill's share of the measured row: in a bar of 400 pixels, 42 percent are 168, and
        // the tolerance allows 8 pixels either way. It shows that the restored bar is drawn and
        // not just styled.
        EXPECT_NEAR(picture.colourShare(fx, y, end - fx, 1, fill, 4), 0.42, 0.02);
    });

    // A copy of the startup steps, put back at the end, because the next line changes them for the
    // whole program.
    const auto saved = startupSteps();
    startupSteps().showNativeDialog = &showNativeDialog;
    // Declared outside the tour because the timer set below is given its address and polls it on
    // the main thread.
    AlertProbe alert;
    alert.watchOnly = true;  // the run's "quit" closes it
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showMainScreen", "");
        ASSERT_TRUE(Showing(view, "showMainScreen"));
        // The view's messages arrive on the main thread in a normal run, so this one, which is
        // sent by hand from the driver's thread, is moved there.
        MainThread::runSync([&] { view.handleMessageFromView("quitClicked", ""); });
        ASSERT_TRUE(Showing(view, "showQuitConfirmation"));
        ASSERT_TRUE(BackAfterLoss(view, "showQuitConfirmation", "showQuitConfirmation-title",
                                  Text("QuitConfirmationTitle")));
        // The question is back after the reload, but so must be the screen under it: "No" has to
        // lead to the main screen.
        ASSERT_TRUE(Click(view, "showQuitConfirmation-no"));
        ASSERT_TRUE(Showing(view, "showMainScreen"));

        view.handleMessage("qvInstallError", "<messageData><errorData><errorCode>120</errorCode>"
                                             "<isErrorResumable>true</isErrorResumable></errorData></messageData>");
        ASSERT_TRUE(Showing(view, "showErrorAlert"));
        // Read before the loss, so that the reloaded alert is compared with what the first one
        // said, filled-in parameter included.
        const std::string text = TextOf(view, "showErrorAlert-text");
        ASSERT_TRUE(BackAfterLoss(view, "showErrorAlert", "showErrorAlert-text", text));

        // The third loss: no reload, the alert, the quit question's "Yes".
        MainThread::runSync([&] { g_timeout_add(20, &AlertProbe::poll, &alert); });
        // BackAfterLoss is of no use here, since the page is not to come back. A count above zero
        // shows that a process was really ended.
        ASSERT_GT(lftest::EndWebProcesses(getpid()), 0);
        // The test has clicked "No" and not "Yes", so the single cancel message can come from the
        // loss alone.
        ASSERT_TRUE(Eventually([&] { return recorder_.count("cancelClicked") == 1; }));
        EXPECT_TRUE(Eventually([&] { return alert.seen; }));
        EXPECT_EQ(alert.secondary, Text("ViewCrashedText"));
        // The code is 1 before the workflow's "quit" arrives, so the loss sets it and not the
        // ending.
        EXPECT_EQ(view.getExitCode(), 1);
        // Plays the workflow's answer to the cancel message. It ends the run while the native
        // alert is still open, and the check after the tour looks for a dialog left behind.
        view.handleMessage("quit", "");
        EXPECT_TRUE(view.isViewInQuittingState());
    });
    // The loop ended with the alert closed by the run's end.
    std::string open;
    // The list of windows is new and is freed here, but the windows in it are not owned by it.
    // Hidden dialogs do not count, so the test is about what a user would still see.
    MainThread::runSync([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next)
            if (GTK_IS_MESSAGE_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) open = "open";
        g_list_free(windows);
    });
    EXPECT_EQ(open, "");
    // The ASSERTs above sit in the tours' lambdas and leave only those, so the steps and the mark
    // are put back after a failed tour too.
    startupSteps() = saved;
    webProcessEndsExpected() = false;
}

// Checks the drawing itself: the progress bar's share at two values, the same picture for an
// unchanged screen, and another picture once the language changes.
TEST_F(ScreenTour, Screenshots) {
    config_.setAppLocale("en_US");
    // Lives outside the tours, because the German run compares its picture with the English one.
    lftest::PngPicture english;
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showMainScreen", "");
        ASSERT_TRUE(Showing(view, "showMainScreen"));
        const uint32_t fill = 0x2d9d48, track = 0xd0d0d0;
        const struct {
            const char* progress;
            // The filled share expected of the bar. At 100 no track is left, so the walk ends
            // where the fill ends and the share is 1.
            double share;
        } steps[] = {{"42", 0.42}, {"100", 1.0}};
        for (const auto& step : steps) {
            view.handleMessage("updateProgress",
                               std::string("<messageData><progress>") + step.progress + "</progress></messageData>");
            // The result of the wait is not checked. If the width does not arrive, the measurement
            // below fails and names the step.
            Eventually([&] { return Script(view, "document.getElementById('showMainScreen-progressFill').style.width") ==
                                    std::string(step.progress) + "%"; });
            const lftest::PngPicture picture = Snapshot(view);
            int fx = 0, fy = 0, fw = 0, fh = 0;
            ASSERT_TRUE(picture.boundsOf(fill, fx, fy, fw, fh, 4)) << step.progress;
            // Along the bar's middle row: the filled part, then the empty track.
            const int y = fy + fh / 2;
            int end = fx;
            while (end < picture.width() && (picture.colourShare(end, y, 1, 1, fill, 4) == 1.0 ||
                                             picture.colourShare(end, y, 1, 1, track, 4) == 1.0))
                ++end;
            // The tolerance of 0.02 leaves room for rounding and soft edges, but 42 and 100 stay
            // far apart.
            EXPECT_NEAR(picture.colourShare(fx, y, end - fx, 1, fill, 4), step.share, 0.02) << step.progress;
        }
        // A still screen taken twice: the same picture.
        view.handleMessage("showNoUpdateAvailableScreen", "");
        ASSERT_TRUE(Showing(view, "showNoUpdateAvailableScreen"));
        english = Snapshot(view);
        // No pixel may differ. This gives the German comparison its meaning: a difference there
        // comes from the language and not from unsteady drawing.
        EXPECT_EQ(english.differingPixels(Snapshot(view)), 0);
    });
    config_.setAppLocale("de_DE");
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showNoUpdateAvailableScreen", "");
        ASSERT_TRUE(Showing(view, "showNoUpdateAvailableScreen"));
        EXPECT_EQ(TextOf(view, "showNoUpdateAvailableScreen-title"), Text("NoUpdateAvailableTitle", true));
        // The title's text has been compared just before; this shows that the change also reaches
        // the drawn picture.
        EXPECT_NE(Snapshot(view).differingPixels(english), 0);
    });
}

// Suite product icons in the page's folder, drawn by the interface's image
// tool, and a suite list of three products: with both icon files, with no
// icon, and with an icon file that is missing, keyed as the finish list is.
void WriteSuiteIcons() {
    const std::string folder = ViewMediatorBase::getTempLocation() + "/products/icons";
    AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(folder);
    const std::string tool = std::string(LF_BINARY_DIR) + "/ui/trv-ui-images";
    // Each entry is a file name and a size with a bar between them: "p20.png|20x19" is split into
    // the file "p20.png" and the size "20x19".
    for (const char* icon : {"p20.png|20x19", "p44.png|44x42"}) {
        const std::string spec = icon;
        const lftest::ProgramRun run = lftest::RunProgram(
            tool, {"--icon", folder + "/" + spec.substr(0, spec.find('|')), spec.substr(spec.find('|') + 1), "C23C6E"});
        // Leaves this function only. The caller goes on, and its wait for a loaded icon then fails
        // as well.
        ASSERT_EQ(run.exitCode, 0) << run.out;
    }
}
// The icon paths are relative to the page's folder, where WriteSuiteIcons puts the two files of
// product 0. Product 2 names a file that is not written there and has no 2x path.
const char* const kSuiteWithIcons =
    "{\"productDetails\":{\"0\":{\"productName\":\"A\",\"productIndex\":\"0\",\"isSelected\":\"true\","
    "\"iconPath\":\"products/icons/p20.png\",\"iconPath2x\":\"products/icons/p44.png\"},"
    "\"1\":{\"productName\":\"B\",\"productIndex\":\"1\",\"iconPath\":\"\",\"iconPath2x\":\"\"},"
    "\"2\":{\"productName\":\"C\",\"productIndex\":\"2\",\"iconPath\":\"products/icons/gone.png\"}},"
    "\"installLanguages\":\"en_US\"}";

// With the display's scale 2 the page takes the "2x" images and its picture
// has twice the size: the same screen in a process of this program opened
// with GDK_SCALE=2, which writes its picture's size to a file.
TEST_F(ScreenTour, DoubleScalePictureIsTwiceAsLarge) {
    // The variable is set for the second process alone. It decides below whether this process
    // writes its result or starts the other one.
    const char* sizeFile = getenv("LF_TEST_SIZE_FILE");
    lftest::PngPicture picture;
    std::string appIcon;
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showNoUpdateAvailableScreen", "");
        ASSERT_TRUE(Showing(view, "showNoUpdateAvailableScreen"));
        // The picture and the address of the header's icon belong to the first screen. The suite
        // list comes later and just adds the address of its own icon.
        picture = Snapshot(view);
        appIcon = Script(view, "document.getElementById('appIcon').src");
        WriteSuiteIcons();
        view.sendMessageToView("showSuiteOptionsScreen", kSuiteWithIcons);
        ASSERT_TRUE(Showing(view, "showSuiteOptionsScreen"));
        // A picture that failed to load also counts as complete, so the natural width has to be
        // above zero too.
        ASSERT_TRUE(Eventually([&] {
            return Script(view, "(function(){var i=document.querySelector('#showSuiteOptionsScreen-productIcon-0 img');"
                                "return String(!!i&&i.complete&&i.naturalWidth>0);})()") == "true";
        }));
        appIcon += " " + Script(view, "document.querySelector('#showSuiteOptionsScreen-productIcon-0 img').src");
    });
    // The tour's lambda may have returned early, and an empty picture would lead to sizes that
    // mean nothing.
    ASSERT_FALSE(picture.empty());
    // The second process stops here. Without this return it would start a further process, which
    // would start the next one.
    if (sizeFile) {
        lftest::WriteFile(sizeFile, std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " " + appIcon);
        return;
    }
    // At the normal scale the page must take the plain files. The second process must take the 2x
    // ones, so the two sets of checks together show that the choice follows the scale.
    EXPECT_NE(appIcon.find("/images/appIcon.png"), std::string::npos) << appIcon;
    EXPECT_NE(appIcon.find("/products/icons/p20.png"), std::string::npos) << appIcon;
    lftest::ScratchDir scratch;
    // Both variables are set until the test ends, and the program started below inherits them.
    lftest::ScopedEnv scale("GDK_SCALE", "2");
    lftest::ScopedEnv file("LF_TEST_SIZE_FILE", scratch / "size");
    // "/proc/self/exe" is the running test program itself. The filter limits it to this test,
    // which takes the other way because the size file's variable is set.
    const lftest::ProgramRun run =
        lftest::RunProgram("/proc/self/exe", {"--gtest_filter=ScreenTour.DoubleScalePictureIsTwiceAsLarge"}, 90);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Both sides are doubled: a picture of 600x400 here has to be 1200x800 there.
    const std::string twice = std::to_string(2 * picture.width()) + "x" + std::to_string(2 * picture.height());
    // The file holds the size, a space and then the two icon addresses, so the part up to the
    // first space is the size.
    const std::string child = lftest::ReadFile(scratch / "size");
    EXPECT_EQ(child.substr(0, child.find(' ')), twice) << child;
    EXPECT_NE(child.find("/images/appIcon2x.png"), std::string::npos) << child;
    EXPECT_NE(child.find("/products/icons/p44.png"), std::string::npos) << child;
}

// The keyboard on the page, as a user presses it.
class KeyboardTour : public ScreenTour {
protected:
    // The key goes to the GTK window on the main thread, so it takes the way of a real key press
    // and not that of a script event. A failed press is reported with its reason but ends just
    // this helper; the test goes on.
    void Key(const std::string& name) {
        std::string why;
        bool pressed = false;
        MainThread::runSync([&] { pressed = lftest::pressGtkKey(name, why); });
        ASSERT_TRUE(pressed) << name << ": " << why;
    }
    // Gives the id of the focused element, or "" when nothing is focused or the element has no id.
    std::string Focused(ViewMediatorUI& view) {
        return Script(view, "(document.activeElement && document.activeElement.id) || ''");
    }
    // Key presses reach the page in another process, so the focus moves a little after Key returns
    // and has to be waited for.
    bool FocusOn(ViewMediatorUI& view, const std::string& id) {
        return Eventually([&] { return Focused(view) == id; });
    }
    // Counts what the page sent by the lines in the log. The closing quote is part of the line
    // searched for, so a longer name with the same beginning does not count.
    static size_t FromView(const std::string& log, const std::string& name) {
        const std::string line = "Handle message from view. Message: '" + name + "'";
        size_t n = 0;
        for (size_t p = log.find(line); p != std::string::npos; p = log.find(line, p + 1)) ++n;
        return n;
    }
};

// One long run on the install options. Each dialog is opened over that screen and answered by
// keyboard, and after each answer the options screen must be back, as the next part starts from
// it. The log's counts at the end check the whole run.
TEST_F(KeyboardTour, AnOpenDialogKeepsTheKeyboard) {
    const std::string options = "{\"installLanguages\":\"en_US,de_DE\",\"defaultLanguage\":\"en_US\"}";
    Tour([&](ViewMediatorUI& view) {
        view.sendMessageToView("showInstallOptionScreen", options);
        ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));
        // Cancel asks first; the question takes the focus and the screen below goes inert.
        ASSERT_TRUE(Click(view, "showInstallOptionScreen-cancel"));
        ASSERT_TRUE(Showing(view, "showQuitConfirmation"));
        EXPECT_TRUE(FocusOn(view, "showQuitConfirmation-yes"));
        // The screen and the header are separate elements, so both have to be inert, or Tab could
        // still reach the one left out.
        EXPECT_EQ(Script(view, "String(document.getElementById('screen').inert && document.querySelector('header').inert)"),
                  "true");
        // The question has two stops, so Tab goes from "Yes" to "No" and back to "Yes". Four
        // presses show that the circle holds, and the two with ISO_Left_Tab, the key of Shift and
        // Tab, show it backwards.
        const struct {
            const char* key;
            const char* focus;
        } round[] = {{"Tab", "showQuitConfirmation-no"},          {"Tab", "showQuitConfirmation-yes"},
                     {"Tab", "showQuitConfirmation-no"},          {"Tab", "showQuitConfirmation-yes"},
                     {"ISO_Left_Tab", "showQuitConfirmation-no"}, {"ISO_Left_Tab", "showQuitConfirmation-yes"}};
        for (const auto& step : round) {
            Key(step.key);
            EXPECT_TRUE(FocusOn(view, step.focus)) << step.key << " left the focus on " << Focused(view);
        }
        // Escape answers No: the screen is back, focus on its primary button.
        Key("Escape");
        ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));
        // The button that opened the question was clicked by script, which does not focus it, so
        // the focus falls to the screen's main button. The next part sets a focus first and
        // expects that one back.
        EXPECT_TRUE(FocusOn(view, "showInstallOptionScreen-continue"));
        EXPECT_EQ(Script(view, "String(document.getElementById('screen').inert)"), "false");
        // The control that had the focus gets it back.
        Script(view, "document.getElementById('showInstallOptionScreen-language').focus()");
        ASSERT_TRUE(Click(view, "showInstallOptionScreen-cancel"));
        ASSERT_TRUE(FocusOn(view, "showQuitConfirmation-yes"));
        Key("Escape");
        EXPECT_TRUE(FocusOn(view, "showInstallOptionScreen-language"));
        // Cancel, Tab, Return: No, and nothing behind the veil is pressed.
        ASSERT_TRUE(Click(view, "showInstallOptionScreen-cancel"));
        ASSERT_TRUE(FocusOn(view, "showQuitConfirmation-yes"));
        Key("Tab");
        ASSERT_TRUE(FocusOn(view, "showQuitConfirmation-no"));
        // Return answers "No" because that button has the focus. Had the key gone through to the
        // screen below, it could have pressed "Continue"; the count of zero at the end rules this
        // out.
        Key("Return");
        ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));

        // The folder warning: Close keeps the focus, Escape closes it.
        view.sendMessageToView("showWarningAlert", "{\"errorTitle\":\"ProductInstallationTitleInvalidPath\","
                                                   "\"errorType\":\"InstallLocationRootPathErr\"}");
        ASSERT_TRUE(Showing(view, "showWarningAlert"));
        EXPECT_TRUE(FocusOn(view, "showWarningAlert-close"));
        // The warning has a single stop, so Tab has to come back to the same button.
        Key("Tab");
        EXPECT_TRUE(FocusOn(view, "showWarningAlert-close"));
        Key("Escape");
        EXPECT_TRUE(Showing(view, "showInstallOptionScreen"));

        // Error and path alerts: Escape is their Quit, which asks first.
        const char* quitting[][2] = {
            {"showErrorAlert", "{\"errorType\":\"InitErrorGeneric\",\"showRetry\":\"true\"}"},
            {"showErrorAlertForPath", "{\"alertTitle\":\"ProductInstallationTitleInvalidPath\",\"alertText\":"
                                      "\"ProductInstallationNotFullPathError\",\"leftBtnText\":\"Quit\","
                                      "\"rightBtnText\":\"Retry\",\"installLocation\":\"/Apps/X\"}"},
        };
        // Both alerts take the same way: the first Escape leads to the quit question, the second
        // answers "No". The page then shows the options screen and not the alert again.
        for (const auto& alert : quitting) {
            view.sendMessageToView(alert[0], alert[1]);
            ASSERT_TRUE(Showing(view, alert[0]));
            Key("Escape");
            EXPECT_TRUE(Showing(view, "showQuitConfirmation")) << alert[0];
            Key("Escape");
            EXPECT_TRUE(Showing(view, "showInstallOptionScreen")) << alert[0];
        }

        // The proxy sign-in: user name first, then in order; Return in the password logs in.
        view.sendMessageToView("showProxyAlert", "");
        ASSERT_TRUE(Showing(view, "showProxyAlert"));
        EXPECT_TRUE(FocusOn(view, "showProxyAlert-userName"));
        // Six presses make one round of the five stops and one step more, so the focus ends in the
        // password field, where the typing below has to go.
        for (const char* next : {"showProxyAlert-password", "showProxyAlert-rememberMe", "showProxyAlert-quit",
                                 "showProxyAlert-login", "showProxyAlert-userName", "showProxyAlert-password"}) {
            Key("Tab");
            EXPECT_TRUE(FocusOn(view, next)) << Focused(view);
        }
        for (const char* key : {"p", "w"}) Key(key);
        Key("Return");
        ASSERT_TRUE(Eventually([&] { return LastTo("proxyAlertLoginButtonClicked") != "<none>"; }));
        std::string password;
        getMessageFieldValue(LastTo("proxyAlertLoginButtonClicked"), "/messageData/password", password);
        EXPECT_EQ(password, "pw");
    });
    // Read after the run, when the page has sent all its messages.
    const std::string log = Log();
    // Five "No" answers: Escape twice and Return once on the question opened by Cancel, and one
    // Escape after each of the two alerts.
    EXPECT_EQ(FromView(log, "quitConfirmationNoClicked"), 5u);
    EXPECT_EQ(FromView(log, "warningCloseClicked"), 1u);
    EXPECT_EQ(FromView(log, "installOptionsContinueClicked"), 0u);
    // Five questions were opened: three by the Cancel button and two by Escape on an alert. It
    // matches the number of answers, so no key press opened one unseen.
    EXPECT_EQ(FromView(log, "quitClicked"), 5u);
}

// What the options and the suite list say, in both interface languages.
TEST_F(ScreenTour, OptionsNameTheirLanguagesLocationAndSizes) {
    const std::string options = "{\"installLanguages\":\"en_US,de_DE,ja_JP\",\"defaultLanguage\":\"de_DE\"}";
    // Languages are named in their own words, not in those of the interface, so one expected text
    // serves both passes. It also fixes the order, which is the one sent and not an alphabetical
    // one.
    const char* languages = "[[\"en_US\",\"English (United States)\"],[\"de_DE\",\"Deutsch (Deutschland)\"],"
                            "[\"ja_JP\",\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)\"]]";
    // productSize as sent, and as shown in English and in German.
    const struct {
        const char* size;
        const char* english;
        const char* german;
    } sizes[] = {{"120", "120 MB", "120 MB"}, {"30", "30 MB", "30 MB"}, {"1536", "1.5 GB", "1,5 GB"},
                 {"1024", "1 GB", "1 GB"},   {"abc", "abc", "abc"},    {"", "", ""},
                 {"0", "", ""}};
    for (bool german : {false, true}) {
        SCOPED_TRACE(german ? "de_DE" : "en_US");
        // The language is set before the tour, because each tour builds a new mediator and loads
        // the page again.
        config_.setAppLocale(german ? "de_DE" : "en_US");
        Tour([&](ViewMediatorUI& view) {
            view.sendMessageToView("showInstallOptionScreen", options);
            ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));
            EXPECT_EQ(Script(view, "JSON.stringify(Array.prototype.map.call(document.querySelectorAll("
                                   "'#showInstallOptionScreen-language option'),function(o){return [o.value,o.text];}))"),
                      languages);
            // The preselected language is the default that was sent, which is the second in the
            // list and so not just the first entry.
            EXPECT_EQ(Script(view, "document.getElementById('showInstallOptionScreen-language').value"), "de_DE");
            // No folder known yet: the default location, and an empty answer.
            EXPECT_EQ(TextOf(view, "showInstallOptionScreen-location"), Text("InstallLocationDefault", german));
            EXPECT_FALSE(Script(view, "document.getElementById('showInstallOptionScreen-change').disabled") == "true");
            ASSERT_TRUE(Click(view, "showInstallOptionScreen-continue"));
            ASSERT_TRUE(Eventually([&] { return LastTo("installOptionsContinueClicked") != "<none>"; }));
            // Starts with a value that is not empty, so an empty result has to come from the
            // message. The page shows the words for the default location but must not send them as
            // a folder.
            std::string location = "<none>";
            getMessageFieldValue(LastTo("installOptionsContinueClicked"), "/messageData/installLocation", location);
            EXPECT_EQ(location, "");
            // The path alert without a location says the same.
            view.sendMessageToView("showErrorAlertForPath",
                                   "{\"alertTitle\":\"ProductInstallationTitleInvalidPath\",\"alertText\":"
                                   "\"ProductInstallationNotFullPathError\",\"leftBtnText\":\"Quit\","
                                   "\"rightBtnText\":\"Retry\",\"installLocation\":\"\"}");
            ASSERT_TRUE(Showing(view, "showErrorAlertForPath"));
            EXPECT_EQ(TextOf(view, "showErrorAlertForPath-location"), Text("InstallLocationDefault", german));

            std::string products;
            // Puts the list together from the table, one product per size, with a comma before
            // each but the first: "P0" has index 0 and size "120". The index then forms the id
            // under which the size is read back.
            for (size_t i = 0; i < sizeof sizes / sizeof *sizes; ++i)
                products += std::string(i ? "," : "") + "\"P" + std::to_string(i) + "\":{\"productIndex\":\"" +
                            std::to_string(i) + "\",\"productSize\":\"" + sizes[i].size + "\"}";
            view.sendMessageToView("showSuiteOptionsScreen", "{\"productDetails\":{" + products +
                                                                 "},\"installLanguages\":\"en_US\"}");
            ASSERT_TRUE(Showing(view, "showSuiteOptionsScreen"));
            for (size_t i = 0; i < sizeof sizes / sizeof *sizes; ++i)
                EXPECT_EQ(TextOf(view, "showSuiteOptionsScreen-productSize-" + std::to_string(i)),
                          german ? sizes[i].german : sizes[i].english)
                    << sizes[i].size;
        });
    }
}

// "Remember me" is one label with its box: on the box's line, right of it,
// and a click on the text ticks the box.
TEST_F(ScreenTour, RememberMeIsTheLabelOfItsBox) {
    Tour([&](ViewMediatorUI& view) {
        view.sendMessageToView("showProxyAlert", "");
        ASSERT_TRUE(Showing(view, "showProxyAlert"));
        // Compares the two rectangles in the page: the middle of the text's height lies within the
        // box's height, the text begins at or right of the box's right edge, and it has a width.
        // The last part matters because an empty text could meet the other two.
        const std::string geometry = Script(
            view, "(function(){var b=document.getElementById('showProxyAlert-rememberMe').getBoundingClientRect();"
                  "var t=document.getElementById('showProxyAlert-rememberMeText').getBoundingClientRect();"
                  "var m=(t.top+t.bottom)/2;return [m>=b.top&&m<=b.bottom,t.left>=b.right,t.width>0].join();})()");
        EXPECT_EQ(geometry, "true,true,true");
        // The click goes to the text and not to the box, so the box can be ticked only if the page
        // ties the two together.
        ASSERT_TRUE(Click(view, "showProxyAlert-rememberMeText"));
        EXPECT_EQ(Script(view, "String(document.getElementById('showProxyAlert-rememberMe').checked)"), "true");
        ASSERT_TRUE(Click(view, "showProxyAlert-login"));
        ASSERT_TRUE(Eventually([&] { return LastTo("proxyAlertLoginButtonClicked") != "<none>"; }));
        std::string remember;
        getMessageFieldValue(LastTo("proxyAlertLoginButtonClicked"), "/messageData/rememberMe", remember);
        // The ticked state must also reach the workflow. A sign-in with the box left alone sends
        // "false", as the table of controls expects.
        EXPECT_EQ(remember, "true");
    });
}

// The pictures as drawn: a spinner that turns in its own box, icons that
// are tiles and discs rather than squares of one colour.
class PictureTour : public ScreenTour {
protected:
    // A rectangle in whole pixels. It stays at zero size when the element was not found, and the
    // size checks of the callers then fail.
    struct Box {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Rounds inwards, so the box holds just pixels that lie fully inside the element: edges at
    // 10.4 and 30.6 become 11 and 30, a width of 19. The page's units serve as picture pixels,
    // which fits a display scale of 1.
    Box BoxOf(ViewMediatorUI& view, const std::string& selector) {
        const std::string text = Script(view, "(function(){var e=document.querySelector('" + selector +
                                                  "');if(!e)return '';var r=e.getBoundingClientRect();"
                                                  "return [Math.ceil(r.left),Math.ceil(r.top),Math.floor(r.right),"
                                                  "Math.floor(r.bottom)].join(' ');})()");
        Box box;
        int right = 0, bottom = 0;
        // A missing element gives an empty text, from which no four numbers can be read, so the
        // box stays empty.
        if (sscanf(text.c_str(), "%d %d %d %d", &box.x, &box.y, &right, &bottom) == 4) {
            box.w = right - box.x;
            box.h = bottom - box.y;
        }
        return box;
    }
    // The commonest colour's share of the box, and whether its four corner
    // pixels show the colour behind.
    void ExpectShapedIcon(const lftest::PngPicture& picture, const Box& box, uint32_t behind, const std::string& what) {
        // A missing or collapsed icon ends the check here. With an empty box the share below would
        // mean nothing.
        ASSERT_GT(box.w, 8) << what;
        ASSERT_GT(box.h, 8) << what;
        // Counts the pixels per colour. A plain square has one colour for its whole area, while a
        // drawn icon must stay below 80 percent: in a box of 40x40 that is under 1280 of 1600
        // pixels.
        std::map<uint32_t, int> counts;
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x) ++counts[picture.pixel(x, y)];
        int commonest = 0;
        for (const auto& c : counts) commonest = std::max(commonest, c.second);
        EXPECT_LT(commonest, 0.8 * box.w * box.h) << what;
        // A tile with round corners or a disc leaves the outermost pixels to the background. Each
        // is measured as an area of one pixel, so its share is either 1 or 0.
        for (const auto& corner : {std::make_pair(box.x, box.y), std::make_pair(box.x + box.w - 1, box.y),
                                   std::make_pair(box.x, box.y + box.h - 1),
                                   std::make_pair(box.x + box.w - 1, box.y + box.h - 1)})
            EXPECT_EQ(picture.colourShare(corner.first, corner.second, 1, 1, behind, 6), 1.0)
                << what << " corner " << corner.first << "," << corner.second;
    }
};

TEST_F(PictureTour, TheSpinnerTurnsAndIconsHaveTheirShapes) {
    Tour([&](ViewMediatorUI& view) {
        // The first screen is the spinner's; the header's icon has loaded too.
        ASSERT_TRUE(Eventually([&] {
            // Both pictures must have loaded. An icon that arrives between two snapshots would
            // count as a change outside the spinner.
            return Script(view, "(function(){return String(['showSpinnerScreen-spinner','appIcon'].every(function(id){"
                                "var i=document.getElementById(id);return !!i&&i.complete&&i.naturalWidth>0;}));})()") ==
                   "true";
        }));
        const Box spinner = BoxOf(view, "#showSpinnerScreen-spinner");
        ASSERT_GT(spinner.w, 8);
        std::vector<lftest::PngPicture> shots;
        // Five pictures with four pauses of 150 ms between them cover the 600 ms named in the
        // message below.
        for (int i = 0; i < 5; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            shots.push_back(Snapshot(view));
        }
        int changes = 0;
        // Each later picture is compared with the first one. The spinner may by chance stand as it
        // did at the start, so one changed picture is enough.
        for (size_t i = 1; i < shots.size(); ++i) {
            long long inside = 0, outside = 0;
            for (int y = 0; y < shots[0].height(); ++y)
                for (int x = 0; x < shots[0].width(); ++x) {
                    if (shots[i].pixel(x, y) == shots[0].pixel(x, y)) continue;
                    const bool in = x >= spinner.x && x < spinner.x + spinner.w && y >= spinner.y && y < spinner.y + spinner.h;
                    ++(in ? inside : outside);
                }
            // Nothing but the spinner may move on this screen. A change outside its box would mean
            // that it swings out of its place or shifts the page.
            EXPECT_EQ(outside, 0) << "snapshot " << i;
            if (inside > 0) ++changes;
        }
        EXPECT_GE(changes, 1) << "the spinner did not move in 600 ms";

        const uint32_t white = 0xffffff;
        ExpectShapedIcon(Snapshot(view), BoxOf(view, "#appIcon"), white, "header icon");
        view.sendMessageToView("showErrorAlert", "{\"errorType\":\"InitErrorGeneric\"}");
        ASSERT_TRUE(Showing(view, "showErrorAlert"));
        // The alert is shown before its icon has necessarily loaded, so the icon is waited for
        // separately.
        ASSERT_TRUE(Eventually([&] {
            return Script(view, "String(document.getElementById('showErrorAlert-icon').naturalWidth>0)") == "true";
        }));
        ExpectShapedIcon(Snapshot(view), BoxOf(view, "#showErrorAlert-icon"), white, "error icon");

        // Both suite lists: one loaded icon for the product that has one, no
        // broken picture for the others.
        WriteSuiteIcons();
        // The finish list takes the product details without the languages. The text is cut before
        // the comma in front of "installLanguages", which also takes off the outer closing brace,
        // so that is put back.
        const std::string finish = std::string(kSuiteWithIcons).substr(0, std::string(kSuiteWithIcons).find(",\"installLanguages\"")) + "}";
        const std::pair<const char*, std::string> lists[] = {{"showSuiteOptionsScreen", kSuiteWithIcons},
                                                            {"showSuiteInstallFinishScreen", finish}};
        for (const auto& list : lists) {
            view.sendMessageToView(list.first, list.second);
            ASSERT_TRUE(Showing(view, list.first));
            const std::string icon = std::string("#") + list.first + "-productIcon-";
            ASSERT_TRUE(Eventually([&] {
                return Script(view, "(function(){var i=document.querySelector('" + icon + "0 img');"
                                    "return String(!!i&&i.complete&&i.naturalWidth>0);})()") == "true";
            })) << list.first;
            // Product 0 has the one picture. Product 1 names none, and that product 2's file is
            // missing shows after a try at loading it, so the count is waited for.
            EXPECT_TRUE(Eventually([&] {
                return Script(view, "String(document.querySelectorAll('#" + std::string(list.first) + " img').length)") == "1";
            })) << list.first;
            for (int empty : {1, 2}) {
                const Box box = BoxOf(view, icon + std::to_string(empty));
                // The two products without a picture still have a box with a width, so their names
                // stay in line with that of product 0.
                EXPECT_GT(box.w, 0) << list.first << " keeps the icon's space";
            }
            ExpectShapedIcon(Snapshot(view), BoxOf(view, icon + "0"), white, list.first);
        }
    });
}

}  // namespace
