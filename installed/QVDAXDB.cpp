#include "installed/QVDAXDB.h"

#include <cstdlib>
#include <cstring>
#include <string>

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

// Reads the alias form of a stored folder reference, else its bookmark form,
// and resolves whichever was found. found is false when neither is stored.
bool resolveStoredFolder(void* session, const char* code, const char* version, QVProcessorFamily family,
                         const char* aliasKey, const char* bookmarkKey, bool& found, std::string& path) {
    char* value = nullptr;
    found = true;
    if (daxDbGetProductMetaInfoC(session, code, version, family, aliasKey, &value) == kDAXDBSuccess)
        return InstallDirAlias::ResolveAliasData(value ? value : "", path);
    if (daxDbGetProductMetaInfoC(session, code, version, family, bookmarkKey, &value) == kDAXDBSuccess)
        return InstallDirAlias::ResolveBookmarkData(value ? value : "", path);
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
    bool found = false;
    std::string installDir;
    const bool resolved = resolveStoredFolder(session, productCode, version, family, "installDirAliasData",
                                              "installDirBookmarkData", found, installDir);
    if (!found) {
        // No folder reference: the plain stored path.
        const uint32_t result = daxDbGetProductMetaInfoC(session, productCode, version, family, "InstallDir", folder);
        if (result != kDAXDBSuccess) return result;
        return *folder && AMBRELUtils::FileUtils::PathExists(*folder) ? kDAXDBSuccess : kDAXDBNotFound;
    }
    if (!resolved || !usableFolder(installDir)) return kDAXDBNotFound;
    std::string launchPath;
    if (!resolveStoredFolder(session, productCode, version, family, "launchPathAliasData", "launchPathBookmarkData",
                             found, launchPath) &&
        found)
        return kDAXDBNotFound;
    if (found && !usableFolder(launchPath)) return kDAXDBNotFound;
    QVDAXDBSession* s = getQVDAXSession(session);
    if (!s) return kDAXDBNoSession;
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
