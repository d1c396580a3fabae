#include "identity/frame/RyxCommonLibImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "identity/frame/RYXLibFactory.h"
#include "identity/net/tests/ClientCacheProbe.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/platform/tests/UserRecordTestEnv.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/storage/RyxuRequestFormat.h"

namespace {

using namespace tarvo::ryx::internal;
namespace kc = platform::keychain;
namespace fs = std::filesystem;

constexpr kc::OSStatus kNotFound = -25300;
const char* const kAccess = "{\"access_token\":\"a\"}";

// The SDK of the user-record tests, with a helper that leaves its
// arguments and request document per mode switch.
class ImplTest : public sdktest::UserRecordTest {
protected:
    ImplTest() {
        fs::create_directories(requests_);
        const std::string script = sdktest::InstallProgramCopy(
            std::string(LF_SOURCE_DIR) + "/identity/frame/tests/data/request_helper.sh", bin_.path(), "r/helper");
        RYXLibFactory::GetRyxuHelperInstance()->SetRyxuPath(script);
    }

    static RyxCommonLibImpl* impl() { return RYXLibFactory::GetRyxCommonLibImpl(); }
    static std::unique_ptr<UserPrincipalManager> manager() {
        return RYXLibFactory::GetInstance()->GetUserPrincipalManager();
    }
    static bool inKeychain(const std::string& service, const std::string& account, std::string* value = nullptr) {
        return kc::CopyMatching(service, account, value, nullptr, nullptr) != kNotFound;
    }

    // The helper's request of that mode switch, once it was started with it.
    bool helperRequest(const std::string& mode, RyxuRequest& request, std::string* arguments = nullptr,
                       int waitMs = 5000) const {
        const std::string path = requests_ + "/" + mode;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fs::exists(path)) return false;
        const std::string text = lftest::ReadFile(path);
        const size_t xml = text.find(std::string("<") + RyxuRequestFormat::kRoot);
        if (arguments) *arguments = text.substr(0, xml);
        return xml != std::string::npos && ParseRyxuRequest(text.substr(xml), request);
    }

    std::string requests_ = bin_.path() + "/requests";
    lftest::ScopedEnv requestsEnv_{"LF_HELPER_RECORD_DIR", requests_};
};

class ProxyCredentials : public ImplTest {};
class ProxyStatusTables : public ImplTest {};
class GetPrincipal : public ImplTest {};
class LocalSignOut : public ImplTest {};
class FactoryResetCaches : public ImplTest {};

// ---------------------------------------------------------------------------

TEST_F(ProxyCredentials, WithoutPersistingOnlyTheProcessHoldsThem) {
    EXPECT_EQ(impl()->SetProxyCredentials("u", "p", false).value(), 0);
    const auto got = impl()->GetProxyCredentials();
    EXPECT_EQ(got.status.value(), 0);
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->GetUserName(), "u");
    EXPECT_EQ(got.value->GetPassword(), "p");
    EXPECT_FALSE(inKeychain("Tarvo Proxy Username", "Username"));
    EXPECT_FALSE(inKeychain("Tarvo Proxy Password", "Password"));
    RyxuRequest request;
    EXPECT_FALSE(helperRequest("--proxycredentials", request, nullptr, 300));
}

TEST_F(ProxyCredentials, PersistingStoresThePairAndHandsItToTheHelperOnly) {
    EXPECT_EQ(impl()->SetProxyCredentials("proxy-user-7", "proxy-pass-7", true).value(), 0);
    std::string user, password;
    EXPECT_TRUE(inKeychain("Tarvo Proxy Username", "Username", &user));
    EXPECT_TRUE(inKeychain("Tarvo Proxy Password", "Password", &password));
    EXPECT_EQ(user, "proxy-user-7");
    EXPECT_EQ(password, "proxy-pass-7");
    RyxuRequest request;
    std::string arguments;
    ASSERT_TRUE(helperRequest("--proxycredentials", request, &arguments));
    EXPECT_EQ(request.proxyUser, "proxy-user-7");
    EXPECT_EQ(request.proxyPassword, "proxy-pass-7");
    EXPECT_EQ(arguments.find("proxy-"), std::string::npos) << "never on a command line";

    // A new process copy reads the stored pair.
    StorageManager::ReInit();
    const auto got = impl()->GetProxyCredentials();
    EXPECT_EQ(got.status.value(), 0);
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->GetUserName(), "proxy-user-7");
    EXPECT_EQ(got.value->GetPassword(), "proxy-pass-7");

    const std::string log = sdkLog();
    EXPECT_NE(log.find("SetProxyCredentials"), std::string::npos);
    EXPECT_NE(log.find("RyxStatusCode:0"), std::string::npos);
    EXPECT_EQ(log.find("proxy-user-7"), std::string::npos);
    EXPECT_EQ(log.find("proxy-pass-7"), std::string::npos);
}

TEST_F(ProxyCredentials, EmptyUserNameDeletesThePairAndStillTellsTheHelper) {
    ASSERT_EQ(impl()->SetProxyCredentials("u", "p", true).value(), 0);
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--proxycredentials", request));
    fs::remove(requests_ + "/--proxycredentials");

    EXPECT_EQ(impl()->SetProxyCredentials("", "x", true).value(), 0);
    EXPECT_FALSE(inKeychain("Tarvo Proxy Username", "Username"));
    EXPECT_FALSE(inKeychain("Tarvo Proxy Password", "Password"));
    ASSERT_TRUE(helperRequest("--proxycredentials", request));
    EXPECT_EQ(request.proxyUser, "");
    EXPECT_EQ(request.proxyPassword, "") << "the password of a cleared pair is ignored";

    // Nothing in memory and nothing stored.
    const auto got = impl()->GetProxyCredentials();
    EXPECT_EQ(got.status.value(), 242);
    EXPECT_FALSE(got.value);
    EXPECT_NE(sdkLog().find("RyxStatusCode:242"), std::string::npos);
}

TEST_F(ProxyStatusTables, SettingAndReadingTranslateStorageStatuses) {
    const struct {
        int storage;
        unsigned set;
        unsigned get;
    } cases[] = {
        {1, 503, 503},  {2, 245, 503},  {3, 246, 503}, {4, 503, 503}, {5, 5, 503},   {6, 243, 503},
        {7, 244, 503},  {8, 242, 242},  {9, 238, 238}, {10, 503, 503}, {11, 251, 251}, {12, 503, 503},
        {17, 503, 503}, {-1, 503, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storage);
        EXPECT_EQ(RyxCommonLibImpl::MapProxySetStorageStatus(SecureStorageStatus(c.storage)), c.set);
        EXPECT_EQ(RyxCommonLibImpl::MapProxyGetStorageStatus(SecureStorageStatus(c.storage)), c.get);
    }
    EXPECT_EQ(RyxCommonLibImpl::MapProxySetStorageStatus(SecureStorageSuccess), 0u);
}

TEST_F(ProxyStatusTables, KeychainFailureEndToEnd) {
    kc::InjectStatus(kc::Op::Create, -50, 100);
    kc::InjectStatus(kc::Op::Modify, -50, 100);
    EXPECT_EQ(impl()->SetProxyCredentials("u", "p", true).value(), 5);
    kc::InjectStatus(kc::Op::Create, 0, 0);
    kc::InjectStatus(kc::Op::Modify, 0, 0);
    // The process copy holds the new pair and the helper still got it.
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--proxycredentials", request));
    EXPECT_EQ(request.proxyUser, "u");
    const auto fromMemory = impl()->GetProxyCredentials();
    EXPECT_EQ(fromMemory.status.value(), 0);
    ASSERT_TRUE(fromMemory.value);
    EXPECT_EQ(fromMemory.value->GetUserName(), "u");
    EXPECT_FALSE(inKeychain("Tarvo Proxy Password", "Password")) << "no half pair";

    StorageManager::ReInit();
    kc::InjectStatus(kc::Op::CopyMatching, -50, 100);
    const auto fromStorage = impl()->GetProxyCredentials();
    kc::InjectStatus(kc::Op::CopyMatching, 0, 0);
    EXPECT_EQ(fromStorage.status.value(), 503);
    EXPECT_FALSE(fromStorage.value);
}

// ---------------------------------------------------------------------------

TEST_F(GetPrincipal, StoredRecordGivesItsIdentityTokenAndUserId) {
    auto none = impl()->GetPrincipal();
    EXPECT_EQ(none.status.value(), 218);
    EXPECT_FALSE(none.value);

    const std::string token = sdktest::DeviceToken("u-7");
    ASSERT_EQ(manager()->SaveUserPrincipal(token, "id-1", false, kAccess), PrincipalMgrSuccess);
    const auto got = impl()->GetPrincipal();
    EXPECT_EQ(got.status.value(), 0);
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->GetIdentifierForOZMInteraction(), "id-1");
    EXPECT_EQ(got.value->GetDeviceToken(), token);
    EXPECT_EQ(got.value->GetUserId(), "u-7");
    EXPECT_EQ(got.value->GetFourth(), "");
    EXPECT_EQ(sdkLog().find(token), std::string::npos);
}

TEST_F(GetPrincipal, UnusableRecordsGiveEmptyTexts) {
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"), "id-1", false, kAccess), PrincipalMgrSuccess);
    std::string stored;
    ASSERT_EQ(storedRecord(stored), SecureStorageSuccess);

    // The same record without its device token, then one that storage refuses to read.
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(stored.data(), stored.data() + stored.size(), &root, &errors));
    root[UserPrincipalStoredEntity::kDeviceTokenMember] = "";
    putRecord(Json::writeString(Json::StreamWriterBuilder(), root));
    // The record store takes a record without a device token as unreadable.
    const auto empty = impl()->GetPrincipal();
    EXPECT_EQ(empty.status.value(), 237);
    ASSERT_TRUE(empty.value);
    EXPECT_EQ(empty.value->GetIdentifierForOZMInteraction() + empty.value->GetDeviceToken() +
                  empty.value->GetUserId() + empty.value->GetFourth(),
              "");

    kc::InjectStatus(kc::Op::CopyMatching, -61, 100);
    const auto denied = impl()->GetPrincipal();
    kc::InjectStatus(kc::Op::CopyMatching, 0, 0);
    EXPECT_EQ(denied.status.value(), 238);
    ASSERT_TRUE(denied.value);
    EXPECT_EQ(denied.value->GetDeviceToken(), "");
}

// ---------------------------------------------------------------------------

TEST_F(LocalSignOut, SignedInUserIsGoneFromEveryStore) {
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"), "id-1", false, kAccess), PrincipalMgrSuccess);
    ASSERT_EQ(storage()->SaveOSUserGuid("os-guid-1", {}), SecureStorageSuccess);
    const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
    ASSERT_TRUE(client);
    sdktest::FillClientCaches(*client);
    InMemoryStorage* memory = RYXLibFactory::GetInMemoryStore();
    memory->SetPrincipal("principal");
    memory->SetIdentifierForOZMInteraction("id-1");
    memory->SetInitialCachedUserId("u-7");
    memory->SetTokenUserId("u-7");

    EXPECT_TRUE(impl()->HandleTokenInvalidation());

    EXPECT_FALSE(inKeychain("Tarvo User Info", "User DT"));
    EXPECT_FALSE(inKeychain("Tarvo User OS Info", "User OS Info"));
    std::string value;
    EXPECT_EQ(DataStorageFs::GetInstance()->GetItemFromFsStorage("Tarvo User Info", "User DT", value, nullptr),
              SecureStorageItemNotFound);
    EXPECT_EQ(DataStorageFs::GetInstance()->GetItemFromFsStorage("Tarvo User OS Info", "User OS Info", value,
                                                                 nullptr),
              SecureStorageItemNotFound);
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--signout", request));
    EXPECT_EQ(request.userId, "u-7");
    EXPECT_EQ(sdktest::HeldClientCaches(*client, calls_), std::vector<std::string>{});
    EXPECT_EQ(memory->GetPrincipal(), "");
    EXPECT_EQ(memory->GetIdentifierForOZMInteraction(), "");
    EXPECT_EQ(memory->GetInitialCachedUserId(), "u-7");
    EXPECT_EQ(memory->GetTokenUserId(), "u-7");
    EXPECT_EQ(impl()->GetPrincipal().status.value(), 218);
}

TEST_F(LocalSignOut, NobodySignedInStillClearsTheProcessState) {
    ASSERT_EQ(impl()->SetProxyCredentials("u", "p", false).value(), 0);
    const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
    ASSERT_TRUE(client);
    sdktest::FillClientCaches(*client);
    RYXLibFactory::GetInMemoryStore()->SetPrincipal("principal");
    RYXLibFactory::GetInMemoryStore()->SetIdentifierForOZMInteraction("id-1");

    EXPECT_TRUE(impl()->HandleTokenInvalidation());
    EXPECT_EQ(sdktest::HeldClientCaches(*client, calls_), std::vector<std::string>{});
    EXPECT_EQ(RYXLibFactory::GetInMemoryStore()->GetPrincipal(), "");
    EXPECT_EQ(RYXLibFactory::GetInMemoryStore()->GetIdentifierForOZMInteraction(), "");
    RyxuRequest request;
    EXPECT_FALSE(helperRequest("--signout", request, nullptr, 300)) << "no record, nobody to sign out";
    const auto proxy = impl()->GetProxyCredentials();
    ASSERT_TRUE(proxy.value) << "proxy credentials are not touched";
    EXPECT_EQ(proxy.value->GetUserName(), "u");
}

TEST_F(FactoryResetCaches, ResetEmptiesClientCachesAndTheProxyCopy) {
    ASSERT_EQ(impl()->SetProxyCredentials("u", "p", true).value(), 0);
    const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
    ASSERT_TRUE(client);
    sdktest::FillClientCaches(*client);
    // Only the process copy still holds the pair.
    ASSERT_EQ(kc::Delete("Tarvo Proxy Username", "Username"), 0);
    ASSERT_EQ(impl()->GetProxyCredentials().status.value(), 0);

    ASSERT_TRUE(RYXLibFactory::ResetState());
    EXPECT_EQ(sdktest::HeldClientCaches(*client, calls_), std::vector<std::string>{});
    const auto got = impl()->GetProxyCredentials();
    EXPECT_EQ(got.status.value(), 242) << "read from storage again";
    EXPECT_FALSE(got.value);
}

}  // namespace
