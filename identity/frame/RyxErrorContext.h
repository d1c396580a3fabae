#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "identity/frame/RyxStatusCode.h"

namespace tarvo::ryx::internal {

// The part of the SDK that recorded a system error.
enum RyxSystemModules : int32_t {
    RyxModuleNone = 0,
    RyxModuleHttp = 1,
    RyxModuleStorage = 2,
    RyxModuleThird = 3,  // no reporter; keeps its place in the priority order
    RyxModuleCore = 4,
};

// System-level code of one recorded error: 0, 1, 2 the unmapped OS codes of
// modules 1, 2, 4; 1000-9019 from the OS-code table or the reporting layer;
// 8000 and 10000-10511 from HTTP statuses; -1 none.
using RyxSystemErrorCode = int32_t;

// "No OS code": all ones in the low 32 bits.
constexpr long long kRyxNoOSCode = 4294967295LL;

struct RyxSysError {
    RyxSystemModules module = RyxModuleNone;
    RyxSystemErrorCode systemCode = -1;
    long long osCode = kRyxNoOSCode;
    std::string text;
};

// The read-only view of a component's recorded errors, oldest first.
class RyxErrorInfoRO {
public:
    bool IsSysErrorOccured() const { return !mErrors.empty(); }
    // The oldest entry; {0, -1, 4294967295, ""} for an empty list.
    RyxSysError getFirstSysError() const;
    const std::vector<RyxSysError>& errors() const { return mErrors; }

protected:
    std::vector<RyxSysError> mErrors;
};

class RyxErrorInfo : public RyxErrorInfoRO {
public:
    RyxErrorInfo() = default;
    // One entry {module, code, 4294967295, ""}; no filtering.
    RyxErrorInfo(const RyxSystemModules& module, const RyxSystemErrorCode& code);

    // Each appends only when RyxErrorInfoFilter accepts osCode. The two short
    // forms take the system code from RyxContext::ConvertOSCodeToRYXCode and,
    // for an unknown OS code, the module's own value (1: 0, 2: 1, 4: 2, 3: -1).
    void push(RyxSystemModules module, RyxSystemErrorCode systemCode, long long osCode,
              const std::string& text);
    void push(RyxSystemModules module, long long osCode);
    void push(RyxSystemModules module, long long osCode, const std::string& text);
};

// The OS codes never recorded: 0 (no error), -25300 and -25299 (the keychain's
// item-not-found and duplicate-item results).
class RyxErrorInfoFilter {
public:
    // False when the code is suppressed, or when the suppression set does not
    // exist (before static initialisation or after its destruction at exit).
    static bool IsValidError(long long osCode);
};

// The process-wide per-thread, per-module store of the last errors.
class RyxContextManager {
public:
    static RyxContextManager* GetInstance();
    ~RyxContextManager();

    static std::string GetHashKey(const std::thread::id& thread, const RyxSystemModules& module);
    // An empty record changes nothing.
    void ReportLastError(const std::thread::id& thread, const RyxSystemModules& module,
                         const RyxErrorInfo& info);
    bool IsErrorOccured(const std::thread::id& thread, const RyxSystemModules& module);
    // Unless keep is true, afterwards removes the records of modules 0 to 4 of the thread.
    RyxErrorInfo GetLastError(const std::thread::id& thread, const RyxSystemModules& module, bool keep);
    // Removes the record of (thread, module) alone; the HTTP transport starts
    // each attempt with it so that a successful attempt leaves no old error.
    void ClearLastError(const std::thread::id& thread, const RyxSystemModules& module);

private:
    RyxContextManager() = default;

    std::mutex mMutex;
    std::unordered_map<std::string, RyxErrorInfo> mErrors;

    static std::unique_ptr<RyxContextManager> sRyxErrorManager;
    static std::mutex sInstanceMutex;
};

// Reads and writes the errors of one thread (build it from CurrentThread()
// just before use).
class RyxContext {
public:
    explicit RyxContext(std::thread::id thread = CurrentThread()) : mThread(thread) {}

    static std::thread::id CurrentThread() { return std::this_thread::get_id(); }

    void ReportHttpLastError(const RyxErrorInfo& info) const;
    void ReportStorageLastError(const RyxErrorInfo& info) const;
    void ReportRyxLastError(const RyxErrorInfo& info) const;
    RyxErrorInfo GetHttpLastError(bool keep) const;
    void ClearLastError(RyxSystemModules module) const;
    // The record of the first of modules 1, 2, 3, 4 that has one; empty and
    // nothing cleared when none has.
    RyxErrorInfo GetLastErrorByPriorty(bool keep) const;

    static RyxSystemErrorCode ConvertHttpResponeToSystemCode(long long httpStatus);
    // Detailed status code of a system code, or 4294967295 when it has no entry.
    static RyxStatusCode ConvertToRyxStatusCode(const RyxSystemErrorCode& systemCode);
    // The same with the fallback of the module (12000 + (module - 1) * 1000, else 10000).
    static RyxStatusCode ConvertToRyxStatusCode(const RyxSystemModules& module,
                                                const RyxSystemErrorCode& systemCode);
    // The SDK system code of a platform result code, -1 when unknown.
    static RyxSystemErrorCode ConvertOSCodeToRYXCode(long long osCode);

private:
    std::thread::id mThread;
};

}  // namespace tarvo::ryx::internal
