// ryx-probe: the SDK's secure storage from the shell, for tests and by hand.
//   ryx-probe store save|get|delete <service> <key> [<value>]
//   ryx-probe store sync
//   ryx-probe record get|delete
// Prints "status N" and, after a successful read, the value on the next line;
// for a record, the user id and the SHA-256 of the device token (never the token).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/SyncManager.h"

namespace {

using namespace tarvo::ryx::internal;

int Usage() {
    std::fputs(
        "usage: ryx-probe store save <service> <key> <value>\n"
        "       ryx-probe store get <service> <key>\n"
        "       ryx-probe store delete <service> <key>\n"
        "       ryx-probe store sync\n"
        "       ryx-probe record get|delete\n",
        stderr);
    return 2;
}

int Report(SecureStorageStatus status) {
    std::printf("status %d\n", static_cast<int>(status));
    return status == SecureStorageSuccess ? 0 : 1;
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
    std::string digest;
    CryptoUtility().ComputeDataHash(CryptHashSHA256, principal->GetDeviceToken(), digest);
    std::printf("%s\n%s\n", principal->GetUserId().c_str(), digest.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    if (std::strcmp(argv[1], "store") == 0) return Store(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "record") == 0) return Record(argc - 2, argv + 2);
    return Usage();
}
