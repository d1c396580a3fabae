// Install location and language from the older desktop application's
// preferences file of the signed-in user.
#include <gtest/gtest.h>

#include "core/QVBSUtils.h"
#include "workflow/tests/NoIdentityProfile.h"
#include "workflow/tests/StatesKit.h"

namespace {

struct Ids {
    std::string authId, userId;
};
Ids& ids() {
    static Ids value;
    return value;
}

// A signed-in user with the ids of the test.
class SignedIn : public wftest::NoIdentityProfile {
public:
    SignedIn() {
        profile_.authId = ids().authId;
        profile_.userId = ids().userId;
    }
    void initializeProfileWrapper(const std::string&) override {}
};

std::string panel(const std::string& location, const std::string& language) {
    return "<zqmPreferences><prodPref><installLocation>" + location + "</installLocation><installLanguage>" +
           language + "</installLanguage></prodPref></zqmPreferences>";
}

// A preferences file whose properties are (key, value) pairs; values are escaped.
std::string prefsFile(const std::vector<std::pair<std::string, std::string>>& properties) {
    std::string text = "<?xml version=\"1.0\"?><prefs>";
    for (const auto& p : properties) {
        std::string value;
        for (char ch : p.second) value += ch == '<' ? "&lt;" : ch == '&' ? "&amp;" : std::string(1, ch);
        text += "<property key=\"" + p.first + "\">" + value + "</property>";
    }
    return text + "</prefs>";
}

class BraskPreferences : public wftest::StatesTest {
protected:
    BraskPreferences() : saved_(userProfileWrapperFactory()) {
        userProfileWrapperFactory() = []() -> UserProfileWrapper* { return new SignedIn(); };
        getBraskPreferencesFilePath(folder_);
        daxtest::MakeDirs(folder_);
    }
    ~BraskPreferences() override { userProfileWrapperFactory() = saved_; }
    std::string File(const std::string& id) const { return folder_ + WorkflowManager::kAppsPanelPreferencesId + "." + id + ".prefs"; }

    UserProfileWrapperFactory saved_;
    std::string folder_;
};

TEST_F(BraskPreferences, LocationAndLanguageFromTheUsersFile) {
    struct Case {
        const char* what;
        Ids who;
        const char* fileId;  // the id part of the file written
        std::string content;
        std::string location, language;  // afterwards
    } cases[] = {
        {"auth id before the @", {"a@b", "u"}, "a",
         prefsFile({{"Apps_Panel_Pref", panel("/Apps/A", "de_DE")}}), "/Apps/A", "de_DE"},
        {"user id without an auth id", {"", "u@x"}, "u",
         prefsFile({{"Apps_Panel_Pref", panel("/Apps/U", "fr_FR")}}), "/Apps/U", "fr_FR"},
        {"the later property wins", {"a", ""}, "a",
         prefsFile({{"Apps_Panel_Pref", panel("/first", "it_IT")}, {"Other", "x"},
                    {"Apps_Panel_Pref", panel("/second", "")}}),
         "/second", "old_LANG"},
        {"broken file", {"a", ""}, "a", "<prefs><property", "/old", "old_LANG"},
        {"broken panel value", {"a", ""}, "a", prefsFile({{"Apps_Panel_Pref", "<zqm"}}), "/old", "old_LANG"},
        {"unsafe id", {"../x", ""}, "../x", prefsFile({{"Apps_Panel_Pref", panel("/evil", "xx")}}), "/old", "old_LANG"},
        {"dot id", {"..@b", ""}, "..", prefsFile({{"Apps_Panel_Pref", panel("/evil", "xx")}}), "/old", "old_LANG"},
        {"no ids", {"", ""}, "", prefsFile({{"Apps_Panel_Pref", panel("/evil", "xx")}}), "/old", "old_LANG"},
    };
    for (const Case& c : cases) {
        ids() = c.who;
        // Where a path-changing id would lead, so that reading it would show.
        daxtest::MakeDirs(folder_ + WorkflowManager::kAppsPanelPreferencesId + "..");
        lftest::WriteFile(File(c.fileId), c.content);
        config_.setProductInstallLocation("/old");
        config_.setProductInstallLanguage("old_LANG");
        Make();
        EXPECT_EQ(WorkflowManager::readBraskPreferences(workflow_.get()), -1) << c.what;
        EXPECT_EQ(config_.getProductInstallLocation(), c.location) << c.what;
        EXPECT_EQ(config_.getProductInstallLanguage(), c.language) << c.what;
        std::remove(File(c.fileId).c_str());
    }
    const std::string log = Log();
    EXPECT_NE(log.find("Successfully parsed Orvel preferences files " + File("a")), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to load Orvel preferences file from location " + File("a")), std::string::npos);
    EXPECT_EQ(Count(log, "The user's id cannot name an Orvel preferences file"), 2u);
    EXPECT_EQ(log.find("/evil"), std::string::npos);
}

TEST_F(BraskPreferences, MissingFileOrChosenOptionsLeaveTheValues) {
    ids() = {"a", ""};
    config_.setProductInstallLocation("/old");
    Make();
    EXPECT_EQ(WorkflowManager::readBraskPreferences(workflow_.get()), -1);
    lftest::WriteFile(File("a"), prefsFile({{"Apps_Panel_Pref", panel("/new", "de_DE")}}));
    config_.setValueForKey("showInstallOptions", "true");
    EXPECT_EQ(WorkflowManager::readBraskPreferences(workflow_.get()), -1);
    EXPECT_EQ(config_.getProductInstallLocation(), "/old");
    EXPECT_NE(Log().find("Failed to find Orvel preferences files " + File("a")), std::string::npos);
}

}  // namespace
