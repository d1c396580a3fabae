// A second process on the keychain store, for tests of several processes:
//   keychain_probe save <service> <key> <value>   prints "<status>"
//   keychain_probe read <service> <key>           prints "<status> <value>", or "<status> <OS code>"
#include <cstdio>
#include <string>

#include "identity/frame/RyxErrorContext.h"
#include "identity/storage/DataStorage.h"

int main(int argc, char** argv) {
    using namespace tarvo::ryx::internal;
    const std::string op = argc > 1 ? argv[1] : "";
    if (!((op == "save" && argc == 5) || (op == "read" && argc == 4))) {
        std::fprintf(stderr, "usage: keychain_probe save|read <service> <key> [<value>]\n");
        return 2;
    }
    auto router = DataStorage::GetInstance(DataStorageExecutionModeNormal, {});
    if (op == "save") {
        std::printf("%d\n", router->SaveItemToKcStorage(DataStorage::StorageModeUser, argv[2], argv[3], argv[4],
                                                         nullptr, false));
        return 0;
    }
    std::string value;
    const SecureStorageStatus status =
        router->GetItemFromKcStorage(DataStorage::StorageModeUser, argv[2], argv[3], value, nullptr, nullptr, false);
    if (status == SecureStorageSuccess) {
        std::printf("%d %s\n", status, value.c_str());
    } else {
        std::printf("%d %lld\n", status, RyxContext().GetLastErrorByPriorty(false).getFirstSysError().osCode);
    }
    return 0;
}
