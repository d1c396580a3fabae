#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "installed/DAXSqliteWrapper.h"
#include "installed/MemoryManager.h"
#include "installed/QVDAXDBTypes.h"

namespace ambrel {
class Logger;
}

namespace DAXWrapper {

// The queries behind one installed-products session: finds and opens
// "<local Application Support>/Tarvo/tally/qvdax.db" and answers install
// status, meta information and product references. Lists it hands out live
// in its own pool until it is destroyed.
class DAXDBCommunicator {
public:
    using QueryMap = std::map<std::string, std::string>;

    explicit DAXDBCommunicator(ambrel::Logger* logger = nullptr);
    virtual ~DAXDBCommunicator();
    DAXDBCommunicator(const DAXDBCommunicator&) = delete;
    DAXDBCommunicator& operator=(const DAXDBCommunicator&) = delete;

    uint32_t init(DBOpenMode mode);
    uint32_t getProductInstallStatus(const char* productCode, const char* version, QVProcessorFamily family,
                                     QVInstallStatus* status);
    // The stored values of several meta keys of one product in one statement;
    // a key with no row is absent from values.
    uint32_t getProductMetaInfos(const char* productCode, const char* version, QVProcessorFamily family,
                                 const std::vector<std::string>& keys, std::map<std::string, std::string>& values);
    uint32_t getProductMetaInfo(const char* productCode, const char* version, QVProcessorFamily family,
                                ProductMetaInfoKey key, std::string& value);
    uint32_t getProductMetaInfo(const char* productCode, const char* version, QVProcessorFamily family,
                                const char* key, std::string& value);
    uint32_t getProductReferenceProductList(const char* productCode, const char* version, QVProcessorFamily family,
                                            QVProdRefStruct*** list, int** count);
    uint32_t getAllTopLevelProductsList(QVProdRefStruct*** list, int** count);
    uint32_t beginTransction(const char* name);
    uint32_t endTransaction(const char* name);
    // Closes the database: 0, or 3 when the close fails.
    uint32_t finalize();

    const std::string& databasePath() const { return path_; }
    // A read-only connection may answer a later read-only session of this
    // process when nothing it depends on changed: no transaction open, the
    // same effective user, and the same file at the same path. SQLite checks
    // the file's change counter and schema at each read, so answers stay current.
    bool canServeAnotherReader();
    // Frees the records handed out to the session that is ending.
    void releaseRecords();
    // The statements of one lookup in one read transaction (see ReadScope).
    DAXSqliteWrapper::ReadScope readScope() { return DAXSqliteWrapper::ReadScope(db_); }

    static uint32_t mapSqliteErrorToDAXDBWrapperStatus(int sqliteResult);
    static QVProcessorFamily toProcessorFamilyEnum(const std::string& text);
    static QVInstallStatus getInstallStatusFromString(const std::string& text);
    // The meta key text of a key number; empty for a number outside the table.
    static const char* metaKeyText(ProductMetaInfoKey key);
    static void insertIntoQueryMap(QueryMap& map, const char* productCode, const char* version,
                                   QVProcessorFamily family, const char* packageName, const char* packageVersion,
                                   const char* key, const char* referencingCode, const char* referencingVersion,
                                   QVProcessorFamily referencingFamily);

private:
    uint32_t failed();
    char* pooledCopy(const std::string& text);
    // Count and record-pointer array of n records, all pooled.
    void makeList(int n, QVProdRefStruct*** list, int** count);
    QVProdRefStruct* makeRecord(const std::string& code, const std::string& version, QVProcessorFamily family,
                                const std::string& type);
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    ambrel::Logger* logger_;
    std::string path_;
    DBOpenMode mode_ = kDBOpenReadWrite;
    bool opened_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uid_t euid_ = 0;
    DAXSqliteWrapper db_;
    MemoryManager pool_;
};

}  // namespace DAXWrapper
