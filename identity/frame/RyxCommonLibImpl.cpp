#include "identity/frame/RyxCommonLibImpl.h"

#include <cstdint>
#include <iterator>

namespace tarvo::ryx::internal {

std::unique_ptr<RyxCommonLibImpl> RyxCommonLibImpl::sInstance;
std::once_flag RyxCommonLibImpl::sOnce;

namespace {

constexpr uint32_t kConnectorStatusCodes[] = {
    0,   5,   238, 301, 105, 501, 101, 102, 106, 103,  // 0-9
    108, 104, 501, 501, 239, 240, 241, 242, 317, 302,  // 10-19
    303, 304, 305, 306, 307, 503, 308, 309, 311, 312,  // 20-29
    313, 314, 315, 316, 318, 319, 320, 321, 323, 322,  // 30-39
    324, 326, 327, 328,                                // 40-43
};

// The reading and saving forms differ only in entry 6.
constexpr uint32_t kPrincipalReadCodes[] = {0, 240, 239, 237, 238, 238, 218, 102, 5, 106, 104, 103};
constexpr uint32_t kPrincipalSaveCodes[] = {0, 240, 239, 237, 238, 238, 242, 102, 5, 106, 104, 103};

template <size_t N>
RyxStatusCode Lookup(const uint32_t (&table)[N], int32_t value, RyxStatusCode above) {
    const auto index = static_cast<uint32_t>(value);
    return index < N ? static_cast<RyxStatusCode>(table[index]) : above;
}

}  // namespace

RyxCommonLibImpl* RyxCommonLibImpl::GetInstance() {
    std::call_once(sOnce, [] { sInstance.reset(new RyxCommonLibImpl()); });
    return sInstance.get();
}

void RyxCommonLibImpl::SetExternalBrowserAuthParam(const RyxExternalBrowserAuthParam& param) {
    std::lock_guard<std::mutex> lock(mParamMutex);
    mExternalBrowserAuthParam = param;
}

RyxExternalBrowserAuthParam RyxCommonLibImpl::GetExternalBrowserAuthParam() const {
    std::lock_guard<std::mutex> lock(mParamMutex);
    return mExternalBrowserAuthParam;
}

RyxStatusCode RyxCommonLibImpl::MapConnectorErrorToRyxStatusCode(OZMConnectorStatus status) {
    return Lookup(kConnectorStatusCodes, status, RyxGenericFailure);
}

RyxStatusCode RyxCommonLibImpl::MapPrincipalMgrReadStatusToRyxStatusCode(PrincipalMgrOperationStatus status) {
    return Lookup(kPrincipalReadCodes, status, RyxComponentUnavailable);
}

RyxStatusCode RyxCommonLibImpl::MapPrincipalMgrSaveStatusToRyxStatusCode(PrincipalMgrOperationStatus status) {
    return Lookup(kPrincipalSaveCodes, status, RyxComponentUnavailable);
}

}  // namespace tarvo::ryx::internal
