#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "download/engine/DLEFileUtil.h"

// The resume file (".zebd") of a multi-stream download: an 18-byte magic,
// one 21-byte record per segment with the bytes of it already in the data
// file ("%20lu\n" at 18 + 21 × i), and the request headers that identify the
// remote file at 39 + 21 × n. The file may have been left by a crash, a full
// disk or another program: reading it never trusts its contents.
class ZEBDFileManager {
public:
    static constexpr const char* kMagic = "Tarvo_Download_001";
    static constexpr uint64_t kMagicLength = 18;
    static constexpr uint64_t kRecordLength = 21;

    ZEBDFileManager() = default;
    ~ZEBDFileManager() { close(); }
    ZEBDFileManager(const ZEBDFileManager&) = delete;
    ZEBDFileManager& operator=(const ZEBDFileManager&) = delete;

    // Opens an existing file.
    bool init(const std::string& path);
    bool writeZEBDMetaInfoString();
    // n: the whole segments of the download window.
    bool writeHeaders(const std::map<std::string, std::string>& headers, uint64_t n);
    bool readHeaders(std::map<std::string, std::string>& headers);
    bool validateZEBDFile();
    bool updateZEBDSegmentData(uint64_t segmentIndex, uint64_t bytes);
    bool getBytesDownloadedForSegment(uint64_t segmentIndex, uint64_t& bytes);
    // Leaves an empty file at the path: a later resume finds it not valid.
    bool resetZEBDFile();
    bool deleteZEBDFile();
    void close();

    static uint64_t recordOffset(uint64_t segmentIndex) { return kMagicLength + kRecordLength * segmentIndex; }
    static uint64_t headersOffset(uint64_t n) { return kMagicLength + kRecordLength * (n + 1); }

    static void constructHeadersString(const std::map<std::string, std::string>& headers, std::string& text);
    static bool populateHeadersDictFromHeadersXml(const std::string& text, std::map<std::string, std::string>& headers);
    static void getKeyValuePairFromString(const std::string& entry, std::string& key, std::string& value);
    // The number in one record: leading blanks, then digits; anything else
    // (no digits, a sign, a value past 64 bits) reads as 0.
    static uint64_t parseRecord(const char* record, size_t length);

private:
    bool initialized_ = false;
    DLEFileUtil file_;
    std::string path_;
    char record_[31] = {};
};
