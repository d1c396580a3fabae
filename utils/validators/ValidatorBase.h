#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace ambrel {
class Logger;
}

enum ValidatorType : int32_t {
    kValidatorTypeMD5 = 1,
    kValidatorTypeSHA256 = 2,
};

// Checks a downloaded asset segment by segment against a signature file
// (root "validationInfo": sizes, count and one lower-case hex digest per
// segment), and writes such files for local data. Segment indexes are
// 0-based; the file numbers segments from 1. No lock: createSignatureFile
// and isAssetValid must not run at once on one validator.
class ValidatorBase {
public:
    virtual ~ValidatorBase();

    virtual bool createSignatureFile(const std::string& dataPath, const std::string& signaturePath,
                                     uint32_t segmentSize);
    virtual bool initializeWithSignatureString(const std::string& signature);
    virtual bool initializeWithSignatureFilePath(const std::string& path);
    virtual bool isSegmentValid(const uint8_t* data, uint32_t length, uint32_t index);
    virtual bool isSegmentSizeValid(uint32_t size, uint32_t index);
    virtual bool getSignatureStringOfData(const uint8_t* data, uint32_t length, std::string& text) = 0;
    // Size of the asset the held digests describe; 0 when none is held.
    virtual uint64_t getFileSize();
    virtual uint32_t getSegmentSize();
    virtual uint32_t getSegmentCount();
    virtual bool isAssetValid(const std::string& path);
    virtual bool initialize(const std::string& signature);
    // Writes the raw digest (digestLength() bytes) of the data.
    virtual bool getSignatureOfData(const uint8_t* data, uint32_t length, uint8_t* digest) = 0;
    virtual bool getHashValueInHex(const uint8_t* bytes, uint32_t length, char* out, uint32_t outSize);
    virtual bool outputToXML(const std::string& path);

    ValidatorType type() const { return type_; }
    const std::string& algorithmName() const { return algorithm_; }
    void setLogger(ambrel::Logger* logger) { logger_ = logger; }

protected:
    ValidatorBase(ValidatorType type, const char* algorithm);
    // Digest then hex, into a buffer of hexSize bytes (33 or 65).
    bool digestAsHex(const uint8_t* data, uint32_t length, uint32_t digestSize, std::string& text);

    uint32_t segmentSize_ = 0;
    uint32_t lastSegmentSize_ = 0;
    uint32_t segmentCount_ = 0;
    ValidatorType type_;
    std::map<uint32_t, std::string> digests_;
    std::string algorithm_;
    std::FILE* dataFile_ = nullptr;
    ambrel::Logger* logger_ = nullptr;

private:
    void closeDataFile();
};
