#pragma once

#include <cstdint>

// Numbers of the installer's analytics events; a state binds one code to its
// start and one to its end. kNoEvent sends nothing.
enum EventCode : int32_t {
    QVESD_INSTALL_START = 0,
    QVESD_SIGN_IN_START = 1,
    SIGN_IN_FAILED_WORKFLOW_CONTINUE = 2,
    QVESD_SIGN_IN_COMPLETE = 3,
    QVESD_INSTALL_ORVEL_INSTALL_START = 4,
    QVESD_INSTALL_ORVEL_INSTALL_ERROR = 5,
    QVESD_INSTALL_ORVEL_INSTALL_END = 6,
    QVESD_INSTALL_PRODUCT_DOWNLOAD_START = 7,
    QVESD_INSTALL_PRODUCT_DOWNLOAD_END = 8,
    QVESD_INSTALL_PRODUCT_INSTALL_START = 9,
    QVESD_INSTALL_PRODUCT_INSTALL_END = 10,
    QVESD_INSTALL_END = 11,
    QVESD_INSTALL_ERROR = 12,
    QVESD_INSTALL_CANCEL_CLICKED = 13,
    QVESD_CHECK_FOR_UPDATE_START = 14,
    QVESD_UPDATE_AVAILABLE = 15,
    QVESD_NO_UPDATE_AVAILABLE = 16,
    QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED = 17,
    DATA_COLLECTION_CONSENT_ACCEPTED = 18,
    DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED = 19,
    kNoEvent = 20,
};

// A workflow state id, and the end of it an event is bound to.
using BootstrapperState = int32_t;
enum BootstrapperStatePos : int32_t { kStateStart = 0, kStateEnd = 1 };
