#include "core/QVDAXDBHelper.h"

#include "core/AppLog.h"
#include "installed/PlatformFamily.h"
#include "installed/QVDAXDB.h"
#include "utils/NativeCriticalSection.h"

namespace QV {
namespace {

constexpr const char* kComponent = "QVDAXDBHelper";
constexpr const char* kTransaction = "QVDAXDLL-transaction";

// Unnamed, so not recursive: one thread never holds two read-write helpers.
AMBRELUtils::NativeCriticalSection& writerLock() {
    static AMBRELUtils::NativeCriticalSection lock;
    return lock;
}

}  // namespace

QVDAXDBHelper::QVDAXDBHelper(DBOpenMode mode, bool createIfOpenFails) : mode_(mode) {
    if (mode_ == kDBOpenReadWrite) writerLock().enter();
    lastResult_ = daxDbCreateSession(&session_, mode_);
    if (opened()) return;
    if (createIfOpenFails) {
        lastResult_ = daxDbCreateSession(&session_, kDBOpenReadWrite);
        if (opened()) return;
    }
    LF_APPLOG(60, kComponent, "Failed to open DAX database with error %d.", lastResult_);
    session_ = nullptr;
    if (mode_ == kDBOpenReadWrite) writerLock().leave();
    throw CException(std::to_string(lastResult_), kErrorCode);
}

bool QVDAXDBHelper::opened() {
    if (lastResult_ != kDAXDBSuccess || !session_) return false;
    if (mode_ == kDBOpenReadWrite) lastResult_ = daxDbBeginTransaction(session_, kTransaction);
    return true;
}

QVDAXDBHelper::~QVDAXDBHelper() {
    if (mode_ == kDBOpenReadWrite) lastResult_ = daxDbEndTransaction(session_, kTransaction);
    lastResult_ = daxDbCloseSession(session_);
    if (mode_ == kDBOpenReadWrite) writerLock().leave();
}

QVProcessorFamily QVDAXDBHelper::platformToProcessorFamilyEnum(const std::string& platform) {
    return DAXWrapper::PlatformToProcessorFamily(platform);
}

QVInstallStatus QVDAXDBHelper::getProductInstallStatus(const std::string& code, const std::string& version,
                                                       const std::string& platform, bool databaseOnly) {
    QVInstallStatus status = kQVInstallStatusUnknown;
    const QVProcessorFamily family = platformToProcessorFamilyEnum(platform);
    lastResult_ = databaseOnly
                      ? daxDbGetProductInstallStatusDBOnly(session_, code.c_str(), version.c_str(), family, &status)
                      : daxDbGetProductInstallStatus(session_, code.c_str(), version.c_str(), family, &status);
    return status;
}

bool QVDAXDBHelper::finishMetaInfo(uint32_t result, const char* text, std::string& value, bool throwIfMissing) {
    lastResult_ = result;
    if (result == kDAXDBNotFound && throwIfMissing) throw CException("10", kErrorCode);
    if (result != kDAXDBSuccess || !text) return false;
    value = text;  // the session's copy lives only until the session closes
    return true;
}

bool QVDAXDBHelper::getProductMetaInfo(const std::string& code, const std::string& version,
                                       const std::string& platform, ProductMetaInfoKey key, std::string& value,
                                       bool throwIfMissing) {
    value.clear();
    char* text = nullptr;
    const uint32_t result = daxDbGetProductMetaInfo(session_, code.c_str(), version.c_str(),
                                                    platformToProcessorFamilyEnum(platform), key, &text);
    return finishMetaInfo(result, text, value, throwIfMissing);
}

bool QVDAXDBHelper::getProductMetaInfo(const std::string& code, const std::string& version,
                                       const std::string& platform, const std::string& key, std::string& value,
                                       bool throwIfMissing) {
    value.clear();
    char* text = nullptr;
    const uint32_t result = daxDbGetProductMetaInfoC(session_, code.c_str(), version.c_str(),
                                                     platformToProcessorFamilyEnum(platform), key.c_str(), &text);
    return finishMetaInfo(result, text, value, throwIfMissing);
}

bool QVDAXDBHelper::getProductInstallDir(const std::string& code, const std::string& version,
                                         const std::string& platform, std::string& folder) {
    folder.clear();
    char* text = nullptr;
    lastResult_ = daxDbGetProductInstallDir(session_, code.c_str(), version.c_str(),
                                            platformToProcessorFamilyEnum(platform), &text);
    if (text) folder = text;
    LF_APPLOG(30, kComponent, "Install Directory received from the DB(DBHelper) is %s", folder.c_str());
    // A failed read still leaves an empty text behind: that is no folder.
    return !folder.empty();
}

}  // namespace QV
