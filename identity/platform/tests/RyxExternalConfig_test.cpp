#include "identity/platform/RyxExternalConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/platform/RyxAuthInfoParams.h"

namespace {

using namespace tarvo::ryx::internal;

class RyxExternalConfig : public sdktest::SdkScratchTest {
protected:
    std::string machineFile() const {
        return root_.path() + "/Library/Preferences/" + kRyxConfigurationDomain + ".plist";
    }
    std::string userFile() const {
        return home_.path() + "/Library/Preferences/" + kRyxUserPreferencesDomain + ".plist";
    }
    void setEntry(RYXExternalConfigKeys key, const std::string& value) {
        put(machineFile(), plist("<dict><key>" + ConvertEnumToString(key) + "</key>" + value + "</dict>"));
    }
};

TEST_F(RyxExternalConfig, ConfigurationValuesAndTheBrowserSwitch) {
    const struct {
        const char* entry;  // null: no entry
        const char* value;
        bool on;
    } cases[] = {
        {"<true/>", "1", true},
        {"<integer>1</integer>", "1", true},
        {"<integer>2</integer>", "2", false},
        {"<false/>", "0", false},
        {"<string>1</string>", "1", true},
        {"<string> 1</string>", " 1", false},
        {"<real>1.0</real>", "1", true},
        {"<real>1.5</real>", "1.5", false},
        {"<array><string>1</string></array>", "", false},
        {nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "(no entry)");
        if (c.entry) {
            setEntry(RYXExternalConfigKeyExternalBrowserAuth, c.entry);
        } else {
            setEntry(RYXExternalConfigKeyControllerSwitch, "<true/>");
        }
        std::string value = "stale";
        EXPECT_EQ(GetConfigValueFromRegOrPlist(RYXExternalConfigKeyExternalBrowserAuth, value), 0u);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(RYXExternalConfigSetting::IsExternalBrowserAuthEnabled(), c.on);
    }
    EXPECT_TRUE(RYXExternalConfigSetting::IsMarkerEnabled(RYXExternalConfigKeyControllerSwitch));
    EXPECT_FALSE(RYXExternalConfigSetting::IsMarkerEnabled(RYXExternalConfigKeys(9)));
}

TEST_F(RyxExternalConfig, UnreadableFilesLeaveTheSwitchOff) {
    const std::string cases[] = {
        "",                                                       // no file
        "bplist00\xd1\x01\x02",                                   // binary form
        plist("<dict><key>RyxExternalBrowserAuth</key><true/>"),  // truncated
        plist("<array><string>RyxExternalBrowserAuth</string><true/></array>"),
    };
    for (const std::string& content : cases) {
        std::filesystem::remove(machineFile());
        if (!content.empty()) put(machineFile(), content);
        std::string value;
        EXPECT_EQ(GetConfigValueFromRegOrPlist(RYXExternalConfigKeyExternalBrowserAuth, value), 0u);
        EXPECT_EQ(value, "");
        EXPECT_FALSE(RYXExternalConfigSetting::IsExternalBrowserAuthEnabled());
    }
    // A FIFO where the file belongs is not opened for a blocking read.
    std::filesystem::remove(machineFile());
    ASSERT_EQ(mkfifo(machineFile().c_str(), 0600), 0);
    EXPECT_FALSE(RYXExternalConfigSetting::IsExternalBrowserAuthEnabled());
}

TEST_F(RyxExternalConfig, SyncAuthPreference) {
    const struct {
        const char* content;  // null: no file
        uint32_t status;
        bool enabled;
    } cases[] = {
        {nullptr, 1, false},
        {"<dict><key>SyncAuth</key><false/></dict>", 0, false},
        {"<dict><key>SyncAuth</key><true/></dict>", 0, true},
        {"<dict><key>SyncAuth</key><integer>1</integer></dict>", 0, true},
        {"<dict><key>Other</key><true/></dict>", 1, false},
        {"<array><true/></array>", 1, false},
        {"<dict><key>SyncAuth</key><dict/></dict>", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        std::filesystem::remove(userFile());
        if (c.content) put(userFile(), plist(c.content));
        bool enabled = !c.enabled;
        EXPECT_EQ(EnableSyncAuthMarkerExists(enabled), c.status);
        EXPECT_EQ(enabled, c.enabled);
    }
    bool exists = true;
    EXPECT_EQ(EnableVDIMarkerExists(exists), 0u);
    EXPECT_FALSE(exists);
}

class RyxAuthInfo : public sdktest::SdkScratchTest {
protected:
    std::string source(int n) const {
        const std::string file = std::string(kRyxAuthInfoDomain) + ".plist";
        switch (n) {
            case 1:
                return root_.path() + "/Library/Preferences/" + file;
            case 2:
                return root_.path() + "/Library/Preferences/" + file + ".plist";
            default:
                return root_.path() + "/Library/Managed Preferences/" + file;
        }
    }
    void putAuthInfo(int n, const std::string& value) {
        put(source(n), plist("<dict><key>AuthInfo</key>" + value + "</dict>"));
    }
};

TEST_F(RyxAuthInfo, EntriesBecomeJsonMembers) {
    putAuthInfo(3,
                "<dict><key>a</key><string>x</string><key>n</key><real>1.9</real>"
                "<key>l</key><array><string>p</string><string>q</string></array><key>e</key><array/>"
                "<key>b</key><true/><key>m</key><real>-2.7</real>"
                "<key>big</key><integer>99999999999</integer></dict>");
    Json::Value params(Json::objectValue);
    EXPECT_EQ(GetOzmAuthInfoParamsFromDevice(params), 0u);
    Json::Value expected;
    Json::Reader().parse(R"({"a":"x","n":1,"l":["p","q"],"b":1,"m":-2,"big":2147483647})", expected);
    EXPECT_EQ(params, expected) << params.toStyledString();
}

TEST_F(RyxAuthInfo, UnsupportedEntriesAreSkippedWithAnErrorLine) {
    putAuthInfo(2,
                "<dict><key>a</key><string>x</string><key>d</key><dict><key>k</key><string>v</string></dict>"
                "<key>mixed</key><array><string>p</string><integer>1</integer></array>"
                "<key>z</key><string>y</string></dict>");
    Json::Value params(Json::objectValue);
    params["a"] = "old";
    params["keep"] = true;
    EXPECT_EQ(GetOzmAuthInfoParamsFromDevice(params), 0u);
    Json::Value expected;
    Json::Reader().parse(R"({"a":"x","z":"y","keep":true})", expected);
    EXPECT_EQ(params, expected) << params.toStyledString();
    const std::string log = sdkLog();
    EXPECT_NE(log.find("'d'"), std::string::npos);
    EXPECT_NE(log.find("'mixed'"), std::string::npos);
}

TEST_F(RyxAuthInfo, TheFirstSourceWithAnAuthInfoWins) {
    putAuthInfo(1, "<dict/>");
    putAuthInfo(2, "<dict><key>a</key><string>two</string></dict>");
    putAuthInfo(3, "<dict><key>a</key><string>three</string></dict>");
    Json::Value params(Json::objectValue);
    EXPECT_EQ(GetOzmAuthInfoParamsFromDevice(params), 0u);
    EXPECT_TRUE(params.empty());

    // A source without the entry, or one that cannot be read, is passed over.
    put(source(1), plist("<dict><key>Other</key><dict/></dict>"));
    put(source(2), "bplist00");
    EXPECT_EQ(GetOzmAuthInfoParamsFromDevice(params), 0u);
    EXPECT_EQ(params["a"], "three");
}

TEST_F(RyxAuthInfo, NoSourceOrTheWrongTypeGivesOne) {
    Json::Value params(Json::objectValue);
    EXPECT_EQ(GetOzmAuthInfoParamsFromDevice(params), 1u);
    EXPECT_TRUE(calls_.empty());

    putAuthInfo(1, "<string>x</string>");
    putAuthInfo(2, "<dict><key>a</key><string>two</string></dict>");
    EXPECT_EQ(GetOzmAuthInfoParamsFromDevice(params), 1u);
    EXPECT_TRUE(params.empty());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].kind, "storage");
    ASSERT_GE(calls_[0].arguments.size(), 5u);
    EXPECT_EQ(calls_[0].arguments[0], "445");
    EXPECT_EQ(calls_[0].arguments[1], "706");
    EXPECT_EQ(calls_[0].arguments[2], "-1");
    EXPECT_EQ(calls_[0].arguments[4], "-1");
}

}  // namespace
