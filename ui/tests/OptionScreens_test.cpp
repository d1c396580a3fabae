/*
 * Plays workflow messages such as showInstallOptionScreen into a mediator that has a recording
 * page and a headless shell, then checks the names, the order and the JSON of what the page was
 * sent. OptionScreens prepares a product, a configuration and the locales; Run builds a mediator
 * from them, plays a script and keeps the shell's calls for later checks. The install tests seed a
 * scratch database per case, since the answer depends on the versions and folders it names.
 * SuiteScreens adds three products, two of them under one key, for the suite's option and finish
 * lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "installed/tests/DaxTestSupport.h"
#include "ui/tests/UiTestKit.h"
#include "utils/CiJson.h"

using namespace uitest;

namespace {

// A parse error is recorded with the text itself and the test goes on, so checks on the returned
// value may fail as well after it.
CiJson::Value ParseJson(const std::string& text) {
    CiJson::Value root;
    CiJson::Reader reader;
    EXPECT_TRUE(reader.parse(text, root, false)) << text;
    return root;
}

// The names are sorted so that they can be compared with a literal list. Comparing the whole list
// also catches a member too many, which looking up single members would miss.
std::vector<std::string> Members(const CiJson::Value& object) {
    std::vector<std::string> names = object.getMemberNames();
    std::sort(names.begin(), names.end());
    return names;
}

// The search moves on by one character after a hit, so overlapping matches count: "aa" is found
// twice in "aaa". The needle must not be empty, because an empty one matches at each position.
size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

class OptionScreens : public UiTest {
protected:
    // The cases' database rows are matched against these values: 2.0 is the product's own version,
    // 1.0 the base under which a "LatestInstalledVersion" entry is looked up. The default language
    // is deliberately not the first of the locales, so a list's first entry cannot pass for it.
    OptionScreens() {
        metadata_.supportedLocales = {"de_DE", "en_US", "fr_FR"};
        config_.setProductInstallLanguage("fr_FR");
        product_->verrinVersion = "2.0";
        product_->baseVersion = "1.0";
        product_->platform = "osx10-64";
    }

    // Plays one workflow message and hands the page's messages to check.
    void Run(ApplicationMode mode, const std::function<void(ViewMediatorUI&, Page&)>& script) {
        // The shell is declared before the view because the view is given its address: locals go
        // in reverse order, so the view is gone before the shell is.
        HeadlessShell shell;
        ViewMediatorUI view(recorder_.gateway(), &config_, mode, &analytics_, &metadata_, &shell);
        view.extractAndMapResources();
        Play(view, [&](Page& page) { script(view, page); });
        // The shell ends with this function, so its calls are copied out for tests that look at
        // them after Run.
        shellCalls_ = shell.calls();
    }

    // Makes the folder on disk as well as the SQL that names it. The result is two statements, the
    // installation row and the "InstallDir" entry for the same version, so more rows can be
    // appended to it as the cases do with "LatestInstalledVersion".
    std::string InstalledRow(const std::string& version, const std::string& folder) {
        daxtest::MakeDirs(folder);
        return "INSERT INTO product_installation_info VALUES ('LFPRO', '" + version + "', '64Bit', 1);" +
               daxtest::MetaRow("LFPRO", version, "InstallDir", folder);
    }

    // Holds the product folders for the whole test. The databases live in separate roots, one per
    // case, so folder paths worked out before the loop stay good in each case.
    daxtest::ScratchRoot root_;
    std::vector<std::string> shellCalls_;
};

// The installed-products lookup, case by case: what reaches the page before
// the screen and what the screen holds.
TEST_F(OptionScreens, InstallOptionsFromTheInstalledProducts) {
    const std::string own = root_ / "Apps/Own";
    const std::string older = root_ / "Apps/Older";
    // A case can be locked without a path: in the second one version 1.5 is installed as the
    // latest of base 1.0, which disables the location list, yet its folder is not sent to the
    // page.
    struct Case {
        const char* name;
        bool database;
        std::string sql;
        bool currentProduct;
        std::string selectedPath;  // "" when none is sent
        bool locked;
        const char* log;  // logged once, by this case only
    } cases[] = {
        {"installed under its own version", true, InstalledRow("2.0", own), true, own, true, nullptr},
        {"installed under the latest version of its base", true,
         InstalledRow("1.5", older) + daxtest::MetaRow("LFPRO", "1.0", "LatestInstalledVersion", "1.5"), true, "",
         true, nullptr},
        {"latest version named but not installed", true,
         daxtest::MetaRow("LFPRO", "1.0", "LatestInstalledVersion", "1.7"), true, "", false, nullptr},
        {"not installed", true, InstalledRow("3.0", own), true, "", false, nullptr},
        {"no database", false, "", true, "", false,
         "Failed to read the install database to check install status"},
        {"no current product", true, InstalledRow("2.0", own), false, "", false,
         "No current product: the install options are sent without an installed location."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root per case keeps the rows of one case out of the next. The "no database" case
        // leaves its root unseeded.
        daxtest::ScratchRoot root;
        if (c.database) root.seedDax(c.sql);
        // Set in each pass, so the case without a current product leaves nothing behind for a case
        // added after it.
        metadata_.setCurrentProduct(c.currentProduct ? product_ : nullptr);
        Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
            // The page has messages from its loading by now. Counting them first lets the check
            // below cover just what this request caused.
            const size_t before = page.messages().size();
            view.handleMessage("showInstallOptionScreen", "");
            const auto messages = page.messages();
            std::vector<std::string> names;
            for (size_t i = before; i < messages.size(); ++i) names.push_back(messages[i].first);
            std::vector<std::string> expected;
            // The path has to come before the screen. Comparing the two lists of names as a whole
            // fails on a swapped order, on a missing message and on an extra one.
            if (!c.selectedPath.empty()) expected.push_back("pathSelectedInFileBrowser");
            expected.push_back("showInstallOptionScreen");
            EXPECT_EQ(names, expected);
            if (!c.selectedPath.empty()) {
                EXPECT_EQ(ParseJson(page.last("pathSelectedInFileBrowser"))["selectedPath"].asString(), c.selectedPath);
            }
            const CiJson::Value screen = ParseJson(page.last("showInstallOptionScreen"));
            EXPECT_EQ(screen["installLanguages"].asString(), "de_DE,en_US,fr_FR");
            EXPECT_EQ(screen["defaultLanguage"].asString(), "fr_FR");
            // The flag is left out when the location is free, not sent as "false"; when it is
            // there, its value is the string "true".
            EXPECT_EQ(screen.isMember("locationDropdownDisabled"), c.locked);
            if (c.locked) {
                EXPECT_EQ(screen["locationDropdownDisabled"].asString(), "true");
            }
            // Two members are the languages and the default language, the third is the lock flag.
            // The count shows that nothing else is sent.
            EXPECT_EQ(Members(screen).size(), c.locked ? 3u : 2u);
        });
    }
    // Each case's log line once, from its own case.
    const std::string log = Log();
    // The log holds the lines of all six cases, so a count of 1 also shows that the other five did
    // not write it.
    for (const Case& c : cases)
        if (c.log) {
            EXPECT_EQ(Count(log, c.log), 1u) << c.log;
        }
}

// A location in the store (the command line's "installDir") is shown first
// unless the database names the installed product's folder.
TEST_F(OptionScreens, TheStoredLocationGoesFirstWhenTheDatabaseNamesNone) {
    const std::string own = root_ / "Apps/Own";
    const std::string stored = "/Users/Shared/Apps";
    const struct {
        const char* name;
        bool database;
        std::string sql;
        std::string shown;
        // Being locked and being shown the stored path go together in the third case: the product
        // counts as installed under 1.5, but no folder is named for it, so the stored location
        // still fills the gap.
        bool locked;
    } cases[] = {
        {"not installed", true, "", stored, false},
        {"installed with its folder", true, InstalledRow("2.0", own), own, true},
        {"installed under the latest version of its base", true,
         InstalledRow("1.5", root_ / "Apps/Older") + daxtest::MetaRow("LFPRO", "1.0", "LatestInstalledVersion", "1.5"),
         stored, true},
        {"no database", false, "", stored, false},
    };
    // Set once before the loop and left alone by it, so the second case shows that the database's
    // folder wins over a stored location that is still there.
    config_.setProductInstallLocation(stored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daxtest::ScratchRoot root;
        if (c.database) root.seedDax(c.sql);
        Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
            const size_t before = page.messages().size();
            view.handleMessage("showInstallOptionScreen", "");
            const auto messages = page.messages();
            // An ASSERT, because the next lines index messages[before]. It leaves just the
            // script's lambda; the loop goes on with the next case.
            ASSERT_EQ(messages.size(), before + 2);
            EXPECT_EQ(messages[before].first, "pathSelectedInFileBrowser");
            EXPECT_EQ(ParseJson(messages[before].second)["selectedPath"].asString(), c.shown);
            EXPECT_EQ(ParseJson(page.last("showInstallOptionScreen")).isMember("locationDropdownDisabled"), c.locked)
                << c.name;
        });
    }
}

// The screen's message goes out with empty data, and the view number is 0 afterwards.
TEST_F(OptionScreens, DownloadOptionsShowTheMainViewWithEmptyData) {
    Run(kModeNimboPackageDownload, [&](ViewMediatorUI& view, Page& page) {
        view.handleMessage("showDownloadOptionScreen", "");
        EXPECT_EQ(page.last("showDownloadOptionScreen"), "");
        EXPECT_EQ(view.getCurrentView(), 0u);
    });
}

class SuiteScreens : public OptionScreens {
protected:
    // The base constructor has run by now, so product_ has its version and platform already and
    // becomes entry 0 of the suite. It is the one product here with icons and a size.
    SuiteScreens() {
        product_->index = 0;
        product_->productName = product_->displayName = "Lumen Pro";
        product_->installSize = "120 MB";
        product_->icons.paths["Size20x19"] = "/icons/pro.png";
        product_->icons.paths["Size44x42"] = "/icons/pro@2x.png";
        second_ = Add(1, "LFDRW", "Lumen Draw", "false");
        // The same key as the second: the later one stands in the option list.
        third_ = Add(2, "LFDRW", "Lumen Draw Again", "True");
        fourth_ = Add(3, "LFCUT", "Lumen Cut", "true");
    }
    // Version and platform are the same for each added product, so the code alone tells their keys
    // apart: "LFDRW" gives "LFDRW-osx10-64-1.0". The selected state is kept as the text given,
    // because its spelling matters to the finish list.
    SingleProductData* Add(int index, const char* code, const char* name, const char* selected) {
        SingleProductData* p = metadata_.getNewSingleProductObject();
        p->index = index;
        p->korrCode = code;
        p->productName = p->displayName = name;
        p->verrinVersion = "1.0";
        p->platform = "osx10-64";
        p->isSelected = selected;
        return p;
    }
    SingleProductData* second_;
    SingleProductData* third_;
    SingleProductData* fourth_;
};

// Four products give three keys, since the key is made of code, platform and version and two
// products share all three. The list is not filtered: "LFDRW" is in it although neither of its two
// products has "true".
TEST_F(SuiteScreens, OptionListHasEveryProductByKey) {
    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        view.handleMessage("showSuiteOptionsScreen", "");
        const std::string data = page.last("showSuiteOptionsScreen");
        EXPECT_EQ(data.back(), '\n');
        EXPECT_EQ(data.find('\n'), data.size() - 1) << "compact form";
        const CiJson::Value screen = ParseJson(data);
        EXPECT_EQ(Members(screen), (std::vector<std::string>{"defaultLanguage", "installLanguages", "productDetails"}));
        EXPECT_EQ(screen["installLanguages"].asString(), "de_DE,en_US,fr_FR");
        EXPECT_EQ(screen["defaultLanguage"].asString(), "fr_FR");
        const CiJson::Value& details = screen["productDetails"];
        EXPECT_EQ(Members(details),
                  (std::vector<std::string>{"LFCUT-osx10-64-1.0", "LFDRW-osx10-64-1.0", "LFPRO-osx10-64-2.0"}));
        const CiJson::Value& pro = details["LFPRO-osx10-64-2.0"];
        // The full member list is compared, so a field that is added or renamed has to be added
        // here too.
        EXPECT_EQ(Members(pro), (std::vector<std::string>{"iconPath", "iconPath2x", "isSelected", "korrCode",
                                                           "productIndex", "productName", "productPlatform",
                                                           "productSize", "verrinVersion"}));
        EXPECT_EQ(pro["iconPath"].asString(), "/icons/pro.png");
        EXPECT_EQ(pro["iconPath2x"].asString(), "/icons/pro@2x.png");
        EXPECT_EQ(pro["productSize"].asString(), "120 MB");
        EXPECT_EQ(pro["productIndex"].asString(), "0");
        const CiJson::Value& draw = details["LFDRW-osx10-64-1.0"];
        // The later product replaces the whole entry and is not merged into it: name, index 2 and
        // the selected text "True" all come from the third product.
        EXPECT_EQ(draw["productName"].asString(), "Lumen Draw Again");
        EXPECT_EQ(draw["productIndex"].asString(), "2");
        EXPECT_EQ(draw["isSelected"].asString(), "True");
        // Without icons the two paths are still sent, as empty strings.
        EXPECT_EQ(draw["iconPath"].asString(), "");
        EXPECT_EQ(draw["iconPath2x"].asString(), "");
        EXPECT_EQ(view.getCurrentView(), 0u);
    });
}

// The error is set on the first product alone, so the two entries of the list show both forms:
// with the error members and without them.
TEST_F(SuiteScreens, FinishListHasTheSelectedProductsWithTheirErrors) {
    product_->errorState.isError = true;
    product_->errorState.errorType = "ProductInstallationGenericError";
    product_->errorState.errorCode = "105";
    product_->errorState.errorParam = "Lumen Pro";
    product_->errorState.moreInfoLink = "https://help.example/105";
    product_->errorState.ErrorSecondButton = kSecondButtonLearnMore;
    product_->errorState.isRetryable = true;
    fourth_->hideProductLaunch = "true";
    Run(kModeSuiteInstall, [&](ViewMediatorUI& view, Page& page) {
        // Both values are taken before the message, so the checks at the end see just what the
        // finish list itself changed.
        const size_t calls = page.view()->calls().size();
        const uint32_t shown = view.getCurrentView();
        view.handleMessage("showSuiteInstallFinishScreen", "");
        const CiJson::Value details = ParseJson(page.last("showSuiteInstallFinishScreen"))["productDetails"];
        // "True" is not selected, nor is "false".
        EXPECT_EQ(Members(details), (std::vector<std::string>{"0", "3"}));
        const CiJson::Value& pro = details["0"];
        EXPECT_EQ(pro["isError"].asString(), "true");
        EXPECT_EQ(pro["errorType"].asString(), "ProductInstallationGenericError");
        EXPECT_EQ(pro["errorCode"].asString(), "105");
        EXPECT_EQ(pro["errorParam"].asString(), "Lumen Pro");
        EXPECT_EQ(pro["appendParamsAtEnd"].asString(), "");
        EXPECT_EQ(pro["moreInfoLink"].asString(), "https://help.example/105");
        // Of the three button members, the one that ErrorSecondButton names is "true" and the
        // other two are "false". isRetryable is passed on by itself and does not turn showRetry
        // on.
        EXPECT_EQ(pro["showLearnMoreButton"].asString(), "true");
        EXPECT_EQ(pro["showRetry"].asString(), "false");
        EXPECT_EQ(pro["showContinue"].asString(), "false");
        EXPECT_EQ(pro["isRetryable"].asString(), "true");
        const CiJson::Value& cut = details["3"];
        // A product without an error has no error members at all, not ones set to "false". The
        // index is also absent, because it is the entry's key here.
        EXPECT_FALSE(cut.isMember("isError"));
        EXPECT_FALSE(cut.isMember("showRetry"));
        EXPECT_FALSE(cut.isMember("productIndex"));
        EXPECT_EQ(cut["shouldHideProductLaunch"].asString(), "true");
        EXPECT_EQ(Members(cut).size(), 9u);
        // Neither the view nor the close button changes.
        const auto after = page.view()->calls();
        for (size_t i = calls; i < after.size(); ++i) EXPECT_NE(after[i].op, "show");
        EXPECT_EQ(view.getCurrentView(), shown);
    });
    // rfind with position 0 looks at the start of the text only, so this fails just for calls that
    // begin with "close:". The list is complete because Run fills it after the script has ended.
    for (const std::string& call : shellCalls_) EXPECT_NE(call.rfind("close:", 0), 0u) << call;
}

// The fields are passed to the page as text, without rounding or a check for a number: "57.9"
// stays "57.9" and "abc" is sent on. A message without a progress field sends just its step and
// leaves the last progress as it was.
TEST_F(OptionScreens, ProgressReachesThePageAndKeepsTheLastValue) {
    Run(kModeProductInstall, [&](ViewMediatorUI& view, Page& page) {
        view.handleMessage("updateProgress", "<messageData><progress>57.9</progress><step>b</step></messageData>");
        EXPECT_EQ(page.last("updateProgress"), "{\"progress\":\"57.9\",\"step\":\"b\"}\n");
        EXPECT_EQ(view.getLastProgress(), "57.9");
        view.handleMessage("updateProgress", "<messageData><step>c</step></messageData>");
        EXPECT_EQ(page.last("updateProgress"), "{\"step\":\"c\"}\n");
        EXPECT_EQ(view.getLastProgress(), "57.9");
        view.handleMessage("updateProgress", "<messageData><progress>abc</progress></messageData>");
        EXPECT_EQ(page.last("updateProgress"), "{\"progress\":\"abc\"}\n");
    });
}

// Whether the screen follows depends on "skipUpdateInfo", but the new version goes to the page and
// into the product either way.
TEST_F(OptionScreens, UpdateDataReachesTheUpdateScreens) {
    // The middle dependency has an empty description. It is dropped with its separator, so "Main",
    // "A" and "B" are joined by "#@##@#" into "Main#@##@#A#@##@#B".
    const std::string driver =
        "<DriverInfo><ProductInfo><VerrinVersion>2.1</VerrinVersion><Description>Main</Description><Dependencies>"
        "<Dependency><Description>A</Description></Dependency><Dependency><Description></Description></Dependency>"
        "<Dependency><Description>B</Description></Dependency></Dependencies></ProductInfo></DriverInfo>";
    for (const char* skip : {"false", "true"}) {
        SCOPED_TRACE(skip);
        config_.setValueForKey("skipUpdateInfo", skip);
        // The first pass leaves 2.1 in the product. Without this reset the second pass would find
        // 2.1 as the previous version, not 2.0.
        product_->verrinVersion = "2.0";
        Run(kModeUpdate, [&](ViewMediatorUI& view, Page& page) {
            const size_t before = page.messages().size();
            view.handleMessage("showUpdateAvailableScreen", driver);
            const auto messages = page.messages();
            std::vector<std::string> names;
            for (size_t i = before; i < messages.size(); ++i) names.push_back(messages[i].first);
            std::vector<std::string> expected{"updateVerrinVersion"};
            if (std::string(skip) == "false") expected.push_back("showUpdateAvailableScreen");
            EXPECT_EQ(names, expected);
            EXPECT_EQ(page.last("updateVerrinVersion"), "{\"updatedVerrinVersion\":\"2.1\"}\n");
            if (std::string(skip) == "false") {
                EXPECT_EQ(page.last("showUpdateAvailableScreen"),
                          "{\"updateDescriptionHTML\":\"Main#@##@#A#@##@#B\"}\n");
            }
            EXPECT_EQ(view.getPreviousVersion(), "2.0");
            EXPECT_EQ(product_->verrinVersion, "2.1");
        });
    }
}

TEST_F(OptionScreens, UpdateDataWithoutAVersionOrProduct) {
    Run(kModeUpdate, [&](ViewMediatorUI& view, Page&) {
        // Data without a version clears the product's version, and the old 2.0 is kept as the
        // previous one.
        view.setUpdateConfig("<DriverInfo><ProductInfo><Description>D</Description></ProductInfo></DriverInfo>");
        EXPECT_EQ(product_->verrinVersion, "");
        EXPECT_EQ(view.getPreviousVersion(), "2.0");
        view.setUpdateConfig("not xml");
        EXPECT_EQ(product_->verrinVersion, "");
        // With no current product the data has nowhere to go: the version 9 below must not turn up
        // in product_, which is still alive but no longer current.
        metadata_.setCurrentProduct(nullptr);
        view.setUpdateConfig("<DriverInfo><ProductInfo><VerrinVersion>9</VerrinVersion></ProductInfo></DriverInfo>");
        EXPECT_EQ(product_->verrinVersion, "");
    });
    EXPECT_TRUE(has(Log(), "No current product: the update's version and description are not taken."));
}

}  // namespace
