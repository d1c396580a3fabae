#pragma once

// Entry points and records of the install engine "QVIM.dylib", shared by
// the elevated helper that loads it and the engine library itself
// (standins/qvim/QVIMLibrary.cpp).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Filled by the engine for each callback.
typedef struct ZQIMCallBackInfo {
    float progress;         // percentage
    int32_t type;           // kZQIMEndOfWorkflow, kZQIMError, any other value progress
    int32_t reserved;       // not read
    int32_t errorCode;      // engine error code
    bool isErrorResumable;  // the error can be retried
    const char* info;           // progress: an XML fragment; error: the sub-error code
    const char* moreInfoLink;   // error: a link for the user
    const char* errorParamXML;  // error: parameters
} ZQIMCallBackInfo;

typedef int (*ZQIMCallback)(ZQIMCallBackInfo* info);

// The request record: ten pointer-sized fields, all zero unless stated.
typedef struct ZQIMRequest {
    ZQIMCallback callback;        // 0
    const char* data;             // 1: driver XML, whole request data, or empty
    void* reserved[5];            // 2-6
    const char* installLocation;  // 7: null when empty
    const char* action;           // 8: operation or action word
    const char* installLanguage;  // 9: null when empty
} ZQIMRequest;

enum { kZQIMEndOfWorkflow = 3, kZQIMError = 4 };
// Workflow modes of zqim_startWorkflowWithMode.
enum { kZQIMModeInstall = 1, kZQIMModeUpdate = 4, kZQIMModeLaunch = -1 };

// The process-wide log function handed to the engine.
typedef void (*ZQIMLogFunction)(int level, const char* module, const char* component, const char* extraA,
                                const char* extraB, const char* format, ...);

typedef int (*ZQIMStartWorkflowFn)(ZQIMRequest* request);
typedef int (*ZQIMStartWorkflowWithModeFn)(ZQIMRequest* request, int mode);
typedef int (*ZQIMUserActionFn)(ZQIMRequest* request);
typedef int (*ZQIMGetInformationFn)(ZQIMRequest* request, const char** answer);
typedef int (*ZQIMEndWorkflowFn)(void);
typedef int (*ZQIMSetLoggerFn)(ZQIMLogFunction function);

// 0 on success for all of them. The text of zqim_GetInformation belongs to
// the engine and stays valid until its next call.
int zqim_startWorkflow(ZQIMRequest* request);
int zqim_startWorkflowWithMode(ZQIMRequest* request, int mode);
int zqim_UserAction(ZQIMRequest* request);
int zqim_GetInformation(ZQIMRequest* request, const char** answer);
int zqim_endWorkflow(void);
int qvimSetLoggerFnPtr(ZQIMLogFunction function);

#ifdef __cplusplus
}
#endif
