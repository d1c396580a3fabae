#include "download/engine/ZEBDFileManager.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "download/engine/dleLogger.h"
#include "download/engine/dleUtilities.h"

namespace {

const char* kHeadersOpen = "<headers>";
const char* kHeadersClose = "</headers>";
const char* kEntryStart = "@START@";
const char* kEntryEnd = "@END@";
const char* kSeparator = "{|}";

}  // namespace

bool ZEBDFileManager::init(const std::string& path) {
    if (initialized_) return true;
    if (!file_.init(path)) {
        DLE_ERROR("Failed to initialize the zebd file");
        return false;
    }
    path_ = path;
    initialized_ = true;
    return true;
}

bool ZEBDFileManager::writeZEBDMetaInfoString() {
    if (!initialized_) {
        DLE_ERROR("writeZEBDMetaInfoString: unintialized. Invalid params");
        return false;
    }
    const std::string text = std::string(kMagic) + "\n";
    return file_.writeSegment(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void ZEBDFileManager::constructHeadersString(const std::map<std::string, std::string>& headers, std::string& text) {
    text = kHeadersOpen;
    for (const auto& entry : headers) text += kEntryStart + entry.first + kSeparator + entry.second + kEntryEnd;
    text += kHeadersClose;
}

bool ZEBDFileManager::writeHeaders(const std::map<std::string, std::string>& headers, uint64_t n) {
    if (!initialized_) {
        DLE_ERROR("writeZEBDMetaInfoString: unintialized.");
        return false;
    }
    std::string text;
    constructHeadersString(headers, text);
    if (text.size() > UINT32_MAX) return false;
    return file_.writeSegment(headersOffset(n), reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<uint32_t>(text.size()));
}

bool ZEBDFileManager::readHeaders(std::map<std::string, std::string>& headers) {
    if (!initialized_) {
        DLE_ERROR("ZEBDFileManager: unintialized. Invalid params");
        return false;
    }
    uint8_t* buffer = nullptr;
    uint64_t length = 0;
    if (!file_.readCompleteFile(&buffer, length, 0)) return false;
    const char* bytes = reinterpret_cast<const char*>(buffer);
    const void* open = std::memchr(bytes, '<', length);
    std::string text;
    if (open) {
        const char* start = static_cast<const char*>(open);
        const size_t rest = length - static_cast<size_t>(start - bytes);
        const void* zero = std::memchr(start, '\0', rest);
        text.assign(start, zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : rest);
    }
    delete[] buffer;
    return populateHeadersDictFromHeadersXml(text, headers);
}

bool ZEBDFileManager::populateHeadersDictFromHeadersXml(const std::string& text,
                                                        std::map<std::string, std::string>& headers) {
    const size_t p = text.find(kHeadersOpen);
    const size_t q = text.find(kHeadersClose);
    if (p == std::string::npos || q == std::string::npos || p > q) {
        DLE_ERROR("header xml is malformed.");
        return false;
    }
    const size_t bodyStart = p + std::strlen(kHeadersOpen);
    // "<headers" may overlap "</headers>" only when the block is malformed.
    if (bodyStart > q) {
        DLE_ERROR("header xml is malformed.");
        return false;
    }
    std::string body = text.substr(bodyStart, q - bodyStart);
    for (;;) {
        const size_t start = body.find(kEntryStart);
        const size_t end = body.find(kEntryEnd);
        if (start == std::string::npos || end == std::string::npos || start > end) return true;
        const size_t entryStart = start + std::strlen(kEntryStart);
        if (entryStart > end) return true;
        const std::string entry = body.substr(entryStart, end - entryStart);
        // An entry without a separator names no header; the others still count.
        if (entry.size() >= 3 && entry.find(kSeparator) != std::string::npos) {
            std::string key, value;
            getKeyValuePairFromString(entry, key, value);
            headers[key] = value;
        }
        body.erase(0, end + std::strlen(kEntryEnd));
    }
}

void ZEBDFileManager::getKeyValuePairFromString(const std::string& entry, std::string& key, std::string& value) {
    if (entry.size() < 3) return;
    const size_t separator = entry.find(kSeparator);
    if (separator == std::string::npos) return;
    key = entry.substr(0, separator);
    value = entry.substr(separator + std::strlen(kSeparator));
}

bool ZEBDFileManager::validateZEBDFile() {
    if (!initialized_) {
        DLE_ERROR("ZEBDFileManager: unintialized. Invalid params");
        return false;
    }
    char magic[kMagicLength + 1] = {};
    uint32_t got = 0;
    if (!file_.readSegment(0, reinterpret_cast<uint8_t*>(magic), kMagicLength, &got) || got < kMagicLength) {
        return false;
    }
    size_t length = 0;
    while (length < kMagicLength && !std::isspace(static_cast<unsigned char>(magic[length]))) ++length;
    return length == std::strlen(kMagic) && std::memcmp(magic, kMagic, length) == 0;
}

bool ZEBDFileManager::updateZEBDSegmentData(uint64_t segmentIndex, uint64_t bytes) {
    if (!initialized_) {
        DLE_ERROR("ZEBDFileManager: unintialized. Invalid params");
        return false;
    }
    const int written = std::snprintf(record_, sizeof record_, "%20" PRIu64 "\n", bytes);
    if (written != static_cast<int>(kRecordLength)) return false;
    return file_.writeSegment(recordOffset(segmentIndex), reinterpret_cast<const uint8_t*>(record_),
                              static_cast<uint32_t>(kRecordLength));
}

uint64_t ZEBDFileManager::parseRecord(const char* record, size_t length) {
    size_t i = 0;
    if (length == 0 || record[0] == '\0') return 0;
    while (i < length && std::isspace(static_cast<unsigned char>(record[i]))) ++i;
    uint64_t value = 0;
    bool digits = false;
    for (; i < length && std::isdigit(static_cast<unsigned char>(record[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(record[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
        digits = true;
    }
    return digits ? value : 0;
}

bool ZEBDFileManager::getBytesDownloadedForSegment(uint64_t segmentIndex, uint64_t& bytes) {
    if (!initialized_) {
        DLE_ERROR("zebd file manager is not initialized. Hence invalid parameters");
        return false;
    }
    if (!file_.readSegment(recordOffset(segmentIndex), reinterpret_cast<uint8_t*>(record_),
                           static_cast<uint32_t>(kRecordLength))) {
        return false;
    }
    record_[kRecordLength] = '\0';
    bytes = parseRecord(record_, kRecordLength);
    return true;
}

bool ZEBDFileManager::deleteZEBDFile() {
    close();
    if (path_.empty()) return true;
    int64_t err = 0;
    return dleUtilities::deleteFile(path_, err);
}

bool ZEBDFileManager::resetZEBDFile() {
    const std::string path = path_;
    close();
    int64_t err = 0;
    if (!path.empty() && !dleUtilities::deleteFile(path, err)) return false;
    if (!dleUtilities::createFile(path, err)) return false;
    return init(path);
}

void ZEBDFileManager::close() {
    if (!initialized_) return;
    file_.closeFile();
    initialized_ = false;
}
