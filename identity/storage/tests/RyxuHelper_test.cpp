#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <tinyxml2.h>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/storage/RyxuRequestFormat.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"
#include "platform/Keychain.h"

namespace {

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;
namespace fs = std::filesystem;
namespace kc = platform::keychain;
using F = RyxuRequestFormat;
using Clock = std::chrono::steady_clock;

long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits up to limit for the file to hold text.
bool EventuallyHolds(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (lftest::ReadFile(path) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lftest::ReadFile(path) == text;
}

class HelperTest : public sdktest::SdkStorageTest {
protected:
    HelperTest() : rootEnv_("TRV_ROOT", root_.path()), noBus_("DBUS_SESSION_BUS_ADDRESS") {
        RyxuHelper::ReInit();
        kc::ResetForTesting();
        lftest::WriteFile(home_.path() + "/Library/Logs/RYX/RYXClientDefault.trace", "");
    }
    ~HelperTest() override {
        RyxuHelper::ReInit();
        kc::ResetForTesting();
    }
    std::string tmp() const { return home_.path() + "/Library/Caches/TemporaryItems/"; }
    std::vector<std::string> requestFiles() const {
        std::vector<std::string> files;
        if (fs::exists(tmp())) {
            for (const auto& entry : fs::directory_iterator(tmp())) files.push_back(entry.path().string());
        }
        return files;
    }
    std::shared_ptr<RyxuHelper> helper() const { return RyxuHelper::GetInstance("com.test.app9.1"); }
    // The recording script as the helper; its arguments land in record_.
    void useRecorder(std::shared_ptr<RyxuHelper> h) {
        const std::string script = sdktest::InstallProgramCopy(
            std::string(LF_SOURCE_DIR) + "/identity/storage/tests/data/record_helper.sh", bin_.path(), "h/helper");
        h->SetRyxuPath(script);
    }
    // The recorder's three arguments, once it has written them (not waited for).
    std::vector<std::string> recorded() const {
        const Clock::time_point start = Clock::now();
        while (Lines(lftest::ReadFile(record_)).size() < 3 && MillisSince(start) < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::string> lines = Lines(lftest::ReadFile(record_));
        lines.resize(3);
        return lines;
    }
    std::string statusFile() const {
        return home_.path() + "/Library/Application Support/Tarvo/.tarvostatusnotification";
    }

    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_;
    lftest::ScopedUnsetEnv noBus_;
    lftest::ScratchDir bin_;
    std::string record_ = bin_.path() + "/record";
    lftest::ScopedEnv recordEnv_{"LF_HELPER_RECORD", record_};
};

class HelperRequestDocument : public HelperTest {};
class HelperTokenResponse : public HelperTest {};
class HelperStorageRequests : public HelperTest {};
class HelperLaunch : public HelperTest {};
class HelperStatusFiles : public HelperTest {};
class HelperUpdateIdentity : public HelperTest {};
class InMemorySignInState : public HelperTest {};

std::vector<std::string> RootChildren(const std::string& text) {
    RyxuRequest parsed;
    EXPECT_TRUE(ParseRyxuRequest(text, parsed));
    std::vector<std::string> names;
    tinyxml2::XMLDocument document;
    document.Parse(text.c_str());
    for (auto* child = document.RootElement()->FirstChildElement(); child; child = child->NextSiblingElement()) {
        names.push_back(std::string(child->Name()) + "=" + (child->GetText() ? child->GetText() : ""));
    }
    return names;
}

TEST_F(HelperRequestDocument, DocumentsPerModeInPrivateFiles) {
    auto h = helper();
    RyxuHelperXMLData save(F::kModeSaveItem);
    save.mItemName = "S";
    save.mItemKey = "K";
    save.mItemValue = "a<b&c";
    const std::string path = h->CreateXMLForModeAndData(save);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(tmp(), 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(::stat(tmp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(RootChildren(lftest::ReadFile(path)),
              (std::vector<std::string>{"Mode=SaveItem", "Caller=ryx", "ItemName=S", "ItemKey=K", "ItemValue=a<b&c"}));

    // Empty fields are empty elements; two requests at once get two files.
    RyxuHelperXMLData empty(F::kModeGetItem);
    std::future<std::string> other = std::async(std::launch::async, [&] { return h->CreateXMLForModeAndData(empty); });
    const std::string first = h->CreateXMLForModeAndData(empty);
    const std::string second = other.get();
    EXPECT_NE(first, second);
    EXPECT_EQ(RootChildren(lftest::ReadFile(first)),
              (std::vector<std::string>{"Mode=GetItem", "Caller=ryx", "ItemName=", "ItemKey="}));

    // A sign-out's user element holds only the user id.
    RyxuHelperXMLData signout(F::kModeSignout);
    signout.mUserId = "u1";
    signout.mDeviceToken = "ignored";
    RyxuRequest parsed;
    ASSERT_TRUE(ParseRyxuRequest(lftest::ReadFile(h->CreateXMLForModeAndData(signout)), parsed));
    EXPECT_TRUE(parsed.hasUser);
    EXPECT_EQ(parsed.userId, "u1");
    EXPECT_EQ(parsed.deviceToken, "");

    const size_t files = requestFiles().size();
    EXPECT_EQ(h->CreateXMLForModeAndData(RyxuHelperXMLData("Unknown")), "");
    EXPECT_EQ(h->CreateXMLForModeAndData(RyxuHelperXMLData("SaveItemX")), "");
    EXPECT_EQ(requestFiles().size(), files);
}

TEST_F(HelperRequestDocument, TheReaderRefusesWhatIsNotARequest) {
    RyxuRequest request;
    for (const char* text : {"", "<RyxuRequest>", "<Other><Mode>GetItem</Mode></Other>",
                             "<RyxuRequest><Caller>ryx</Caller></RyxuRequest>", "<RyxuRequest><Mode/></RyxuRequest>"}) {
        EXPECT_FALSE(ParseRyxuRequest(text, request)) << text;
    }
}

TEST_F(HelperTokenResponse, TheDeviceTokenJoinsAResponseWithoutOne) {
    auto h = helper();
    const struct {
        const char* response;
        const char* text;
        bool ok;
    } cases[] = {
        {"{\"access_token\":\"a\"}", "{\"access_token\":\"a\",\"refresh_token\":\"D\"}", true},
        {"{ \"access_token\" : \"a\", \"refresh_token\" : \"\" }", "{\"access_token\":\"a\",\"refresh_token\":\"D\"}", true},
        {"not json", "not json", true},
        {"{ \"refresh_token\" : \"R\" }", "{ \"refresh_token\" : \"R\" }", true},
        {"{\"refresh_token\":{\"x\":1}}", "", false},
    };
    for (const auto& c : cases) {
        RyxuHelperXMLData data(F::kModeUpdateIdentity);
        data.mDeviceToken = "D";
        data.mTokenResponse = c.response;
        std::string text;
        EXPECT_EQ(h->TokenResponseText(data, text), c.ok) << c.response;
        EXPECT_EQ(text, c.text);
        if (!c.ok) {
            EXPECT_EQ(h->CreateXMLForModeAndData(data), "");
        }
    }
    EXPECT_NE(sdkLog().find("cannot carry the device token"), std::string::npos);
}

TEST_F(HelperStorageRequests, TheHelperRunsTheKeychainStoreInItsOwnProcess) {
    auto h = helper();
    ASSERT_TRUE(h->SetRyxuPath(sdktest::InstallProgramCopy(LF_RYXU, bin_.path(), "r/ryxu")));
    EXPECT_EQ(h->RYXUSaveToStorage("S", "K", "v"), SecureStorageSuccess);
    kc::ResetForTesting();
    std::string value;
    EXPECT_EQ(kc::CopyMatching("S", "K", &value, nullptr, nullptr), kc::kSuccess);
    EXPECT_EQ(value, "v");
    value.clear();
    EXPECT_EQ(h->RYXUGetItemFromStorage("S", "K", value, nullptr), SecureStorageSuccess);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(h->RYXUDeleteItemFromStorage("S", "K"), SecureStorageSuccess);
    EXPECT_EQ(h->RYXUGetItemFromStorage("S", "K", value, nullptr), SecureStorageItemNotFound);
    // A value holding the answer's separator is refused, as is a bad name.
    EXPECT_EQ(h->RYXUSaveToStorage("S", "K", "a@KeyChainSeparator@b"), SecureStorageInvalidInput);
    EXPECT_EQ(h->RYXUSaveToStorage("", "K", "v"), SecureStorageInvalidInput);
    EXPECT_TRUE(requestFiles().empty());
}

TEST_F(HelperStorageRequests, TheDefaultHelperBelowTheRoot) {
    std::string expected;
    GenerateModulePathFromCommonFilesPath(kRyxuModuleName, false, expected);
    sdktest::InstallProgramCopy(LF_RYXU, root_.path(), "Library/Application Support/Tarvo/" + expected);
    auto h = helper();
    EXPECT_EQ(h->RYXUSaveToStorage("S", "K", "v"), SecureStorageSuccess);
    std::string value;
    EXPECT_EQ(h->RYXUGetItemFromStorage("S", "K", value, nullptr), SecureStorageSuccess);
    EXPECT_EQ(value, "v");
}

TEST_F(HelperStorageRequests, TheHelperRefusesARequestFileThatIsNotPrivate) {
    const std::string ryxu = sdktest::InstallProgramCopy(LF_RYXU, bin_.path(), "r/ryxu");
    const std::string request = bin_.path() + "/request";
    const std::string document =
        "<RyxuRequest><Mode>SaveItem</Mode><Caller>ryx</Caller><ItemName>S</ItemName><ItemKey>K</ItemKey>"
        "<ItemValue>v</ItemValue></RyxuRequest>";
    const struct {
        const char* name;
        mode_t mode;
        bool link;
    } cases[] = {{"open to group", 0640, false}, {"a link", 0600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(request);
        fs::remove(request + ".real");
        std::string path = request;
        if (c.link) {
            lftest::WriteFile(request + ".real", document);
            ::chmod((request + ".real").c_str(), c.mode);
            fs::create_symlink(request + ".real", request);
        } else {
            lftest::WriteFile(request, document);
            ::chmod(request.c_str(), c.mode);
        }
        const std::string command = "'" + ryxu + "' --caller=x --savetostorage '--filepath=" + path + "'";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            EXPECT_NE(::pclose(pipe), 0);
        }
        EXPECT_EQ(out, "9@KeyChainSeparator@@KeyChainSeparator@\n");
        EXPECT_FALSE(fs::exists(kc::StorePath(kc::DomainUser)));
    }
}

TEST_F(HelperLaunch, ArgumentsAndRefusals) {
    auto h = helper();
    useRecorder(h);
    EXPECT_EQ(h->Signout("u1"), 0);
    const std::vector<std::string> args = recorded();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "--caller=com.test.app9.1");
    EXPECT_EQ(args[1], "--signout");
    EXPECT_EQ(args[2].rfind("--filepath=" + tmp(), 0), 0u);
    EXPECT_NE(sdkLog().find("Successfully created process"), std::string::npos);

    fs::remove(record_);
    EXPECT_EQ(h->Signout(""), 5);
    std::string response = "{}";
    EXPECT_EQ(h->UpdateIdentity("", "id", false, response), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record_));

    // A helper open to its group is not started, and the request goes.
    for (const std::string& file : requestFiles()) fs::remove(file);
    ::chmod((bin_.path() + "/h/helper").c_str(), 0770);
    EXPECT_EQ(h->SetProxyCredentials("user", "pw"), 503);
    EXPECT_TRUE(requestFiles().empty());
}

TEST_F(HelperLaunch, TheHelperTracesOtherModesWithoutValues) {
    const std::string trace = bin_.path() + "/trace";
    lftest::ScopedEnv traceEnv("TRV_RYXU_TRACE", trace);
    auto h = helper();
    ASSERT_TRUE(h->SetRyxuPath(sdktest::InstallProgramCopy(LF_RYXU, bin_.path(), "r/ryxu")));
    EXPECT_EQ(h->SetProxyCredentials("proxy-user", "proxy-pw-1"), 0);
    ASSERT_TRUE(EventuallyHolds(trace, "proxycredentials caller=com.test.app9.1 ProxyUser=10 ProxyPassword=10\n",
                                std::chrono::milliseconds(5000)))
        << lftest::ReadFile(trace);
    // ryxu removed the request as soon as it had read it.
    EXPECT_TRUE(requestFiles().empty());
}

TEST_F(HelperLaunch, WithoutAnyHelper) {
    auto h = helper();
    std::string value;
    SecureStorageStatus status = SecureStorageSuccess;
    EXPECT_EQ(h->LaunchRYXU("--signout", "", status, value, nullptr, false, true), 5);
    EXPECT_EQ(h->LaunchRYXU("--signout", tmp() + "none", status, value, nullptr, false, true), 505);
    EXPECT_EQ(h->RYXUGetItemFromStorage("S", "K", value, nullptr), SecureStorageNotPerformed);
    EXPECT_TRUE(requestFiles().empty());
    // No settings, no caller name: no driver.
    EXPECT_EQ(RYXLibFactory::GetRyxuHelperInstance(), nullptr);
    RyxuHelper::ReInit();
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
        "id", "secret", "scope", "app", "9.1", "1.0", "LNX", "12.0.0", TarvoEnvironmentStage, nullptr));
    ASSERT_NE(RYXLibFactory::GetRyxuHelperInstance(), nullptr);
    EXPECT_EQ(RYXLibFactory::GetRyxuHelperInstance()->GetCallerName(), "app9.1");
    EXPECT_EQ(RyxuHelper::GetInstance("other")->GetCallerName(), "app9.1");
}

TEST_F(HelperStatusFiles, TheTriggerWritesInTheBackground) {
    auto h = helper();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(h->TriggerUpdateOZMStatus(), 0);
    EXPECT_LT(MillisSince(start), 200);
    EXPECT_TRUE(EventuallyHolds(statusFile(), "HOOKNOTIFY", std::chrono::milliseconds(2000)));

    // Another process holds the file's lock: nothing is written.
    sdktest::LockHolder holder(statusFile());
    ASSERT_TRUE(holder.held());
    const Clock::time_point locked = Clock::now();
    EXPECT_FALSE(h->UpdateSSOFiles("RENEW", true));
    EXPECT_GE(MillisSince(locked), 900);
    EXPECT_EQ(lftest::ReadFile(statusFile()), "HOOKNOTIFY");
}

// As root for another console user: the status file, the request files and
// the folders made for them go to that user, and the temporary folder still
// counts as private. A status file of two links or a FIFO in its place is
// neither written nor waited for.
TEST_F(HelperStatusFiles, ARootRunLeavesItsFilesToTheConsoleUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const struct passwd* entry = getpwnam("nobody");
    if (!entry) GTEST_SKIP() << "no user nobody";
    lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
    const auto owner = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return std::make_pair(st.st_uid, st.st_gid);
    };
    const auto nobody = std::make_pair(entry->pw_uid, entry->pw_gid);
    auto h = helper();
    ASSERT_TRUE(h->UpdateSSOFiles("RENEW", true));
    for (const std::string& path : {statusFile(), home_.path() + "/Library/Application Support",
                                    home_.path() + "/Library/Application Support/Tarvo"})
        EXPECT_EQ(owner(path), nobody) << path;
    const std::string request = h->WriteXMLDataToFile("<request/>");
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(owner(request), nobody);
    EXPECT_EQ(owner(tmp()), nobody);
    EXPECT_EQ(owner(home_.path() + "/Library/Caches"), nobody);

    const std::string elsewhere = root_.path() + "/root-file";
    lftest::WriteFile(elsewhere, "root's");
    fs::remove(statusFile());
    ASSERT_EQ(link(elsewhere.c_str(), statusFile().c_str()), 0);
    EXPECT_FALSE(h->UpdateSSOFiles("RENEW", true));
    EXPECT_EQ(lftest::ReadFile(elsewhere), "root's");
    EXPECT_EQ(owner(elsewhere).first, uid_t{0});

    fs::remove(statusFile());
    ASSERT_EQ(mkfifo(statusFile().c_str(), 0600), 0);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(h->UpdateSSOFiles("RENEW", true));
    EXPECT_LT(MillisSince(start), 1000);
}

TEST_F(HelperUpdateIdentity, IdentityRequests) {
    auto h = helper();
    useRecorder(h);
    std::string response = "{\"access_token\":\"a\"}";
    EXPECT_EQ(h->UpdateIdentity("", "id", false, response), 5);
    EXPECT_EQ(h->UpdateIdentity("D", "", false, response), 5);
    // Without a token response it fetches one, and no service answers here.
    std::string none;
    EXPECT_EQ(h->UpdateIdentity("D", "id", false, none), 214);
    EXPECT_EQ(none, "");

    EXPECT_EQ(h->UpdateIdentity("D", "id", false, response), 0);
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetPrincipal(), "D");
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetIdentifierForOZMInteraction(), "id");
    EXPECT_EQ(recorded().at(1), "--updateidentity");

    // A new device token: its own switch, and the status file 5 s later,
    // even when the driver was dropped in between.
    fs::remove(record_);
    EXPECT_EQ(h->UpdateIdentity("D2", "id", true, response), 0);
    h.reset();
    RyxuHelper::ReInit();
    EXPECT_EQ(recorded().at(1), "--newdevicetoken");
    EXPECT_FALSE(fs::exists(statusFile()) && lftest::ReadFile(statusFile()) == "RENEW");
    EXPECT_TRUE(EventuallyHolds(statusFile(), "RENEW", std::chrono::milliseconds(7000)));
}

TEST_F(InMemorySignInState, FlushKeepsTheUserIds) {
    InMemoryStorage* store = RYXLibFactory::GetInMemoryStore();
    store->SetPrincipal("p");
    store->SetIdentifierForOZMInteraction("i");
    store->SetInitialCachedUserId("u1");
    store->SetTokenUserId("u2");
    store->Flush();
    EXPECT_EQ(store->GetPrincipal(), "");
    EXPECT_EQ(store->GetIdentifierForOZMInteraction(), "");
    EXPECT_EQ(store->GetInitialCachedUserId(), "u1");
    EXPECT_EQ(store->GetTokenUserId(), "u2");
    EXPECT_TRUE(store->ReInit());
    EXPECT_EQ(store->GetInitialCachedUserId(), "");
    EXPECT_EQ(store->GetTokenUserId(), "");
    EXPECT_EQ(store->GetOverrideStatusForLocalSignout(), RyxStatusCode(404));

    store->SetTokenUserId("u3");
    RYXLibFactory::GetInstance();
    RYXLibFactory::ResetState();
    EXPECT_EQ(store->GetTokenUserId(), "");

    InMemoryStorage* seen[2] = {};
    std::thread a([&] { seen[0] = InMemoryStorage::GetInstance(); });
    std::thread b([&] { seen[1] = InMemoryStorage::GetInstance(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
