#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>

#include "core/MessageData.h"
#include "testing/support/FixtureBundle.h"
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

const std::string kResources = std::string(LF_BINARY_DIR) + "/bundle/Install.app/Contents/Resources";

// The real mediator in the GTK shell with web views and the bundle's own
// pages: the tour plays the workflow and clicks the page's controls.
class ScreenTour : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(GtkShell::openDisplay());
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&AMBRELUtils::UIUtils::makeWebKitHtmlView);
        AMBRELUtils::FileUtils::utilCopySrcFolderToDstFolder(kResources, bundle_ / "Install.app/Contents/Resources");
        for (const char* locale : {"en_US", "de_DE"})
            ASSERT_TRUE(Dictionary::parse(lftest::ReadFile(kResources + "/Dictionary/" + locale + ".json"),
                                          dictionaries_[std::string(locale) == "de_DE"]));
    }
    std::string Text(const std::string& key, bool german = false) {
        return Dictionary::message(dictionaries_[german], key);
    }
    std::string Script(ViewMediatorUI& view, const std::string& script) {
        std::string result;
        EXPECT_TRUE(view.getMainHtmlView().executeScript(script, 0, result)) << script;
        return result;
    }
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
        if (lftest::EndWebProcesses(getpid()) == 0) return false;
        const std::string probe = "(function(){if(window.lfOldPage)return '';var e=document.getElementById('" + control +
                                  "');return document.body.dataset.screen+'|'+(e?(e.value!==undefined&&e.tagName=='INPUT'?"
                                  "e.value:e.textContent):'');})()";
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
    bool Click(ViewMediatorUI& view, const std::string& id) {
        return Script(view, "(function(){var e=document.getElementById('" + id + "');if(!e)return 'no';e.click();return 'ok';})()") == "ok";
    }
    // Waits for a condition the page's messages bring about.
    static bool Eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 300; ++i) {
            Page::flush();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    // Waits until the page shows name.
    bool Showing(ViewMediatorUI& view, const std::string& name) {
        return Eventually([&] { return Shown(view) == name; });
    }
    std::string LastTo(const std::string& name) {
        std::string data = "<none>";
        for (const lftest::SentMessage& s : recorder_.sent())
            if (s.target == kTargetWorkflow && s.name == name) data = s.data;
        return data;
    }
    lftest::PngPicture Snapshot(ViewMediatorUI& view) {
        std::string png;
        EXPECT_TRUE(view.getMainHtmlView().takeSnapshot(png));
        return lftest::PngPicture::fromBytes(png);
    }
    // Runs the tour on a fresh mediator with the page loaded and ready.
    void Tour(const std::function<void(ViewMediatorUI&)>& body, ApplicationMode mode = kModeProductInstall,
              ESDMetaData* metadata = nullptr) {
        GtkShell shell;
        shell_ = &shell;
        ViewMediatorUI view(recorder_.gateway(), &config_, mode, &analytics_, metadata ? metadata : &metadata_, &shell);
        view.extractAndMapResources();
        std::thread driver([&] {
            const bool ready = Eventually([&] { return view.isUILoaded(); });
            if (ready) {
                Eventually([&] { return Shown(view) == "showSpinnerScreen"; });
                body(view);
            } else {
                ADD_FAILURE() << "the page did not report ready";
            }
            if (view.isUILoaded()) view.handleMessage("quit", "");
        });
        view.loadUI();
        driver.join();
        shell_ = nullptr;
    }
    std::string WindowTitle() {
        std::string title;
        MainThread::runSync([&] { title = gtk_window_get_title(GTK_WINDOW(shell_->mainWindow())); });
        return title;
    }
    // The product panel's text, in the main screen's frame.
    std::string PanelName(ViewMediatorUI& view) {
        std::string name;
        Eventually([&] {
            return view.getMainHtmlView().executeScript(
                       "(function(){var e=document.getElementById('content-productName');return e?e.textContent:'';})()",
                       1, name) &&
                   !name.empty();
        });
        return name;
    }
    static std::string Filled(std::string text, const std::string& value) {
        text.replace(text.find("{0}"), 3, value);
        return text;
    }

    GtkShell* shell_ = nullptr;
    CiJson::Value dictionaries_[2];
};

TEST_F(ScreenTour, EveryScreenShowsItsTexts) {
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
            if (row.native) {
                view.handleMessage(row.name, row.data);
            } else {
                view.sendMessageToView(row.name, row.data);
            }
            ASSERT_TRUE(Showing(view, row.name)) << row.name << " shows " << Shown(view);
            if (*row.title) {
                EXPECT_EQ(TextOf(view, std::string(row.name) + "-title"), Text(row.title)) << row.name;
            }
            if (!row.text.empty()) {
                EXPECT_EQ(TextOf(view, std::string(row.name) + "-text"), row.text) << row.name;
            }
        }
    });
}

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
        EXPECT_EQ(location, "/Apps/A&B");
        EXPECT_EQ(language, "de_DE");

        // A suite product unticked reads "false" under its key.
        view.sendMessageToView("showSuiteOptionsScreen",
                               "{\"productDetails\":{\"P1-osx10-1.0\":{\"productName\":\"One\",\"productIndex\":\"0\","
                               "\"isSelected\":\"true\"},\"P2-osx10-2.0\":{\"productName\":\"A&B <i>x</i>\","
                               "\"productIndex\":\"1\",\"isSelected\":\"true\"}},\"installLanguages\":\"en_US\","
                               "\"defaultLanguage\":\"en_US\"}");
        ASSERT_TRUE(Showing(view, "showSuiteOptionsScreen"));
        EXPECT_EQ(TextOf(view, "showSuiteOptionsScreen-productName-1"), "A&B <i>x</i>");
        ASSERT_TRUE(Click(view, "showSuiteOptionsScreen-product-1"));
        ASSERT_TRUE(Click(view, "showSuiteOptionsScreen-continue"));
        ASSERT_TRUE(Eventually([&] { return LastTo("suiteOptionsContinueClicked") != "<none>"; }));
        std::string one, two;
        getMessageFieldValue(LastTo("suiteOptionsContinueClicked"), "/messageData/productDetails/P1-osx10-1.0/isSelected", one);
        getMessageFieldValue(LastTo("suiteOptionsContinueClicked"), "/messageData/productDetails/P2-osx10-2.0/isSelected", two);
        EXPECT_EQ(one, "true");
        EXPECT_EQ(two, "false");
    });
}

// Names as a product's files write them, read by the real parser, reach every
// place that shows them as their text: decoded once, never as markup.
TEST_F(ScreenTour, NamesAreShownAsTheirText) {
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
        ESDMetaData product(&config_);
        ASSERT_TRUE(product.initWithDriverXML(scratch / "driver.xml"));
        suiteProducts += std::string("<ProductInfo><Name>") + name.written +
                         "</Name><IsSelected>true</IsSelected><InstallerType>MARL</InstallerType></ProductInfo>";
        Tour(
            [&](ViewMediatorUI& view) {
                EXPECT_EQ(WindowTitle(), Filled(Text("WindowTitle"), name.shown));
                // The progress message as the workflow's normalisation writes it.
                recorder_.clear();
                ProgressManager progress(kModeProductInstall, recorder_.gateway(), nullptr, &product);
                progress.normalizeAndUpdateProgress(10, -1, "");
                ASSERT_EQ(recorder_.sent().size(), 1u);
                view.handleMessage("showMainScreen", "");
                ASSERT_TRUE(Showing(view, "showMainScreen"));
                view.handleMessage("updateProgress", recorder_.sent().back().data);
                EXPECT_TRUE(Eventually([&] {
                    return TextOf(view, "showMainScreen-title") == Filled(Text("MainScreenTitle"), name.shown);
                })) << TextOf(view, "showMainScreen-title");
                EXPECT_EQ(PanelName(view), name.shown);
                // An error whose parameter is the product's name.
                view.handleMessage("qvInstallError", "<messageData><errorData><errorCode>105</errorCode>"
                                                     "<isErrorResumable>false</isErrorResumable></errorData></messageData>");
                ASSERT_TRUE(Showing(view, "showErrorAlert"));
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
    ESDMetaData suite(&config_);
    ASSERT_TRUE(suite.initWithSuiteInfoXML(scratch / "SuiteInfo.xml", false));
    // The option list keys its items by code, which these products lack.
    for (SingleProductData* p : suite) p->korrCode = "P" + std::to_string(p->index);
    Tour(
        [&](ViewMediatorUI& view) {
            view.handleMessage("showSuiteOptionsScreen", "");
            ASSERT_TRUE(Showing(view, "showSuiteOptionsScreen"));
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
    webProcessEndsExpected() = true;
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showInstallOptionScreen", "");
        ASSERT_TRUE(Showing(view, "showInstallOptionScreen"));
        view.sendMessageToView("pathSelectedInFileBrowser", "{\"selectedPath\":\"/Apps/X\"}");
        ASSERT_TRUE(Eventually([&] { return TextOf(view, "showInstallOptionScreen-location") == "/Apps/X"; }));
        ASSERT_TRUE(BackAfterLoss(view, "showInstallOptionScreen", "showInstallOptionScreen-location", "/Apps/X"));
        ASSERT_TRUE(Click(view, "showInstallOptionScreen-continue"));
        ASSERT_TRUE(Eventually([&] { return LastTo("installOptionsContinueClicked") != "<none>"; }));
        std::string location;
        getMessageFieldValue(LastTo("installOptionsContinueClicked"), "/messageData/installLocation", location);
        EXPECT_EQ(location, "/Apps/X");

        view.handleMessage("showMainScreen", "");
        view.handleMessage("updateProgress", "<messageData><progress>42</progress></messageData>");
        ASSERT_TRUE(Eventually([&] {
            return Script(view, "document.getElementById('showMainScreen-progressFill').style.width") == "42%";
        }));
        ASSERT_TRUE(BackAfterLoss(view, "showMainScreen", "showMainScreen-title", TextOf(view, "showMainScreen-title")));
        ASSERT_TRUE(Eventually([&] {
            return Script(view, "document.getElementById('showMainScreen-progressFill').style.width") == "42%";
        }));
        const lftest::PngPicture picture = Snapshot(view);
        const uint32_t fill = 0x2d9d48, track = 0xd0d0d0;
        int fx = 0, fy = 0, fw = 0, fh = 0;
        ASSERT_TRUE(picture.boundsOf(fill, fx, fy, fw, fh, 4));
        const int y = fy + fh / 2;
        int end = fx;
        while (end < picture.width() && (picture.colourShare(end, y, 1, 1, fill, 4) == 1.0 ||
                                         picture.colourShare(end, y, 1, 1, track, 4) == 1.0))
            ++end;
        EXPECT_NEAR(picture.colourShare(fx, y, end - fx, 1, fill, 4), 0.42, 0.02);
    });

    const auto saved = startupSteps();
    startupSteps().showNativeDialog = &showNativeDialog;
    AlertProbe alert;
    alert.watchOnly = true;  // the run's "quit" closes it
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showMainScreen", "");
        ASSERT_TRUE(Showing(view, "showMainScreen"));
        MainThread::runSync([&] { view.handleMessageFromView("quitClicked", ""); });
        ASSERT_TRUE(Showing(view, "showQuitConfirmation"));
        ASSERT_TRUE(BackAfterLoss(view, "showQuitConfirmation", "showQuitConfirmation-title",
                                  Text("QuitConfirmationTitle")));
        ASSERT_TRUE(Click(view, "showQuitConfirmation-no"));
        ASSERT_TRUE(Showing(view, "showMainScreen"));

        view.handleMessage("qvInstallError", "<messageData><errorData><errorCode>120</errorCode>"
                                             "<isErrorResumable>true</isErrorResumable></errorData></messageData>");
        ASSERT_TRUE(Showing(view, "showErrorAlert"));
        const std::string text = TextOf(view, "showErrorAlert-text");
        ASSERT_TRUE(BackAfterLoss(view, "showErrorAlert", "showErrorAlert-text", text));

        // The third loss: no reload, the alert, the quit question's "Yes".
        MainThread::runSync([&] { g_timeout_add(20, &AlertProbe::poll, &alert); });
        ASSERT_GT(lftest::EndWebProcesses(getpid()), 0);
        ASSERT_TRUE(Eventually([&] { return recorder_.count("cancelClicked") == 1; }));
        EXPECT_TRUE(Eventually([&] { return alert.seen; }));
        EXPECT_EQ(alert.secondary, Text("ViewCrashedText"));
        EXPECT_EQ(view.getExitCode(), 1);
        view.handleMessage("quit", "");
        EXPECT_TRUE(view.isViewInQuittingState());
    });
    // The loop ended with the alert closed by the run's end.
    std::string open;
    MainThread::runSync([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next)
            if (GTK_IS_MESSAGE_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) open = "open";
        g_list_free(windows);
    });
    EXPECT_EQ(open, "");
    startupSteps() = saved;
    webProcessEndsExpected() = false;
}

TEST_F(ScreenTour, Screenshots) {
    config_.setAppLocale("en_US");
    lftest::PngPicture english;
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showMainScreen", "");
        ASSERT_TRUE(Showing(view, "showMainScreen"));
        const uint32_t fill = 0x2d9d48, track = 0xd0d0d0;
        const struct {
            const char* progress;
            double share;
        } steps[] = {{"42", 0.42}, {"100", 1.0}};
        for (const auto& step : steps) {
            view.handleMessage("updateProgress",
                               std::string("<messageData><progress>") + step.progress + "</progress></messageData>");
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
            EXPECT_NEAR(picture.colourShare(fx, y, end - fx, 1, fill, 4), step.share, 0.02) << step.progress;
        }
        // A still screen taken twice: the same picture.
        view.handleMessage("showNoUpdateAvailableScreen", "");
        ASSERT_TRUE(Showing(view, "showNoUpdateAvailableScreen"));
        english = Snapshot(view);
        EXPECT_EQ(english.differingPixels(Snapshot(view)), 0);
    });
    config_.setAppLocale("de_DE");
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showNoUpdateAvailableScreen", "");
        ASSERT_TRUE(Showing(view, "showNoUpdateAvailableScreen"));
        EXPECT_EQ(TextOf(view, "showNoUpdateAvailableScreen-title"), Text("NoUpdateAvailableTitle", true));
        EXPECT_NE(Snapshot(view).differingPixels(english), 0);
    });
}

// With the display's scale 2 the page takes the "2x" images and its picture
// has twice the size: the same screen in a process of this program opened
// with GDK_SCALE=2, which writes its picture's size to a file.
TEST_F(ScreenTour, DoubleScalePictureIsTwiceAsLarge) {
    const char* sizeFile = getenv("LF_TEST_SIZE_FILE");
    lftest::PngPicture picture;
    std::string appIcon;
    Tour([&](ViewMediatorUI& view) {
        view.handleMessage("showNoUpdateAvailableScreen", "");
        ASSERT_TRUE(Showing(view, "showNoUpdateAvailableScreen"));
        picture = Snapshot(view);
        appIcon = Script(view, "document.getElementById('appIcon').src");
    });
    ASSERT_FALSE(picture.empty());
    if (sizeFile) {
        lftest::WriteFile(sizeFile, std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " " + appIcon);
        return;
    }
    EXPECT_NE(appIcon.find("/images/appIcon.png"), std::string::npos) << appIcon;
    lftest::ScratchDir scratch;
    lftest::ScopedEnv scale("GDK_SCALE", "2");
    lftest::ScopedEnv file("LF_TEST_SIZE_FILE", scratch / "size");
    const lftest::ProgramRun run =
        lftest::RunProgram("/proc/self/exe", {"--gtest_filter=ScreenTour.DoubleScalePictureIsTwiceAsLarge"}, 90);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string twice = std::to_string(2 * picture.width()) + "x" + std::to_string(2 * picture.height());
    const std::string child = lftest::ReadFile(scratch / "size");
    EXPECT_EQ(child.substr(0, child.find(' ')), twice) << child;
    EXPECT_NE(child.find("/images/appIcon2x.png"), std::string::npos) << child;
}

}  // namespace
