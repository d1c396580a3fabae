#include "download/engine/DLEPreference.h"

#include "download/engine/dleLogger.h"
#include "download/engine/dleUtilities.h"

namespace {

const char* kTempSuffix = ".zebdownload";

}  // namespace

DLEPreference::DLEPreference() {
    prefs.threadCount = kDefaultThreadCount;
    prefs.segmentSize = 0x200000;
}

bool DLEPreference::setPreference(const DLEPrefStruct& p) {
    prefs.segmentSize = p.segmentSize;
    if (p.segmentSize < kMinSegmentSize) {
        DLE_INFO("preference segment size (%d) is less than the minimum value and hence setting the minimum value "
                 "(%d) now",
                 static_cast<int>(p.segmentSize), static_cast<int>(kMinSegmentSize));
        prefs.segmentSize = kMinSegmentSize;
    } else if (p.segmentSize > kMaxSegmentSize) {
        DLE_INFO("preference segment size (%d) is more than the maximum value and hence setting the maximum value "
                 "(%d) now",
                 static_cast<int>(p.segmentSize), static_cast<int>(kMaxSegmentSize));
        prefs.segmentSize = kMaxSegmentSize;
    }
    prefs.useNewAdaptiveAlgorithm = p.useNewAdaptiveAlgorithm;
    prefs.useQuintorDownload = p.useQuintorDownload;
    quintorDownload_ = p.useQuintorDownload;
    prefs.skipFinalRename = p.skipFinalRename;
    prefs.skipUrlEscaping = p.skipUrlEscaping;
    prefs.quintorReadSize = p.quintorReadSize;
    if (p.useNewAdaptiveAlgorithm) {
        DLE_INFO("Using New Adaptive Algorithm");
        prefs.threadCount = (p.threadCount >= 1 && p.threadCount <= 50) ? p.threadCount : 40;
    } else if (p.threadCount >= 1 && p.threadCount <= 15) {
        prefs.threadCount = p.threadCount;
    }
    if (!p.proxyUserName.empty()) prefs.proxyUserName = p.proxyUserName;
    if (!p.proxyPassword.empty()) prefs.proxyPassword = p.proxyPassword;
    if (!p.serverUserName.empty()) prefs.serverUserName = p.serverUserName;
    if (!p.serverPassword.empty()) prefs.serverPassword = p.serverPassword;
    prefs.downloadStartAddress = p.downloadStartAddress;
    prefs.bytesToDownload = p.bytesToDownload;
    prefs.singleStreamDownload = p.singleStreamDownload;
    prefs.noRetryOnSpecificHttpErrors = p.noRetryOnSpecificHttpErrors;
    prefs.maxRetryAfterSeconds = p.maxRetryAfterSeconds;
    if (p.replaceCustomHeaders) {
        prefs.customHTTPHeaders = p.customHTTPHeaders;
    } else {
        if (p.customHTTPHeaders.empty()) return true;
        for (const auto& header : p.customHTTPHeaders) prefs.customHTTPHeaders[header.first] = header.second;
    }
    constructCustomHTTPHeaders();
    return true;
}

void DLEPreference::constructCustomHTTPHeaders() {
    headers_.clear();
    for (const auto& header : prefs.customHTTPHeaders) headers_.emplace_back(header.first, header.second);
}

bool DLEPreference::validateAndSetServerPath(const std::string& address) {
    if (address.empty()) {
        DLE_ERROR("ERROR: serverfullpath is empty in input structure of DLE");
        return false;
    }
    const size_t schemeEnd = address.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "" : address.substr(0, schemeEnd);
    const std::string rest = schemeEnd == std::string::npos ? address : address.substr(schemeEnd + 3);
    const size_t slash = rest.find('/');
    std::string hostPart = rest.substr(0, slash);
    path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    std::string portText;
    const size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        portText = hostPart.substr(colon + 1);
        hostPart.erase(colon);
    }
    host = hostPart;
    secure = scheme == "https";
    port = secure ? 443 : 80;
    if (colon != std::string::npos) {
        uint64_t value = 0;
        if (portText.empty() || !dleUtilities::getInt64FromString(portText, portText.size(), value) || value == 0 ||
            value > 65535) {
            DLE_ERROR("ERROR: the port in the server path of DLE is not valid - %s", portText.c_str());
            return false;
        }
        port = static_cast<uint32_t>(value);
    }
    const size_t last = path.find_last_of('/');
    std::string name = last == std::string::npos ? path : path.substr(last + 1);
    // "." and ".." name folders, not a file of the download.
    if (name == "." || name == "..") name.clear();
    targetFileName = name;
    tempFileName = name.empty() ? "" : name + kTempSuffix;
    return true;
}

bool DLEPreference::validateAndSetServerPathForHeadCall(const std::string& address) {
    if (address.empty()) {
        DLE_INFO("INFO: serverfullpathForHeadCall is empty in input structure of DLE");
        return true;
    }
    DLE_INFO("INFO: serverfullpathForHeadCall is set in input structure of DLE");
    const size_t schemeEnd = address.find("://");
    const std::string rest = schemeEnd == std::string::npos ? address : address.substr(schemeEnd + 3);
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) headCallPath = rest.substr(slash + 1);
    return true;
}

bool DLEPreference::init(const DLEInputStruct* input) {
    if (!input) return false;
    setPreference(input->preferences);
    if (!validateAndSetServerPath(input->serverFullPath)) return false;
    validateAndSetServerPathForHeadCall(input->serverFullPathForHeadCall);
    if (input->targetFileName.empty() && targetFileName.empty()) {
        DLE_ERROR("target file name is not specified and no file name is detected in the url passed to GDE - %s",
                  input->serverFullPath.c_str());
        return false;
    }
    serverFullPath = input->serverFullPath;
    serverFullPathForHeadCall = input->serverFullPathForHeadCall;
    targetFolder = input->targetFolder;
    if (!targetFolder.empty()) targetFolder += "/";
    if (!input->targetFileName.empty()) {
        targetFileName = input->targetFileName;
        tempFileName = targetFileName + kTempSuffix;
    }
    resumeEnabled = input->resumeEnabled;
    rampUpThreads = input->rampUpThreads;
    expectedSize = input->expectedSize;
    expectedSizeIsBound = input->expectedSizeIsBound;
    userAgent = input->userAgent.empty() ? "Lumenfield" : input->userAgent;
    referer = input->referer.empty() ? "Tarvo.referer" : input->referer;
    return true;
}
