#pragma once

#include <string>

#include "core/CException.h"
#include "installed/QVDAXDBTypes.h"

namespace QV {

// A scoped session on the installed-products database. Read-write helpers
// hold one process-wide lock and a named transaction from construction to
// destruction, so they run one at a time; read-only helpers take no lock.
// Failures to open throw CException with code 105.
class QVDAXDBHelper {
public:
    static constexpr int kErrorCode = 105;

    QVDAXDBHelper(DBOpenMode mode, bool createIfOpenFails);
    ~QVDAXDBHelper();
    QVDAXDBHelper(const QVDAXDBHelper&) = delete;
    QVDAXDBHelper& operator=(const QVDAXDBHelper&) = delete;

    // "WIN32", "OSX10", "OSX" -> 0, "WINARM64" -> 2, anything else -> 1 (any case).
    static QVProcessorFamily platformToProcessorFamilyEnum(const std::string& platform);

    // 3 when the product has no row (or, unless databaseOnly, its folder is gone).
    QVInstallStatus getProductInstallStatus(const std::string& code, const std::string& version,
                                            const std::string& platform, bool databaseOnly);
    bool getProductMetaInfo(const std::string& code, const std::string& version, const std::string& platform,
                            ProductMetaInfoKey key, std::string& value, bool throwIfMissing);
    bool getProductMetaInfo(const std::string& code, const std::string& version, const std::string& platform,
                            const std::string& key, std::string& value, bool throwIfMissing);
    bool getProductInstallDir(const std::string& code, const std::string& version, const std::string& platform,
                              std::string& folder);

    uint32_t lastResult() const { return lastResult_; }

private:
    bool opened();
    bool finishMetaInfo(uint32_t result, const char* text, std::string& value, bool throwIfMissing);

    DBOpenMode mode_;
    void* session_ = nullptr;
    uint32_t lastResult_ = 0;
};

}  // namespace QV
