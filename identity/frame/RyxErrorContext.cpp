#include "identity/frame/RyxErrorContext.h"

#include <atomic>
#include <functional>
#include <sstream>
#include <unordered_set>

namespace tarvo::ryx::internal {

// ---- Suppression filter ----------------------------------------------------

namespace {

using CodeSet = std::unordered_set<long long>;

// Constant-initialised to null, so a push during another unit's static
// initialisation, or after this unit's destruction at exit, finds no set.
std::atomic<const CodeSet*> gSuppressOSErrorsList{nullptr};

struct SuppressOSErrorsListOwner {
    SuppressOSErrorsListOwner() { gSuppressOSErrorsList.store(new CodeSet{0, -25300, -25299}); }
    ~SuppressOSErrorsListOwner() { delete gSuppressOSErrorsList.exchange(nullptr); }
} gSuppressOSErrorsListOwner;

}  // namespace

bool RyxErrorInfoFilter::IsValidError(long long osCode) {
    const CodeSet* set = gSuppressOSErrorsList.load();
    return set != nullptr && set->count(osCode) == 0;
}

// ---- Error records -----------------------------------------------------------

RyxSysError RyxErrorInfoRO::getFirstSysError() const {
    if (mErrors.empty()) return RyxSysError{};
    return mErrors.front();
}

RyxErrorInfo::RyxErrorInfo(const RyxSystemModules& module, const RyxSystemErrorCode& code) {
    mErrors.push_back(RyxSysError{module, code, kRyxNoOSCode, std::string()});
}

void RyxErrorInfo::push(RyxSystemModules module, RyxSystemErrorCode systemCode, long long osCode,
                        const std::string& text) {
    if (!RyxErrorInfoFilter::IsValidError(osCode)) return;
    mErrors.push_back(RyxSysError{module, systemCode, osCode, text});
}

void RyxErrorInfo::push(RyxSystemModules module, long long osCode) { push(module, osCode, std::string()); }

void RyxErrorInfo::push(RyxSystemModules module, long long osCode, const std::string& text) {
    if (!RyxErrorInfoFilter::IsValidError(osCode)) return;
    RyxSystemErrorCode code = RyxContext::ConvertOSCodeToRYXCode(osCode);
    if (code == -1) {
        switch (module) {
            case RyxModuleHttp:
                code = 0;
                break;
            case RyxModuleStorage:
                code = 1;
                break;
            case RyxModuleCore:
                code = 2;
                break;
            default:
                break;
        }
    }
    mErrors.push_back(RyxSysError{module, code, osCode, text});
}

// ---- Context manager ---------------------------------------------------------

std::unique_ptr<RyxContextManager> RyxContextManager::sRyxErrorManager;
std::mutex RyxContextManager::sInstanceMutex;

RyxContextManager* RyxContextManager::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sRyxErrorManager) sRyxErrorManager.reset(new RyxContextManager());
    return sRyxErrorManager.get();
}

RyxContextManager::~RyxContextManager() {
    std::lock_guard<std::mutex> lock(mMutex);
    mErrors.clear();
}

std::string RyxContextManager::GetHashKey(const std::thread::id& thread, const RyxSystemModules& module) {
    std::ostringstream text;
    text << thread << "|" << static_cast<int32_t>(module);
    return std::to_string(std::hash<std::string>{}(text.str()));
}

void RyxContextManager::ReportLastError(const std::thread::id& thread, const RyxSystemModules& module,
                                        const RyxErrorInfo& info) {
    if (!info.IsSysErrorOccured()) return;
    const std::string key = GetHashKey(thread, module);
    std::lock_guard<std::mutex> lock(mMutex);
    mErrors[key] = info;
}

bool RyxContextManager::IsErrorOccured(const std::thread::id& thread, const RyxSystemModules& module) {
    const std::string key = GetHashKey(thread, module);
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mErrors.find(key);
    return it != mErrors.end() && it->second.IsSysErrorOccured();
}

RyxErrorInfo RyxContextManager::GetLastError(const std::thread::id& thread, const RyxSystemModules& module,
                                             bool keep) {
    const std::string key = GetHashKey(thread, module);
    std::lock_guard<std::mutex> lock(mMutex);
    RyxErrorInfo result;
    auto it = mErrors.find(key);
    if (it != mErrors.end()) result = it->second;
    if (!keep) {
        for (int32_t m = RyxModuleNone; m <= RyxModuleCore; ++m) {
            mErrors.erase(GetHashKey(thread, static_cast<RyxSystemModules>(m)));
        }
    }
    return result;
}

void RyxContextManager::ClearLastError(const std::thread::id& thread, const RyxSystemModules& module) {
    const std::string key = GetHashKey(thread, module);
    std::lock_guard<std::mutex> lock(mMutex);
    mErrors.erase(key);
}

// ---- Context of one thread ---------------------------------------------------

void RyxContext::ReportHttpLastError(const RyxErrorInfo& info) const {
    RyxContextManager::GetInstance()->ReportLastError(mThread, RyxModuleHttp, info);
}

void RyxContext::ReportStorageLastError(const RyxErrorInfo& info) const {
    RyxContextManager::GetInstance()->ReportLastError(mThread, RyxModuleStorage, info);
}

void RyxContext::ReportRyxLastError(const RyxErrorInfo& info) const {
    RyxContextManager::GetInstance()->ReportLastError(mThread, RyxModuleCore, info);
}

RyxErrorInfo RyxContext::GetHttpLastError(bool keep) const {
    return RyxContextManager::GetInstance()->GetLastError(mThread, RyxModuleHttp, keep);
}

void RyxContext::ClearLastError(RyxSystemModules module) const {
    RyxContextManager::GetInstance()->ClearLastError(mThread, module);
}

RyxErrorInfo RyxContext::GetLastErrorByPriorty(bool keep) const {
    RyxContextManager* manager = RyxContextManager::GetInstance();
    for (RyxSystemModules module : {RyxModuleHttp, RyxModuleStorage, RyxModuleThird, RyxModuleCore}) {
        if (manager->IsErrorOccured(mThread, module)) return manager->GetLastError(mThread, module, keep);
    }
    return RyxErrorInfo();
}

// ---- Conversion tables -------------------------------------------------------

RyxSystemErrorCode RyxContext::ConvertHttpResponeToSystemCode(long long status) {
    if (status == 204) return 10204;
    const bool client = (status >= 400 && status <= 418) || (status >= 421 && status <= 426) ||
                        status == 428 || status == 429 || status == 431;
    const bool server = (status >= 500 && status <= 508) || status == 510 || status == 511;
    if (client || server) return static_cast<RyxSystemErrorCode>(10000 + status);
    return 8000;  // 419, 420, 427, 430, 509 and every other status
}

namespace {

constexpr uint32_t k2000[] = {12010, 12013, 12015, 12026, 12027, 12045, 12039, 12029, 12005,
                              12006, 12008, 12024, 12025, 12031, 12023, 12032, 12035, 12043};
constexpr uint32_t k3016[] = {12030, 12033, 12034, 12036, 12037, 12038};
constexpr uint32_t k4000[] = {109,   12047, 12048, 106,   12050, 12051, 12052,
                              12053, 12054, 12055, 12056, 12057, 12058};
constexpr uint32_t k5000[] = {12011, 12012, 12014, 12016, 12017, 12003, 12009, 12018, 12019,
                              12020, 12006, 12021, 12022, 12040, 12041, 12042, 12044};
constexpr uint32_t k9000[] = {12131, 12130, 14001, 14016, 14017, 12006, 14008, 12057, 12024, 12023,
                              12047, 12053, 12054, 12031, 12082, 12025, 12035, 12066, 12129, 12128};

template <size_t N>
bool fromTable(const uint32_t (&table)[N], int32_t first, int32_t code, uint32_t& out) {
    if (code < first || code >= first + static_cast<int32_t>(N)) return false;
    out = table[code - first];
    return true;
}

bool lookupStatus(int32_t c, uint32_t& out) {
    auto in = [c](int32_t lo, int32_t hi) { return c >= lo && c <= hi; };
    switch (c) {
        case 2:
            out = 15000;
            return true;
        case 1000:
            out = 15001;
            return true;
        case 1001:
            out = 15002;
            return true;
        case 3001:
            out = 12002;
            return true;
        case 3002:
            out = 12009;
            return true;
        case 3003:
            out = 12003;
            return true;
        case 6000:
            out = 13001;
            return true;
        case 6001:
            out = 13002;
            return true;
        case 6003:
            out = 13003;
            return true;
        case 8000:
            out = 12127;
            return true;
        case 8019:
            out = 12053;
            return true;
        case 8020:
            out = 12078;
            return true;
        case 8021:
            out = 12079;
            return true;
        case 8022:
            out = 12061;
            return true;
        case 8028:
            out = 12010;
            return true;
        case 8063:
            out = 12039;
            return true;
        case 8064:
            out = 12125;
            return true;
        case 8065:
            out = 12126;
            return true;
        case 10000:
            out = 20000;
            return true;
        case 10204:
            out = 20204;
            return true;
        default:
            break;
    }
    if (fromTable(k2000, 2000, c, out) || fromTable(k3016, 3016, c, out) || fromTable(k4000, 4000, c, out) ||
        fromTable(k5000, 5000, c, out) || fromTable(k9000, 9000, c, out)) {
        return true;
    }
    struct Run {
        int32_t first, last;
        uint32_t base;
    };
    static constexpr Run kRuns[] = {{7000, 7017, 13005}, {8001, 8018, 12059}, {8023, 8027, 12080},
                                    {8029, 8062, 12085}, {8066, 8068, 12119}, {8069, 8083, 14001}};
    for (const Run& r : kRuns) {
        if (in(r.first, r.last)) {
            out = r.base + static_cast<uint32_t>(c - r.first);
            return true;
        }
    }
    const bool client = in(10400, 10418) || in(10421, 10426) || c == 10428 || c == 10429 || c == 10431;
    const bool server = in(10500, 10508) || c == 10510 || c == 10511;
    if (client || server) {
        out = static_cast<uint32_t>(10000 + c);
        return true;
    }
    return false;
}

}  // namespace

RyxStatusCode RyxContext::ConvertToRyxStatusCode(const RyxSystemErrorCode& systemCode) {
    uint32_t status = 0;
    return lookupStatus(systemCode, status) ? static_cast<RyxStatusCode>(status) : RyxNoStatusEntry;
}

RyxStatusCode RyxContext::ConvertToRyxStatusCode(const RyxSystemModules& module,
                                                 const RyxSystemErrorCode& systemCode) {
    uint32_t status = 0;
    if (lookupStatus(systemCode, status)) return static_cast<RyxStatusCode>(status);
    const int32_t m = static_cast<int32_t>(module);
    if (m >= 1 && m <= 4) return static_cast<RyxStatusCode>(12000 + (m - 1) * 1000);
    return static_cast<RyxStatusCode>(10000);
}

RyxSystemErrorCode RyxContext::ConvertOSCodeToRYXCode(long long osCode) {
    struct Entry {
        long long os;
        RyxSystemErrorCode sdk;
    };
    // Keychain results, URL-loading errors, HTTP errors of the
    // network framework and classic OS errors.
    static constexpr Entry kTable[] = {
        {-25320, 7011}, {-25319, 7012}, {-25307, 7010}, {-25306, 7017}, {-25305, 7016}, {-25304, 7015},
        {-25302, 7009}, {-25301, 7008}, {-25300, 7013}, {-25299, 7014}, {-25295, 7007}, {-25294, 7006},
        {-25292, 7005}, {-25291, 7004}, {-2000, 5012},  {-1206, 5011},  {-1205, 5010},  {-1204, 5009},
        {-1203, 5008},  {-1202, 5007},  {-1201, 5006},  {-1200, 5005},  {-1017, 2014},  {-1009, 2000},
        {-1008, 5003},  {-1007, 5004},  {-1006, 2002},  {-1005, 5002},  {-1004, 2001},  {-1003, 5000},
        {-1002, 5001},  {-1001, 2011},  {-128, 7003},   {-108, 7002},   {-61, 7000},    {-34, 7001},
        {300, 5013},    {301, 5016},    {302, 5002},    {305, 2007},    {307, 5015},    {310, 5014},
        {311, 2017},
    };
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == 43, "the table holds 43 OS codes");
    for (const Entry& e : kTable) {
        if (e.os == osCode) return e.sdk;
    }
    return -1;
}

}  // namespace tarvo::ryx::internal
