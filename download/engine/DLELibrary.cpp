#include "download/engine/DLELibrary.h"

#include <new>

#include "download/engine/dleLogger.h"

const char* const kGDEVersion = "6.2.0.13";

int createDLELibRef(DLELibraryStruct*& ref) {
    DLE_INFO("*******************start of Download****************");
    DLE_INFO("GDE Version is %s", kGDEVersion);
    if (ref) {
        DLE_ERROR("lib ref already initialized");
        return 30;
    }
    ref = new (std::nothrow) DLELibraryStruct();
    return ref ? 0 : -1;
}

int closeDLELibRef(DLELibraryStruct*& ref) {
    DLE_INFO("*******************End****************\n\n");
    dleLogger::closeLogger();
    if (!ref) return -3;
    delete ref;
    ref = nullptr;
    return 0;
}

int createFileDownloader(DLELibraryStruct*& ref, DLEFileDownloadHandle*& handle) {
    if (!ref) {
        DLE_ERROR("createFileDownloader: invalid param");
        return -3;
    }
    if (handle) return 30;
    handle = new (std::nothrow) DLEFileDownloadHandle();
    if (!handle) {
        DLE_ERROR("failed to create file downloader");
        return -1;
    }
    return 0;
}

int closeFileDownloader(DLEFileDownloadHandle*& handle) {
    if (!handle) {
        DLE_ERROR("closeFileDownloader: invalid param");
        return -3;
    }
    const int result = handle->closeDownloader();
    delete handle;
    handle = nullptr;
    return result;
}
