#pragma once

// The installed-products database as plain functions. A session owns one
// connection and one pool: every text or list a function hands out stays
// valid until the session is closed, and the caller never frees it.

#include "installed/QVDAXDBTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t daxDbCreateSession(void** session, DBOpenMode mode);
uint32_t daxDbCloseSession(void* session);
uint32_t daxDbGetProductInstallStatus(void* session, const char* productCode, const char* version,
                                      QVProcessorFamily family, QVInstallStatus* status);
uint32_t daxDbGetProductInstallStatusDBOnly(void* session, const char* productCode, const char* version,
                                            QVProcessorFamily family, QVInstallStatus* status);
uint32_t daxDbGetProductMetaInfo(void* session, const char* productCode, const char* version,
                                 QVProcessorFamily family, ProductMetaInfoKey key, char** value);
uint32_t daxDbGetProductMetaInfoC(void* session, const char* productCode, const char* version,
                                  QVProcessorFamily family, const char* key, char** value);
uint32_t daxDbGetProductInstallDir(void* session, const char* productCode, const char* version,
                                   QVProcessorFamily family, char** folder);
uint32_t daxDbBeginTransaction(void* session, const char* name);
uint32_t daxDbEndTransaction(void* session, const char* name);
uint32_t daxDbGetAllTopLevelProducts(void* session, QVProdRefStruct*** list, int** count);

#ifdef __cplusplus
}
#endif
