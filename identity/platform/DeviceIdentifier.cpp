#include "identity/platform/DeviceIdentifier.h"

namespace tarvo::ryx::internal {

const char* const kRyxDeviceFallbackIdentifier =
    "86d54a7be294205d79ec3bdf26420787296e5bd519e13ca236c6d61083ecdac3";
const char* const kRyxOSUserFallbackIdentifier =
    "26e37b2f7aa5a826c7741e9383af9a23c4afe9e10e378ec041ee260ac04161a2";

std::unique_ptr<DeviceIdentifierManager> DeviceIdentifierManager::mStaticInstance;
std::once_flag DeviceIdentifierManager::mOnceFlag;

std::unique_ptr<DeviceIdentifier> DeviceIdentifier::GetInstance() {
    return DeviceIdentifierImpl::GetInstance();
}

std::unique_ptr<DeviceIdentifierImpl> DeviceIdentifierImpl::GetInstance() {
    return std::unique_ptr<DeviceIdentifierImpl>(new DeviceIdentifierImpl());
}

uint32_t DeviceIdentifierImpl::GetDeviceIdentifier(std::string& id) {
    id = mIdentifier;
    return 0;
}

uint32_t DeviceIdentifierImpl::IsDeviceIdentifierValid(const std::string& id, bool& valid) {
    valid = !mIdentifier.empty() && id == mIdentifier;
    return valid ? 0 : 1;
}

uint32_t BaseDeviceIdentifierDecorator::IsDeviceIdentifierValid(const std::string& id, bool& valid) {
    valid = false;
    if (mIdentifier.empty()) {
        std::string formed;
        const uint32_t status = GetDeviceIdentifier(formed);
        if (status != 0) return status;
    }
    // Byte for byte: identifiers are lower-case hex, and another case is another identifier.
    valid = id == mIdentifier;
    return valid ? 0 : 1;
}

uint32_t BaseDeviceIdentifierDecorator::Compose(uint32_t (*part)(std::string&), const char* joiner,
                                                std::string& id) {
    std::string own;
    if (part(own) != 0) return 1;
    std::string text;
    const uint32_t wrapped = mWrapped ? mWrapped->GetDeviceIdentifier(text) : 1;
    if (wrapped == 0) {
        if (!text.empty()) text += joiner;
        text += own;
    }
    mIdentifier = text;
    id = text;
    return wrapped == 0 ? 0 : 1;
}

uint32_t DeviceIdentifierForDevice::GetDeviceIdentifier(std::string& id) {
    return Compose(GetDeviceUniqueIdentifier, ".", id);
}

uint32_t DeviceIdentifierForUser::GetDeviceIdentifier(std::string& id) {
    return Compose(GetOSUserIdentifier, "-", id);
}

uint32_t DeviceIdentifierForVDI::GetDeviceIdentifier(std::string& id) {
    return Compose(GetOSUserIdentifier, "-", id);
}

std::unique_ptr<DeviceIdentifier> DeviceIdentifierForDevice::GetInstance(
    std::unique_ptr<DeviceIdentifier> wrapped) {
    return std::unique_ptr<DeviceIdentifier>(new DeviceIdentifierForDevice(std::move(wrapped)));
}

std::unique_ptr<DeviceIdentifier> DeviceIdentifierForUser::GetInstance(
    std::unique_ptr<DeviceIdentifier> wrapped) {
    return std::unique_ptr<DeviceIdentifier>(new DeviceIdentifierForUser(std::move(wrapped)));
}

std::unique_ptr<DeviceIdentifier> DeviceIdentifierForVDI::GetInstance(
    std::unique_ptr<DeviceIdentifier> wrapped) {
    return std::unique_ptr<DeviceIdentifier>(new DeviceIdentifierForVDI(std::move(wrapped)));
}

void DeviceIdentifierManager::InitializeStaticInstance() {
    std::call_once(mOnceFlag, [] { mStaticInstance.reset(new DeviceIdentifierManager()); });
}

bool DeviceIdentifierManager::GetDeviceIdentifierFromMap(const DeviceIdentifierMode& mode, std::string& id) {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    const auto found = mCache.find(mode);
    if (found == mCache.end()) {
        id.clear();
        return false;
    }
    id = found->second;
    return true;
}

uint32_t DeviceIdentifierManager::ComputeDeviceIdentifierForMode(const DeviceIdentifierMode& mode,
                                                                 std::string& id) {
    std::unique_ptr<DeviceIdentifier> chain;
    if (mode == DeviceIdentifierModeVDI) {
        chain = DeviceIdentifierForVDI::GetInstance(DeviceIdentifier::GetInstance());
    } else if (mode == DeviceIdentifierModeUser) {
        chain = DeviceIdentifierForUser::GetInstance(
            DeviceIdentifierForDevice::GetInstance(DeviceIdentifier::GetInstance()));
    } else {
        chain = DeviceIdentifierForDevice::GetInstance(DeviceIdentifier::GetInstance());
    }
    std::string text;
    const uint32_t status = chain->GetDeviceIdentifier(text);
    if (status != 0) return status;
    std::lock_guard<std::mutex> lock(mCacheMutex);
    mCache[mode] = text;
    id = text;
    return 0;
}

uint32_t DeviceIdentifierManager::GetDeviceIdentifierForMode(const DeviceIdentifierMode& mode,
                                                             std::string& id) {
    InitializeStaticInstance();
    if (!mStaticInstance) return 1;
    // Every value other than 1 and 2 is the device mode, and shares its entry.
    const DeviceIdentifierMode key = mode == DeviceIdentifierModeUser || mode == DeviceIdentifierModeVDI
                                         ? mode
                                         : DeviceIdentifierModeDevice;
    const bool found = mStaticInstance->GetDeviceIdentifierFromMap(key, id);
    if (!id.empty()) return found ? 0 : 1;
    return mStaticInstance->ComputeDeviceIdentifierForMode(key, id);
}

uint32_t DeviceIdentifierManager::PruneCache() {
    InitializeStaticInstance();
    if (mStaticInstance) {
        std::lock_guard<std::mutex> lock(mStaticInstance->mCacheMutex);
        mStaticInstance->mCache.clear();
    }
    return 0;
}

}  // namespace tarvo::ryx::internal
