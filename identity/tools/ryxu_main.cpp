// ryxu: the SDK's helper executable.
//   ryxu --caller=<name> <mode switch> --filepath=<request file>
// Storage modes run the keychain store in this process and answer
// "<status>@KeyChainSeparator@<value>@KeyChainSeparator@" on standard output.
// The other modes leave one trace line (names and lengths, never values)
// when TRV_RYXU_TRACE names a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "identity/platform/HelperProcess.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/RyxuRequestFormat.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"

namespace {

using namespace tarvo::ryx::internal;
using F = RyxuRequestFormat;

constexpr size_t kMaxRequest = 1 << 20;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The request file: a regular file of the calling user with mode 0600,
// never through a link, removed as soon as it has been read.
bool ReadRequest(const std::string& path, std::string& text) {
    platform::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 07777) != 0600) {
        return false;
    }
    const bool read = platform::ReadAll(fd.get(), text, kMaxRequest + 1) && text.size() <= kMaxRequest;
    // Remove what was read, not whatever now stands at the path.
    struct stat now;
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) ::unlink(path.c_str());
    return read;
}

int Answer(SecureStorageStatus status, const std::string& value) {
    const std::string separator = kHelperAnswerSeparator;
    if (value.find(separator) != std::string::npos) return Answer(SecureStorageInvalidInput, "");
    const std::string line = std::to_string(status) + separator + value + separator + "\n";
    return platform::WriteAll(STDOUT_FILENO, line.data(), line.size()) ? 0 : 1;
}

void Trace(const std::string& mode, const std::string& caller, const RyxuRequest& request) {
    const std::string file = platform::PlatformSettings::env("TRV_RYXU_TRACE");
    if (file.empty()) return;
    std::string line = mode + " caller=" + caller;
    const std::pair<const char*, const std::string*> fields[] = {
        {F::kProxyUser, &request.proxyUser},     {F::kProxyPassword, &request.proxyPassword},
        {F::kDeviceToken, &request.deviceToken}, {F::kIdentifier, &request.identifier},
        {F::kTokenResponse, &request.tokenResponse}, {F::kUserId, &request.userId},
    };
    for (const auto& [name, value] : fields) {
        if (!value->empty()) line += std::string(" ") + name + "=" + std::to_string(value->size());
    }
    line += "\n";
    platform::OwnedFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0) platform::WriteAll(fd.get(), line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::vector<std::pair<std::string, const char*>> modes = {
        {"--getitemfromstorage", F::kModeGetItem},   {"--savetostorage", F::kModeSaveItem},
        {"--deleteitemfromstorage", F::kModeDeleteItem}, {"--signout", F::kModeSignout},
        {"--proxycredentials", F::kModeProxyCredentials}, {"--updateidentity", F::kModeUpdateIdentity},
        {"--newdevicetoken", F::kModeNewDeviceToken},
    };
    const char* mode = nullptr;
    if (args.size() == 3 && StartsWith(args[0], "--caller=") && StartsWith(args[2], "--filepath=")) {
        for (const auto& [name, modeName] : modes) {
            if (args[1] == name) mode = modeName;
        }
    }
    if (!mode) {
        std::fprintf(stderr, "usage: ryxu --caller=<name> <mode> --filepath=<request file>\n");
        return 2;
    }
    const bool storage = mode == F::kModeGetItem || mode == F::kModeSaveItem || mode == F::kModeDeleteItem;
    std::string text;
    RyxuRequest request;
    if (!ReadRequest(args[2].substr(11), text)) {
        std::fprintf(stderr, "ryxu: the request file is refused\n");
        if (storage) Answer(SecureStorageAccessDenied, "");
        return 3;
    }
    if (!ParseRyxuRequest(text, request) || request.mode != mode) {
        std::fprintf(stderr, "ryxu: the request does not match its mode\n");
        if (storage) Answer(SecureStorageInvalidInput, "");
        return 4;
    }
    if (!storage) {
        Trace(args[1].substr(2), args[0].substr(9), request);
        return 0;
    }
    // The keychain store itself, never the router: the router would hand
    // the request back to this helper.
    auto router = DataStorage::GetInstance(DataStorageExecutionModeNormal, {});
    const DataStorage::StorageMode user = DataStorage::StorageModeUser;
    std::string value;
    SecureStorageStatus status;
    if (mode == F::kModeGetItem) {
        status = router->GetItemFromKcStorage(user, request.itemName, request.itemKey, value, nullptr, nullptr, false);
    } else if (mode == F::kModeSaveItem) {
        status = request.itemValue.find(kHelperAnswerSeparator) != std::string::npos
                     ? SecureStorageInvalidInput
                     : router->SaveItemToKcStorage(user, request.itemName, request.itemKey, request.itemValue,
                                                   nullptr, false);
    } else {
        status = router->DeleteItemFromKcStorage(user, request.itemName, request.itemKey, false, false);
    }
    return Answer(status, status == SecureStorageSuccess ? value : "");
}
