#pragma once

#include <cstdint>

// A native application wanted by bundle identifier and version prefix; the
// answer is written into the record.
struct NativeProductInfo {
    const char* bundleIdentifier;   // required
    const char* bundleVersion;      // required; a prefix of the bundle's version
    const char* documentExtension;  // optional: applications that open such files are candidates too
    bool installed;
    char installFolder[1024];       // parent folder of the found bundle
    char bundlePath[1024];
};

// 1 when the record, its identifier or its version is null; otherwise 0 with
// the answer in the record.
uint32_t nrGetNative_InstallState(NativeProductInfo* info);
