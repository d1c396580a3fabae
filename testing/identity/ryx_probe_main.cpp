// ryx-probe: the SDK from the shell, for tests and by hand.
//   ryx-probe store save|get|delete <service> <key> [<value>]
//   ryx-probe store sync
//   ryx-probe record get|delete
// Prints "status N" and, after a successful read, the value on the next line;
// for a record, the user id and the SHA-256 of the device token (never the token).
//
//   ryx-probe [--env=N] [--app=<id>] [--version=<version>] <front command>
// Every front command configures the SDK through its public front first
// (client texts empty: the environment's defaults), then prints "status N"
// and "name=value" lines. Secrets never come from the command line nor go to
// the output: the page's address and the proxy password are read from
// standard input, tokens and the password are shown as lengths, member
// names or SHA-256 digests.
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxAppLib.h"
#include "identity/net/OZMConnectorConstants.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/SyncManager.h"
#include "platform/FdIO.h"

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::RyxAppLib;

constexpr size_t kMaxInput = 64 * 1024;

int Usage() {
    std::fputs(
        "usage: ryx-probe store save <service> <key> <value>\n"
        "       ryx-probe store get <service> <key>\n"
        "       ryx-probe store delete <service> <key>\n"
        "       ryx-probe store sync\n"
        "       ryx-probe record get|delete\n"
        "       ryx-probe [--env=N] [--app=<id>] [--version=<version>] <command>\n"
        "  commands: signin-urls | process-result (the page's final address on standard input)\n"
        "            | principal | token [--force] | cached-token\n"
        "            | continue <target client id> <redirect> <scope> <response type>\n"
        "            | proxy set <user> (the password on standard input) | proxy get | signout | reset\n",
        stderr);
    return 2;
}

int Report(SecureStorageStatus status) {
    std::printf("status %d\n", static_cast<int>(status));
    return status == SecureStorageSuccess ? 0 : 1;
}

std::string Sha256(const std::string& text) {
    std::string digest;
    CryptoUtility().ComputeDataHash(CryptHashSHA256, text, digest);
    return digest;
}

int Store(int argc, char** argv) {
    const std::string command = argv[0];
    if (command == "sync") {
        if (argc != 1) return Usage();
        RYXLibFactory::StartFSSyncService();
        const bool idle = SyncManager::WaitUntilIdle(std::chrono::seconds(30));
        RYXLibFactory::ShutdownFSSyncService();
        return Report(idle ? SecureStorageSuccess : SecureStorageNotPerformed);
    }
    const bool save = command == "save";
    if (!save && command != "get" && command != "delete") return Usage();
    if (argc != (save ? 4 : 3)) return Usage();
    const std::string service = argv[1];
    const std::string key = argv[2];
    std::unique_ptr<DataStorage> router = DataStorage::GetInstance(DataStorageExecutionModeNormal, {});
    if (save) return Report(router->SaveToUserStorage(service, key, argv[3], nullptr, {}));
    if (command == "delete") return Report(router->DeleteFromUserStorage(service, key, false));
    std::string value;
    const SecureStorageStatus status = router->GetFromUserStorage(service, key, value, nullptr, {});
    const int code = Report(status);
    if (status == SecureStorageSuccess) std::printf("%s\n", value.c_str());
    return code;
}

// The signed-in user's record, through the user-record manager.
int Record(int argc, char** argv) {
    if (argc != 1) return Usage();
    const std::string command = argv[0];
    if (command != "get" && command != "delete") return Usage();
    const std::unique_ptr<UserPrincipalManager> manager =
        RYXLibFactory::GetInstance()->GetUserPrincipalManager();
    PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
    if (command == "delete") {
        status = manager->DeleteUserPrincipal();
        std::printf("status %d\n", static_cast<int>(status));
        return status == PrincipalMgrSuccess ? 0 : 1;
    }
    const std::unique_ptr<UserPrincipalEntity> principal = manager->GetUserPrincipal(status);
    std::printf("status %d\n", static_cast<int>(status));
    if (status != PrincipalMgrSuccess || !principal) return 1;
    std::printf("%s\n%s\n", principal->GetUserId().c_str(), Sha256(principal->GetDeviceToken()).c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// The public front.

struct FrontOptions {
    std::string app = "ryx-probe";
    std::string version = "1.0.0";
    int environment = tarvo::ryx::TarvoEnvironmentDiscover;
};

bool ParseEnvironment(const std::string& text, int& environment) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    environment = std::stoi(text);
    return true;
}

// Standard input without one trailing line end; false when it cannot be read
// or is too long.
bool ReadInput(std::string& text) {
    if (!platform::ReadAll(STDIN_FILENO, text, kMaxInput)) return false;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return true;
}

int PrintStatus(const std::error_code& status) {
    std::printf("status %d\n", status.value());
    return status.value() == 0 ? 0 : 1;
}

// A JSON object's member names, comma-separated; false for any other text.
bool MemberNames(const std::string& text, std::string& names, Json::Value* parsed = nullptr) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr) || !value.isObject()) return false;
    names.clear();
    for (const std::string& name : value.getMemberNames()) names += (names.empty() ? "" : ",") + name;
    if (parsed) *parsed = value;
    return true;
}

// An address cut before its query and fragment: what follows may be a credential.
std::string AddressWithoutQuery(const std::string& address) { return address.substr(0, address.find_first_of("?#")); }

using Front = int (*)(const std::vector<std::string>& args);

int SignInUrls(const std::vector<std::string>&) {
    std::string embedded;
    std::string browser;
    const std::error_code status = RyxAppLib::GetInstance()->GetOzmPlovetInternalExternalBrowserUrls(embedded, browser);
    const int code = PrintStatus(status);
    if (code == 0) std::printf("embedded=%s\nbrowser=%s\n", embedded.c_str(), browser.c_str());
    return code;
}

int ProcessResult(const std::vector<std::string>&) {
    std::string address;
    if (!ReadInput(address)) {
        std::fputs("ryx-probe: cannot read the address from standard input\n", stderr);
        return 1;
    }
    const tarvo::ryx::WorkflowResult result("signin-page", "ryx-probe", "1", "page", address);
    return PrintStatus(RyxAppLib::GetInstance()->ProcessAuthorizationResult(result).status);
}

int Principal(const std::vector<std::string>&) {
    const auto result = RyxAppLib::GetInstance()->GetPrincipal();
    const int code = PrintStatus(result.status);
    if (code == 0 && result.value) {
        std::printf("identifier=%s\nuser_id=%s\ndevice_token_sha256=%s\n",
                    result.value->GetIdentifierForOZMInteraction().c_str(), result.value->GetUserId().c_str(),
                    Sha256(result.value->GetDeviceToken()).c_str());
    }
    return code;
}

int Token(const std::vector<std::string>& args) {
    const auto result = RyxAppLib::GetInstance()->OzmAccessToken(!args.empty());
    const int code = PrintStatus(result.status);
    std::string names;
    if (result.value && MemberNames(result.value->GetAccessToken(), names)) std::printf("members=%s\n", names.c_str());
    return code;
}

int CachedToken(const std::vector<std::string>&) {
    const auto result = RyxAppLib::GetInstance()->OzmCachedAccessToken();
    const int code = PrintStatus(result.status);
    std::string names;
    if (MemberNames(result.value, names))
        std::printf("members=%s\n", names.c_str());
    else if (!result.value.empty())
        std::printf("length=%zu\n", result.value.size());
    return code;
}

int Continue(const std::vector<std::string>& args) {
    RyxAppLib* front = RyxAppLib::GetInstance();
    const auto token = front->OzmAccessToken(false);
    Json::Value answer;
    std::string names;
    std::string accessToken;
    if (token.status.value() == 0 && token.value && MemberNames(token.value->GetAccessToken(), names, &answer))
        accessToken = answer.get(OZMConnectorConstants::mOZMParamAccessToken, "").asString();
    if (accessToken.empty()) {
        std::fputs("ryx-probe: no access token to continue with\n", stderr);
        return PrintStatus(token.status.value() ? token.status : make_error_code(tarvo::ryx::RyxServiceClientFailure));
    }
    const auto result = front->OzmContinueToken(accessToken, args[0], args[1], args[2], args[3]);
    const int code = PrintStatus(result.status);
    if (result.value && MemberNames(result.value->GetContinueToken(), names, &answer)) {
        std::printf("members=%s\n", names.c_str());
        const Json::Value& jump = answer[OZMConnectorConstants::mOZMJumpStr];
        if (jump.isString()) std::printf("jump=%s\n", AddressWithoutQuery(jump.asString()).c_str());
    }
    return code;
}

int Proxy(const std::vector<std::string>& args) {
    RyxAppLib* front = RyxAppLib::GetInstance();
    if (args[0] == "set") {
        std::string password;
        if (!ReadInput(password)) {
            std::fputs("ryx-probe: cannot read the password from standard input\n", stderr);
            return 1;
        }
        return PrintStatus(front->SetProxyCredentials(args[1], password, true));
    }
    const auto result = front->GetProxyCredentials();
    const int code = PrintStatus(result.status);
    if (result.value) {
        std::printf("user=%s\npassword_sha256=%s\n", result.value->GetUserName().c_str(),
                    Sha256(result.value->GetPassword()).c_str());
    }
    return code;
}

int Signout(const std::vector<std::string>&) { return PrintStatus(RyxAppLib::GetInstance()->HandleTokenInvalidation()); }

int Reset(const std::vector<std::string>&) {
    const bool reset = RyxAppLib::ResetState();
    std::printf("status %d\n", reset ? 0 : 1);
    return reset ? 0 : 1;
}

// The command and its arguments as given, checked before anything is configured.
Front Choose(const std::vector<std::string>& words, std::vector<std::string>& args) {
    if (words.empty()) return nullptr;
    const std::string& name = words[0];
    args.assign(words.begin() + 1, words.end());
    const size_t n = args.size();
    if (name == "signin-urls" && n == 0) return SignInUrls;
    if (name == "process-result" && n == 0) return ProcessResult;
    if (name == "principal" && n == 0) return Principal;
    if (name == "token" && (n == 0 || (n == 1 && args[0] == "--force"))) return Token;
    if (name == "cached-token" && n == 0) return CachedToken;
    if (name == "continue" && n == 4) return Continue;
    if (name == "proxy" && ((n == 2 && args[0] == "set" && !args[1].empty()) || (n == 1 && args[0] == "get")))
        return Proxy;
    if (name == "signout" && n == 0) return Signout;
    if (name == "reset" && n == 0) return Reset;
    return nullptr;
}

int RunFront(int argc, char** argv) {
    FrontOptions options;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        if (option.rfind("--env=", 0) == 0 && ParseEnvironment(option.substr(6), options.environment)) continue;
        if (option.rfind("--app=", 0) == 0 && option.size() > 6) {
            options.app = option.substr(6);
        } else if (option.rfind("--version=", 0) == 0 && option.size() > 10) {
            options.version = option.substr(10);
        } else {
            return Usage();
        }
    }
    std::vector<std::string> args;
    const Front front = Choose(std::vector<std::string>(argv + i, argv + argc), args);
    if (!front) return Usage();

    tarvo::ryx::RyxAppLibConfig config;
    config.applicationId = options.app;
    config.applicationVersion = options.version;
    config.environment = static_cast<tarvo::ryx::TarvoEnvironment>(options.environment);
    const auto configured = RyxAppLib::GetInstance()->SetConfig(config);
    if (configured.status.value() != 0) {
        std::fputs("ryx-probe: the SDK refused its configuration\n", stderr);
        return PrintStatus(configured.status);
    }
    return front(args);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "store") == 0) return Store(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "record") == 0) return Record(argc - 2, argv + 2);
    if (argc >= 2 && (std::strcmp(argv[1], "store") == 0 || std::strcmp(argv[1], "record") == 0)) return Usage();
    return RunFront(argc, argv);
}
