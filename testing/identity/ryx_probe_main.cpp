// ryx-probe: the SDK's secure storage from the shell, for tests and by hand.
//   ryx-probe store save|get|delete <service> <key> [<value>]
//   ryx-probe store sync
// Prints "status N" and, after a successful read, the value on the next line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/SyncManager.h"

namespace {

using namespace tarvo::ryx::internal;

int Usage() {
    std::fputs(
        "usage: ryx-probe store save <service> <key> <value>\n"
        "       ryx-probe store get <service> <key>\n"
        "       ryx-probe store delete <service> <key>\n"
        "       ryx-probe store sync\n",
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "store") != 0) return Usage();
    return Store(argc - 2, argv + 2);
}
