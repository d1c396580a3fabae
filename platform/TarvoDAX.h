#pragma once

// Entry points of the desktop application's installed-products library
// "TarvoDAX.dylib" (our stand-in: platform/tools/TarvoDAXLibrary.cpp), shared
// by the library and the elevated helper that loads it. C linkage; every
// entry point answers an int status, 0 for success.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the library reports to the progress callback, as 32-bit words.
typedef struct CallBackInfo {
    float progress;         // percent, word 0
    int32_t reserved[6];    // words 1 to 6, zero
    int32_t errorCode;      // word 7: non-zero ends the install with that code
} CallBackInfo;

// Answers 0 to go on; any other answer stops the install.
typedef int (*DAXProgressCallBack)(CallBackInfo* info);

// The workflow record the caller hands in and keeps for the call.
typedef struct DAXWorkflowRecord {
    DAXProgressCallBack callback;
    int32_t flag;                 // the caller sets it to 1
    const char* proxyUserName;    // download-and-install only; may be null
    const char* proxyPassword;
} DAXWorkflowRecord;

// Statuses beside 0 (success) and 6 (download-and-install done, nothing new).
enum {
    kDAXStatusBadData = 2,        // the data XML is not XML or names no packages folder
    kDAXStatusMissingPayload = 3, // a package of the folder is missing
    kDAXStatusCopyFailed = 4,     // a package could not be installed
    kDAXStatusStopped = 5,        // the callback answered non-zero
    kDAXStatusNothingNew = 6,     // download and install: nothing new to install
    kDAXStatusNoPackages = 7,     // no packages folder, neither given nor beside the library
};

// dataXml: <data><properties><property>skipQUP</property>…</properties>
// <sourcePath>packages folder</sourcePath></data>. Installs the desktop
// application and the box from the packages folder; without a sourcePath
// (download and install, also the two entry points below) from the
// "packages" folder that came beside the library in its package.
// out gets the status too.
int dax_startWorkflowWithData(DAXWorkflowRecord* record, const char* dataXml, int* out);
int dax_startWorkflowWithPropertyFlags(DAXWorkflowRecord* record, int flags, int* out);
int dax_startWorkflow(DAXWorkflowRecord* record, int* out);

// Remove what an install put in place: 0 removed (or nothing there), 2 a
// part could not be removed.
int dax_uninstallQRBUsingQRBCleanerTool(void);
int dax_uninstallQRB64UsingQRBCleanerTool(void);
int dax_uninstallZEBUsingZEBCleanerTool(void);

// The path and the system's error text of the last failed copy, write or
// folder creation of an install, "" when there was none. Optional: a caller
// looks it up and does without it.
const char* dax_lastErrorText(void);

typedef const char* (*DAXLastErrorTextFn)(void);
typedef int (*DAXStartWorkflowWithDataFn)(DAXWorkflowRecord*, const char*, int*);
typedef int (*DAXStartWorkflowWithPropertyFlagsFn)(DAXWorkflowRecord*, int, int*);
typedef int (*DAXStartWorkflowFn)(DAXWorkflowRecord*, int*);
typedef int (*DAXCleanerToolFn)(void);

#ifdef __cplusplus
}
#endif
