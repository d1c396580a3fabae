// Identity SDK file store: the flags files (the local one a user or an
// administrator writes, the server's through its answer), the capability
// file and an item file with its companion attribute item, as the suite's
// other programs may have written them into the shared folder.
// Entry points: tarvo::ryx::internal DataStorageFs GetInstance (reads the
// switch files), ProcessFsFlags, SetFsFlags, GetItemFromFsStorage.
// Input: local flags NUL server answer's flags NUL capability NUL item file
// NUL companion file.

#include <json/json.h>

#include <filesystem>

#include "fuzz/support/FuzzSupport.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/DataStorageFs.h"

using namespace tarvo::ryx::internal;

namespace {

std::string& homeFolder() {
    static std::string home;
    return home;
}
std::string& storeFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    homeFolder() = lffuzz::ScratchFolder() + "/home";
    const std::string root = lffuzz::ScratchFolder() + "/root";
    std::filesystem::create_directories(homeFolder() + "/Library/Logs/RYX");
    std::filesystem::create_directories(root);
    setenv("TRV_ROOT", root.c_str(), 1);
    setenv("TRV_CONSOLE_HOME", homeFolder().c_str(), 1);
    storeFolder() = homeFolder() + "/Library/Group Containers/" + kRyxApplicationGroupId + "/";
    std::filesystem::create_directories(storeFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 5);
    const std::string& store = storeFolder();
    std::error_code ignored;
    std::filesystem::remove(store + DataStorageFs::kServerFlagsFile, ignored);
    lffuzz::WriteFileAt(store + DataStorageFs::kLocalFlagsFile, fields[0]);
    lffuzz::WriteFileAt(store + DataStorageFs::kCapabilityFile, fields[2]);
    lffuzz::WriteFileAt(store + "R", fields[3]);
    lffuzz::WriteFileAt(store + "R_ATTRIBUTES", fields[4]);
    const std::set<std::string> before = lffuzz::Listing(lffuzz::ScratchFolder());

    DataStorageFs::ResetInstance();
    DataStorageFs* fsStore = DataStorageFs::GetInstance();
    fsStore->ProcessFsFlags(fields[1]);
    const std::string kept = lffuzz::ReadFileAt(store + DataStorageFs::kServerFlagsFile);
    if (!kept.empty()) {
        // The kept file holds the override alone, every "x" turned into "\.".
        Json::Value flags;
        LF_FUZZ_CHECK(DataStorageFs::Deserialize(kept, flags));
        LF_FUZZ_CHECK(flags.isObject() && flags.size() == 1 && flags["MAC_FS_OVERRIDE"].isString());
        LF_FUZZ_CHECK(flags["MAC_FS_OVERRIDE"].asString().find('x') == std::string::npos);
    }
    const bool wasOn = fsStore->IsFeatureSupported();
    fsStore->SetFsFlags();
    LF_FUZZ_CHECK(wasOn || !fsStore->IsFeatureSupported());

    std::string value;
    StorageAttributes attributes;
    const SecureStorageStatus status = fsStore->GetItemFromFsStorage("R", "K", value, &attributes);
    LF_FUZZ_CHECK(status == SecureStorageSuccess || status == SecureStorageDecryptionFailed);
    if (status != SecureStorageSuccess) LF_FUZZ_CHECK(attributes.empty());

    // Reading wrote nothing but the server flags file.
    for (const std::string& path : lffuzz::Listing(lffuzz::ScratchFolder())) {
        if (before.count(path) == 0) {
            LF_FUZZ_CHECK(path.find(DataStorageFs::kServerFlagsFile) != std::string::npos ||
                          path.find("/Library/Logs/") != std::string::npos);
        }
    }
    return 0;
}
