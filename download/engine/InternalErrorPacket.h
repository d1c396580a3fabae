#pragma once

#include <cstdint>
#include <string>

// Kinds of failure inside the download engine; every component reports one
// as an InternalErrorPacket.
enum InternalErrorTypes : int32_t {
    ERROR_NONE = 0,
    ERROR_PLATFORM = 1,
    ERROR_ACCESS_DENIED = 2,
    ERROR_DISK_FULL = 3,
    ERROR_FATAL = 4,
    ERROR_HTTP_FATAL = 5,
    ERROR_HTTP_NOT_FOUND = 6,
    ERROR_HTTP_SERVER_UNREACHABLE = 7,
    ERROR_HTTP_CONNECTION_ERR = 8,
    ERROR_HTTP_TIMEOUT = 9,
    ERROR_HTTP_AUTHENTICATION = 10,
    ERROR_HTTP_PROXY_AUTHENTICATION = 11,
    ERROR_HTTP_SERVICE_UNAVAILABLE = 12,
    ERROR_HTTP_BACKOFF = 13,
    ERROR_HTTP_INTERMITTENT = 14,
    ERROR_HTTP_REDIRECT_LOOP = 15,
    ERROR_DEAD_CONNECTIONS = 16,
    ERROR_HTTP_UNKNOWN = 17,
    ERROR_SEGMENT_VALIDATION_FAILURE = 18,
    ERROR_NOT_INITIALIZED = 19,
};

struct InternalErrorPacket {
    InternalErrorTypes type = ERROR_NONE;
    // HTTP status, stream error, errno or netdb number, or platform file code.
    int64_t code = 0;
    // Wait the server asked for (back-off errors), else 0.
    uint64_t retryAfterSeconds = 0;
    std::string message;
    // Segment concerned by a validation failure.
    uint64_t segmentIndex = 0;
};

// Platform file codes carried by ERROR_PLATFORM packets and the engine's
// file helpers.
enum DLEPlatformFileCode : int64_t {
    kFileCodeAccessDenied = 13,
    kFileCodeNoWritePermission = 513,
    kFileCodeInvalidFileName = 514,
    kFileCodeDiskFull = 10020,
    kFileCodeOtherFailure = 10030,
};
