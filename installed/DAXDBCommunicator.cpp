#include "installed/DAXDBCommunicator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"

namespace DAXWrapper {
namespace {

constexpr const char* kEq = " == ";
constexpr const char* kAnd = " AND ";

const char* const kFamilyText[] = {"32Bit", "64Bit", "Arm64Bit"};

const char* const kMetaKeys[] = {"AppLaunch", "InstallLang", "LatestInstalledVersion",
                                 "BaseVersion", "Platform", "ConflictingProcesses",
                                 "ConflictingProcessesXML", "Name", "BuildVersion"};

bool validProduct(const char* code, const char* version, QVProcessorFamily family) {
    return code && version && family <= kQVArm64Bit;
}

}  // namespace

DAXDBCommunicator::DAXDBCommunicator(ambrel::Logger* logger) : logger_(logger), db_(logger) {}

DAXDBCommunicator::~DAXDBCommunicator() { finalize(); }

void DAXDBCommunicator::log(int level, const char* format, ...) {
    if (!logger_) return;
    va_list args;
    va_start(args, format);
    AMBRELUtils::LibLogV(logger_, level, "DAXDBCommunicator", format, args);
    va_end(args);
}

uint32_t DAXDBCommunicator::failed() { return mapSqliteErrorToDAXDBWrapperStatus(db_.getLastSqliteError()); }

namespace {

std::string databaseFolder() {
    std::string folder;
    AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kLocalAppSupport2, folder);
    AMBRELUtils::FileUtils::AppendPath(folder, "Tarvo");
    AMBRELUtils::FileUtils::AppendPath(folder, "tally");
    return folder;
}

std::string databasePathIn(const std::string& folder) {
    std::string path = folder;
    AMBRELUtils::FileUtils::AppendPath(path, "qvdax.db");
    return StringUtils::NativeToUTF8(path);
}

}  // namespace

uint32_t DAXDBCommunicator::init(DBOpenMode mode) {
    const std::string folder = databaseFolder();
    if (!AMBRELUtils::FileUtils::PathExists(folder)) AMBRELUtils::FileUtils::CreateDirectoryAtPath(folder, false);
    path_ = databasePathIn(folder);
    mode_ = mode;
    if (!db_.isInitialized() && !db_.initWithDBPath(path_.c_str(), mode != kDBOpenReadOnly)) {
        const uint32_t result = failed();
        db_.closeDB();
        return result;
    }
    struct stat st;
    opened_ = ::stat(path_.c_str(), &st) == 0;
    if (opened_) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    euid_ = geteuid();
    return kDAXDBSuccess;
}

bool DAXDBCommunicator::canServeAnotherReader() {
    // The open file descriptor keeps its inode allocated, so the same device
    // and inode at the path mean the same file, not a new one in its place.
    if (mode_ != kDBOpenReadOnly || !opened_ || !db_.isInitialized() || db_.inTransaction() || geteuid() != euid_)
        return false;
    if (databasePathIn(databaseFolder()) != path_) return false;
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) return false;
    return db_.stillCurrentForReading();
}

void DAXDBCommunicator::releaseRecords() { pool_.destroyMemoryPool(); }

uint32_t DAXDBCommunicator::finalize() { return db_.closeDB() ? 0 : 3; }

uint32_t DAXDBCommunicator::mapSqliteErrorToDAXDBWrapperStatus(int sqliteResult) {
    switch (sqliteResult & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kDAXDBSuccess;
    case SQLITE_NOMEM: return kDAXDBNoMemory;
    case SQLITE_IOERR:
    case SQLITE_FULL: return kDAXDBIOError;
    case SQLITE_CORRUPT: return kDAXDBCorrupt;
    case SQLITE_CONSTRAINT: return kDAXDBConstraint;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY: return kDAXDBNotFound;
    case SQLITE_PERM:
    case SQLITE_AUTH: return kDAXDBAccessDenied;
    case SQLITE_BUSY: return kDAXDBBusy;
    case SQLITE_READONLY: return kDAXDBReadOnly;
    case SQLITE_CANTOPEN: return kDAXDBCannotOpen;
    case SQLITE_NOTADB: return kDAXDBNotADatabase;
    case SQLITE_MISMATCH: return kDAXDBMismatch;
    case SQLITE_FORMAT: return kDAXDBFormat;
    default: return kDAXDBOtherError;
    }
}

QVProcessorFamily DAXDBCommunicator::toProcessorFamilyEnum(const std::string& text) {
    for (QVProcessorFamily f = 0; f <= kQVArm64Bit; ++f)
        if (text == kFamilyText[f]) return f;
    return kQVFamilyUnknown;
}

QVInstallStatus DAXDBCommunicator::getInstallStatusFromString(const std::string& text) {
    if (text.empty()) return kQVInstallStatusUnknown;
    const int value = StringUtils::UTF8ToInt(text);
    return value >= 0 && value <= 2 ? static_cast<QVInstallStatus>(value) : kQVInstallStatusUnknown;
}

const char* DAXDBCommunicator::metaKeyText(ProductMetaInfoKey key) {
    return key < sizeof kMetaKeys / sizeof kMetaKeys[0] ? kMetaKeys[key] : "";
}

void DAXDBCommunicator::insertIntoQueryMap(QueryMap& map, const char* productCode, const char* version,
                                           QVProcessorFamily family, const char* packageName,
                                           const char* packageVersion, const char* key, const char* referencingCode,
                                           const char* referencingVersion, QVProcessorFamily referencingFamily) {
    if (productCode) map["KorrCode"] = productCode;
    if (version) map["ProductVersion"] = version;
    if (family <= kQVArm64Bit) map["ProcessorFamily"] = kFamilyText[family];
    if (packageName) map["PackageName"] = packageName;
    if (packageVersion) map["PackageVersion"] = packageVersion;
    if (key) map["Key"] = key;
    if (referencingCode) map["ReferencingKorrCode"] = referencingCode;
    if (referencingVersion) map["ReferencingProductVersion"] = referencingVersion;
    if (referencingFamily <= kQVArm64Bit) map["ReferencingProcessorFamily"] = kFamilyText[referencingFamily];
}

uint32_t DAXDBCommunicator::getProductInstallStatus(const char* productCode, const char* version,
                                                    QVProcessorFamily family, QVInstallStatus* status) {
    if (!validProduct(productCode, version, family)) return kDAXDBBadArgument;
    QueryMap where;
    insertIntoQueryMap(where, productCode, version, family, nullptr, nullptr, nullptr, nullptr, nullptr,
                       kQVFamilyUnknown);
    ResultSet rs({"Status"});
    if (!db_.getResultSetFromTableWithMapAndPredicates(where, kEq, kAnd, "product_installation_info", rs)) {
        const uint32_t result = failed();
        log(50, "Error in getting product install status for korrCode='%s' and version='%s'. Error Code: %d",
            productCode, version, result);
        return result;
    }
    if (rs.getNumberOfRows() == 0) {
        if (status) *status = kQVInstallStatusUnknown;
        return kDAXDBNotFound;
    }
    std::string text;
    rs.getValueAtRowAndColumn(0, 0, text);
    if (status) *status = getInstallStatusFromString(text);
    return kDAXDBSuccess;
}

uint32_t DAXDBCommunicator::getProductMetaInfo(const char* productCode, const char* version,
                                               QVProcessorFamily family, ProductMetaInfoKey key, std::string& value) {
    return getProductMetaInfo(productCode, version, family, metaKeyText(key), value);
}

uint32_t DAXDBCommunicator::getProductMetaInfo(const char* productCode, const char* version,
                                               QVProcessorFamily family, const char* key, std::string& value) {
    value.clear();
    if (!validProduct(productCode, version, family)) return kDAXDBBadArgument;
    QueryMap where;
    insertIntoQueryMap(where, productCode, version, family, nullptr, nullptr, key, nullptr, nullptr,
                       kQVFamilyUnknown);
    ResultSet rs({"Value"});
    if (!db_.getResultSetFromTableWithMapAndPredicates(where, kEq, kAnd, "product_installation_meta_info", rs)) {
        const uint32_t result = failed();
        log(50, "Error in getting product install status for korrCode='%s' and version='%s'. Error Code: %d",
            productCode, version, result);
        return result;
    }
    if (rs.getNumberOfRows() == 0) return kDAXDBNotFound;
    rs.getValueAtRowAndColumn(0, 0, value);
    return kDAXDBSuccess;
}

uint32_t DAXDBCommunicator::getProductMetaInfos(const char* productCode, const char* version,
                                                QVProcessorFamily family, const std::vector<std::string>& keys,
                                                std::map<std::string, std::string>& values) {
    values.clear();
    if (!validProduct(productCode, version, family) || keys.empty()) return kDAXDBBadArgument;
    std::string sql =
        "SELECT Key, Value FROM product_installation_meta_info WHERE KorrCode == ? AND ProductVersion == ? AND "
        "ProcessorFamily == ? AND Key IN (";
    std::vector<std::string> bound = {productCode, version, kFamilyText[family]};
    for (const std::string& key : keys) {
        sql += bound.size() == 3 ? "?" : ", ?";
        bound.push_back(key);
    }
    sql += ")";
    ResultSet rs({"Key", "Value"});
    if (!db_.getResultSetForQuery(sql, bound, rs)) {
        const uint32_t result = failed();
        log(50, "Error in getting product install status for korrCode='%s' and version='%s'. Error Code: %d",
            productCode, version, result);
        return result;
    }
    for (int row = 0; row < rs.getNumberOfRows(); ++row) {
        std::string key, value;
        rs.getValueAtRowAndColumn(row, 0, key);
        rs.getValueAtRowAndColumn(row, 1, value);
        values[key] = value;
    }
    return kDAXDBSuccess;
}

char* DAXDBCommunicator::pooledCopy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    pool_.addToMemoryPool(copy);
    return copy;
}

QVProdRefStruct* DAXDBCommunicator::makeRecord(const std::string& code, const std::string& version,
                                               QVProcessorFamily family, const std::string& type) {
    auto* record = static_cast<QVProdRefStruct*>(std::calloc(1, sizeof(QVProdRefStruct)));
    if (!record) return nullptr;
    pool_.addToMemoryPool(record);
    record->productCode = pooledCopy(code);
    record->productVersion = pooledCopy(version);
    record->processorFamily = family;
    record->type = pooledCopy(type);
    return record;
}

void DAXDBCommunicator::makeList(int n, QVProdRefStruct*** list, int** count) {
    *count = static_cast<int*>(std::malloc(sizeof(int)));
    pool_.addToMemoryPool(*count);
    if (*count) **count = n;
    *list = static_cast<QVProdRefStruct**>(std::calloc(n > 0 ? n : 1, sizeof(QVProdRefStruct*)));
    pool_.addToMemoryPool(*list);
}

uint32_t DAXDBCommunicator::getProductReferenceProductList(const char* productCode, const char* version,
                                                           QVProcessorFamily family, QVProdRefStruct*** list,
                                                           int** count) {
    if (!validProduct(productCode, version, family) || !list || !count) return kDAXDBBadArgument;
    QueryMap where;
    insertIntoQueryMap(where, productCode, version, family, nullptr, nullptr, nullptr, nullptr, nullptr,
                       kQVFamilyUnknown);
    ResultSet rs({"ReferencingKorrCode", "ReferencingProductVersion", "ReferencingProcessorFamily", "Type"});
    if (!db_.getResultSetFromTableWithMapAndPredicates(where, kEq, kAnd, "product_reference_info", rs)) {
        const uint32_t result = failed();
        log(50, "Error in getting product reference product list for product='%s' and version='%s'. Error Code: %d",
            productCode, version, result);
        return result;
    }
    const int n = rs.getNumberOfRows();
    if (n == 0) return kDAXDBNotFound;
    makeList(n, list, count);
    if (!*list || !*count) return kDAXDBNoMemory;
    for (int row = 0; row < n; ++row) {
        std::string code, ver, fam, type;
        rs.getValueAtRowAndColumn(row, 0, code);
        rs.getValueAtRowAndColumn(row, 1, ver);
        rs.getValueAtRowAndColumn(row, 2, fam);
        rs.getValueAtRowAndColumn(row, 3, type);
        (*list)[row] = makeRecord(code, ver, toProcessorFamilyEnum(fam), type);
    }
    return kDAXDBSuccess;
}

uint32_t DAXDBCommunicator::getAllTopLevelProductsList(QVProdRefStruct*** list, int** count) {
    if (!list || !count) return kDAXDBBadArgument;
    ResultSet rs({"KorrCode", "ProductVersion", "ProcessorFamily", "Status"});
    if (!db_.getResultSetFromTableWithMapAndPredicates({}, kEq, kAnd, "product_installation_info", rs)) {
        const uint32_t result = failed();
        log(50, "Error in getting installed product list. Error Code: ?%d", result);
        return result;
    }
    struct Row {
        std::string code, version, status;
        QVProcessorFamily family;
    };
    std::vector<Row> topLevel;
    for (int row = 0; row < rs.getNumberOfRows(); ++row) {
        Row r;
        std::string fam;
        rs.getValueAtRowAndColumn(row, 0, r.code);
        rs.getValueAtRowAndColumn(row, 1, r.version);
        rs.getValueAtRowAndColumn(row, 2, fam);
        rs.getValueAtRowAndColumn(row, 3, r.status);
        r.family = toProcessorFamilyEnum(fam);
        QVProdRefStruct** refs = nullptr;
        int* refCount = nullptr;
        if (getProductReferenceProductList(r.code.c_str(), r.version.c_str(), r.family, &refs, &refCount) ==
            kDAXDBNotFound)
            topLevel.push_back(r);
    }
    if (topLevel.empty()) return kDAXDBNotFound;
    const int n = static_cast<int>(topLevel.size());
    makeList(n, list, count);
    if (!*list || !*count) return kDAXDBNoMemory;
    for (int i = 0; i < n; ++i)
        (*list)[i] = makeRecord(topLevel[i].code, topLevel[i].version, topLevel[i].family, topLevel[i].status);
    return kDAXDBSuccess;
}

uint32_t DAXDBCommunicator::beginTransction(const char* name) {
    if (!name) return kDAXDBBadArgument;
    if (db_.beginTransction(name)) return kDAXDBSuccess;
    log(50, "error in beginning transaction Install");
    return failed();
}

uint32_t DAXDBCommunicator::endTransaction(const char* name) {
    if (!name) return kDAXDBBadArgument;
    if (db_.endTransaction(name)) return kDAXDBSuccess;
    log(50, "error in committing transaction Install");
    return failed();
}

}  // namespace DAXWrapper
