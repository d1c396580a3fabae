#include "installed/QVDAXDB.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "installed/DBSessionManager.h"
#include "installed/InstallDirAlias.h"
#include "installed/TrashPath.h"
#include "utils/FileUtils.h"

using DAXWrapper::DAXDBCommunicator;
using DAXWrapper::DBSessionManager;
using DAXWrapper::QVDAXDBSession;

namespace {

QVDAXDBSession* getQVDAXSession(const void* name) { return DBSessionManager::getInstance().getSession(name); }

DAXDBCommunicator* getCommunicator(const void* name) {
    QVDAXDBSession* session = getQVDAXSession(name);
    return session ? session->getDAXDBCommicator() : nullptr;
}

bool daxCopyString(const std::string& text, char** out) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return true;
}

void copyStringAndAddToMemPool(QVDAXDBSession* session, const std::string& text, char** out) {
    if (daxCopyString(text, out)) session->getMemoryManager()->addToMemoryPool(*out);
}

// The meta keys one install-folder lookup reads, asked in one statement.
const std::vector<std::string>& folderKeys() {
    static const std::vector<std::string> keys = {"installDirAliasData", "installDirBookmarkData", "InstallDir",
                                                  "launchPathAliasData", "launchPathBookmarkData"};
    return keys;
}

// Resolves the alias form of a stored folder reference, else its bookmark
// form. found is false when neither is stored.
bool resolveStoredFolder(const std::map<std::string, std::string>& stored, const char* aliasKey,
                         const char* bookmarkKey, bool& found, std::string& path) {
    found = true;
    auto it = stored.find(aliasKey);
    if (it != stored.end()) return InstallDirAlias::ResolveAliasData(it->second, path);
    it = stored.find(bookmarkKey);
    if (it != stored.end()) return InstallDirAlias::ResolveBookmarkData(it->second, path);
    found = false;
    return false;
}

bool usableFolder(const std::string& path) {
    return !TrashPath::IsInTrash(path) && AMBRELUtils::FileUtils::PathExists(path);
}

uint32_t metaInfo(void* session, const char* code, const char* version, QVProcessorFamily family, const char* key,
                  char** value) {
    if (!code || !version || !value) return kDAXDBBadArgument;
    QVDAXDBSession* s = getQVDAXSession(session);
    if (!s) return kDAXDBNoSession;
    std::string text;
    const uint32_t result = s->getDAXDBCommicator()->getProductMetaInfo(code, version, family, key, text);
    // The caller always gets a pooled text, empty when nothing was found.
    *value = nullptr;
    copyStringAndAddToMemPool(s, result == kDAXDBSuccess ? text : std::string(), value);
    return result;
}

uint32_t installStatus(void* session, const char* code, const char* version, QVProcessorFamily family,
                       QVInstallStatus* status, bool checkFolder) {
    DAXDBCommunicator* communicator = getCommunicator(session);
    if (!communicator) return kDAXDBNoSession;
    const auto scope = communicator->readScope();
    uint32_t result = communicator->getProductInstallStatus(code, version, family, status);
    if (checkFolder && result == kDAXDBSuccess) {
        char* folder = nullptr;  // pooled, not handed out
        result = daxDbGetProductInstallDir(session, code, version, family, &folder);
    }
    if (result == kDAXDBNotFound && status) *status = kQVInstallStatusUnknown;
    return result;
}

}  // namespace

extern "C" {

uint32_t daxDbCreateSession(void** session, DBOpenMode mode) {
    if (!session) return kDAXDBBadArgument;
    return DBSessionManager::getInstance().createSession(mode, session);
}

uint32_t daxDbCloseSession(void* session) {
    if (!session) return kDAXDBBadArgument;
    return DBSessionManager::getInstance().removeSession(session) ? kDAXDBSuccess : kDAXDBNoSession;
}

uint32_t daxDbGetProductInstallStatus(void* session, const char* productCode, const char* version,
                                      QVProcessorFamily family, QVInstallStatus* status) {
    return installStatus(session, productCode, version, family, status, true);
}

uint32_t daxDbGetProductInstallStatusDBOnly(void* session, const char* productCode, const char* version,
                                            QVProcessorFamily family, QVInstallStatus* status) {
    return installStatus(session, productCode, version, family, status, false);
}

uint32_t daxDbGetProductMetaInfo(void* session, const char* productCode, const char* version,
                                 QVProcessorFamily family, ProductMetaInfoKey key, char** value) {
    return metaInfo(session, productCode, version, family, DAXDBCommunicator::metaKeyText(key), value);
}

uint32_t daxDbGetProductMetaInfoC(void* session, const char* productCode, const char* version,
                                  QVProcessorFamily family, const char* key, char** value) {
    return metaInfo(session, productCode, version, family, key, value);
}

uint32_t daxDbGetProductInstallDir(void* session, const char* productCode, const char* version,
                                   QVProcessorFamily family, char** folder) {
    if (!folder) return kDAXDBBadArgument;
    QVDAXDBSession* s = getQVDAXSession(session);
    if (!s) return kDAXDBNoSession;
    if (!productCode || !version) return kDAXDBBadArgument;
    std::map<std::string, std::string> stored;
    const uint32_t read =
        s->getDAXDBCommicator()->getProductMetaInfos(productCode, version, family, folderKeys(), stored);
    if (read != kDAXDBSuccess) return read;
    bool found = false;
    std::string installDir;
    const bool resolved =
        resolveStoredFolder(stored, "installDirAliasData", "installDirBookmarkData", found, installDir);
    if (!found) {
        // No folder reference: the plain stored path, handed out pooled even when absent.
        auto it = stored.find("InstallDir");
        *folder = nullptr;
        copyStringAndAddToMemPool(s, it == stored.end() ? std::string() : it->second, folder);
        if (it == stored.end()) return kDAXDBNotFound;
        return *folder && AMBRELUtils::FileUtils::PathExists(*folder) ? kDAXDBSuccess : kDAXDBNotFound;
    }
    if (!resolved || !usableFolder(installDir)) return kDAXDBNotFound;
    std::string launchPath;
    if (!resolveStoredFolder(stored, "launchPathAliasData", "launchPathBookmarkData", found, launchPath) && found)
        return kDAXDBNotFound;
    if (found && !usableFolder(launchPath)) return kDAXDBNotFound;
    copyStringAndAddToMemPool(s, installDir, folder);
    return kDAXDBSuccess;
}

uint32_t daxDbBeginTransaction(void* session, const char* name) {
    DAXDBCommunicator* communicator = getCommunicator(session);
    return communicator ? communicator->beginTransction(name) : kDAXDBNoSession;
}

uint32_t daxDbEndTransaction(void* session, const char* name) {
    DAXDBCommunicator* communicator = getCommunicator(session);
    return communicator ? communicator->endTransaction(name) : kDAXDBNoSession;
}

uint32_t daxDbGetAllTopLevelProducts(void* session, QVProdRefStruct*** list, int** count) {
    DAXDBCommunicator* communicator = getCommunicator(session);
    return communicator ? communicator->getAllTopLevelProductsList(list, count) : kDAXDBNoSession;
}

}  // extern "C"
