/*
 * Cuts an asset into fixed-size segments and records or compares a hex digest for each. The state
 * comes from initialize, which parses a signature document into the sizes, the count and digests_,
 * or from createSignatureFile, which fills sizes and digests from a local file and passes them to
 * outputToXML. The checks read that state, so they need it loaded first. Derived classes supply
 * the hash, and digestAsHex turns its raw bytes into text. createSignatureFile and isAssetValid
 * share dataFile_ and close it before they return from reading.
 */
#include "utils/validators/ValidatorBase.h"

#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"
#include "utils/validators/ValidatorLog.h"

namespace {

constexpr const char* kComponent = "Validator";

// Decimal value of a size field; anything that is not a number from 0 to
// 2^32 - 1 counts as 0 (invalid), so a negative text never becomes a huge size.
uint32_t sizeValue(const std::string& text) {
    long long value = StringUtils::UTF8ToLong(text);
    // The range is tested in 64 bits before narrowing: 4294967297 would otherwise be cut down to 1
    // and pass as a valid size.
    return value < 0 || value > static_cast<long long>(UINT32_MAX) ? 0 : static_cast<uint32_t>(value);
}

std::string decimal(long long value) {
    std::string text;
    StringUtils::LongToNativeString(value, text);
    return text;
}

}  // namespace

ValidatorBase::ValidatorBase(ValidatorType type, const char* algorithm) : type_(type), algorithm_(algorithm) {}

ValidatorBase::~ValidatorBase() { closeDataFile(); }

void ValidatorBase::closeDataFile() {
    if (dataFile_) std::fclose(dataFile_);
    // The null marks the file as closed, so a second call or the destructor does not close it
    // again.
    dataFile_ = nullptr;
}

// Calls the derived class for the raw digest, then getHashValueInHex. A 16-byte digest needs 33
// characters with the ending NUL. On failure text keeps its old value.
bool ValidatorBase::digestAsHex(const uint8_t* data, uint32_t length, uint32_t digestSize, std::string& text) {
    uint8_t digest[64];
    char hex[2 * sizeof digest + 1];
    // getSignatureOfData is not told the size of its buffer, so this bound has to be checked
    // before the call.
    if (digestSize > sizeof digest) return false;
    if (!getSignatureOfData(data, length, digest)) return false;
    if (!getHashValueInHex(digest, digestSize, hex, 2 * digestSize + 1)) return false;
    text = hex;
    return true;
}

// Reads the data in blocks of segmentSize and stores their digests under 0, 1, 2 and so on. A
// 10-byte file with segmentSize 4 gives blocks of 4, 4 and 2 bytes, so lastSegmentSize_ ends as 2.
bool ValidatorBase::createSignatureFile(const std::string& dataPath, const std::string& signaturePath,
                                        uint32_t segmentSize) {
    closeDataFile();
    dataFile_ = std::fopen(dataPath.c_str(), "rb");
    if (!dataFile_) {
        AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "createSignatureFile", "Data file could not be opened at path %s",
                                  dataPath.c_str());
        return false;
    }
    if (segmentSize == 0) {
        closeDataFile();
        return false;
    }
    segmentSize_ = segmentSize;
    // segmentSize is the caller's and can be close to 4 GiB; with nothrow a refused allocation
    // becomes a false result instead of an exception.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[segmentSize]);
    if (!buffer) {
        closeDataFile();
        return false;
    }
    bool allDigested = true;
    uint32_t index = 0;
    for (;;) {
        size_t n = std::fread(buffer.get(), 1, segmentSize, dataFile_);
        if (n == 0) break;
        // Overwritten in each round, so the value of the final, possibly shorter, block remains.
        lastSegmentSize_ = static_cast<uint32_t>(n);
        std::string digest;
        // A failed digest spoils the result, but the file is read to the end.
        if (getSignatureStringOfData(buffer.get(), static_cast<uint32_t>(n), digest)) {
            digests_[index] = digest;
        } else {
            allDigested = false;
        }
        ++index;
    }
    // The signature file is not written when a digest failed. outputToXML reads the members set
    // above, so it has to come after the loop.
    bool result = allDigested && outputToXML(signaturePath);
    closeDataFile();
    return result;
}

// Builds the document in memory and writes it out last, so a failed node leaves the target path
// untouched by this method.
bool ValidatorBase::outputToXML(const std::string& path) {
    AMBRELUtils::XMLParser1 document;
    void* root = nullptr;
    void* segments = nullptr;
    if (!document.initWithXMLString("<validationInfo/>") || !document.getRootNode(root)) return false;
    // The chain stops at the first node that cannot be added. The last call also hands back the
    // "segments" node, under which the loop places the digests.
    bool ok = document.addChildToNode("segmentSize", decimal(segmentSize_), root) &&
              document.addChildToNode("version", "1.0", root) &&
              document.addChildToNode("algorithm", algorithm_, root) &&
              document.addChildToNode("segmentCount", decimal(static_cast<long long>(digests_.size())), root) &&
              document.addChildToNode("lastSegmentSize", decimal(lastSegmentSize_), root) &&
              document.addChildToNode("segments", "", root, segments);
    for (auto it = digests_.begin(); ok && it != digests_.end(); ++it) {
        void* segment = nullptr;
        // The map runs in ascending key order, so segments come out sorted. Key 0 is written as
        // segmentNumber 1, which initialize turns back into 0.
        ok = document.addChildToNode("segment", it->second, segments, segment) &&
             document.addAttributeToNode(segment, "segmentNumber", decimal(static_cast<long long>(it->first) + 1));
    }
    return ok && document.writeXMLToFilePathInUTF8(path, true);
}

bool ValidatorBase::initializeWithSignatureString(const std::string& signature) { return initialize(signature); }

bool ValidatorBase::initializeWithSignatureFilePath(const std::string& path) {
    std::string content;
    if (!AMBRELUtils::FileUtils::LoadContentOfFileAtPath(path, content, logger_)) return false;
    return initialize(content);
}

// Reads sizes first, then the count, then the digests, and stops at the first bad field. Fields
// are assigned as they are read, so after a false result the earlier ones hold values from the
// rejected document.
bool ValidatorBase::initialize(const std::string& signature) {
    auto fail = [this](const std::string& message) {
        AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "initialize", "%s", message.c_str());
        return false;
    };
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(signature)) return fail("Signature file could not be initialized");

    std::string text;
    if (!document.stringValueForXQuery("//validationInfo/segmentSize", text)) return fail("Segment size not specified");
    segmentSize_ = sizeValue(text);
    if (segmentSize_ == 0) return fail("Invalid segment size (" + text + ") specified");

    if (!document.stringValueForXQuery("//validationInfo/lastSegmentSize", text)) {
        return fail("Last segment size not specified");
    }
    lastSegmentSize_ = sizeValue(text);
    if (lastSegmentSize_ == 0) return fail("Invalid Last segment size (" + text + ") specified");
    // Equal sizes are accepted: an 8-byte asset in segments of 4 ends with a full segment.
    if (lastSegmentSize_ > segmentSize_) return fail("Last segment size is more than segment size");

    if (!document.stringValueForXQuery("//validationInfo/segmentCount", text)) return fail("Segment count not specified");
    segmentCount_ = sizeValue(text);
    if (segmentCount_ == 0) return fail("Segment count is invalid");

    int count = 0;
    void* list = document.getNodeListForXQuery("//validationInfo/segments/segment", &count);
    // The stated count must equal the number of segment nodes found. The sign is tested before the
    // cast, which would turn a negative count into a large one.
    if (!list || count <= 0 || static_cast<uint32_t>(count) != segmentCount_) {
        return fail("Segment count mismatch in the validation information");
    }
    for (int i = 0; i < count; ++i) {
        void* node = document.getNodeAtIndexFromNodeList(list, i);
        // A node that cannot be used is passed over without failing the load; isSegmentValid later
        // reports its index as not present.
        if (!node) continue;
        std::map<std::string, std::string> attributes = document.getAttrsMapOfNode(node);
        auto number = attributes.find("segmentNumber");
        if (number == attributes.end()) continue;
        uint32_t segmentNumber = sizeValue(number->second);
        // sizeValue gives 0 for an invalid number, and 0 - 1 would wrap to index 4294967295.
        if (segmentNumber == 0) continue;
        std::string digest;
        if (!document.getNodeXMLString(node, digest)) continue;
        // When a segmentNumber is repeated, the later digest replaces the earlier one.
        digests_[segmentNumber - 1] = digest;
    }
    return true;
}

// Hashes the given bytes and compares the text with the digest held for this index. Length is not
// judged here; isSegmentSizeValid does that.
bool ValidatorBase::isSegmentValid(const uint8_t* data, uint32_t length, uint32_t index) {
    auto held = digests_.find(index);
    if (held == digests_.end()) {
        AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "isSegmentValid",
                                  "SegmentID %lu is not present in validationXML MAP structure",
                                  static_cast<unsigned long>(index));
        return false;
    }
    std::string computed;
    if (!getSignatureStringOfData(data, length, computed)) {
        AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "isSegmentValid",
                                  "Failed to calculate the DataSignature of the downloaded data segment (segmentID=%lu)",
                                  static_cast<unsigned long>(index));
        return false;
    }
    // An exact text comparison: getHashValueInHex produces lower-case digits, so a signature with
    // upper-case ones does not match.
    if (computed == held->second) return true;
    AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "isSegmentValid",
                              "Signature MISMATCH of segmentID %lu Download Data Signature = %s and Signature from "
                              "ValidationXML = %s",
                              static_cast<unsigned long>(index), computed.c_str(), held->second.c_str());
    return false;
}

bool ValidatorBase::isSegmentSizeValid(uint32_t size, uint32_t index) {
    // Only the final index may have the shorter size. With a count of 3, segments of 4 and a last
    // one of 2, indexes 0 and 1 expect 4 and index 2 expects 2. The count comes from initialize.
    uint32_t expected = index == getSegmentCount() - 1 ? lastSegmentSize_ : segmentSize_;
    if (size == expected) return true;
    AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "isSegmentSizeValid",
                              "Downloaded Size=%lu of segmentID=%lu does match Validator Size=%lu",
                              static_cast<unsigned long>(size), static_cast<unsigned long>(index),
                              static_cast<unsigned long>(expected));
    return false;
}

uint64_t ValidatorBase::getFileSize() {
    // Without this return, size() - 1 below would wrap around.
    if (digests_.empty()) return 0;
    // Three digests with segments of 4 and a last one of 2 give 2 + 2 * 4 = 10. The 64-bit factor
    // keeps assets above 4 GiB from wrapping.
    return lastSegmentSize_ + (static_cast<uint64_t>(digests_.size()) - 1) * segmentSize_;
}

uint32_t ValidatorBase::getSegmentSize() { return segmentSize_; }

uint32_t ValidatorBase::getSegmentCount() { return segmentCount_; }

// Compares the total size first, so a file of the wrong length is rejected without being opened or
// hashed here. Then it reads blocks of the signature's segment size and passes them to
// isSegmentValid, stopping at the first mismatch.
bool ValidatorBase::isAssetValid(const std::string& path) {
    uint64_t size = 0;
    // Without a digest there is nothing to vouch for the file.
    if (digests_.empty() || !AMBRELUtils::FileUtils::PathExists(path) || segmentSize_ == 0 ||
        !AMBRELUtils::FileUtils::GetFileSize(path, size) || size != getFileSize()) {
        return false;
    }
    closeDataFile();
    dataFile_ = std::fopen(path.c_str(), "rb");
    if (!dataFile_) {
        AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "isAssetValid", "Data file could not be opened at path %s",
                                  path.c_str());
        return false;
    }
    // A single segment is never larger than the file, whatever size the
    // signature states.
    size_t pieceSize = size < segmentSize_ ? static_cast<size_t>(size) : segmentSize_;
    std::vector<uint8_t> piece(pieceSize ? pieceSize : 1);
    bool valid = true;
    for (uint32_t index = 0;; ++index) {
        size_t n = std::fread(piece.data(), 1, pieceSize, dataFile_);
        if (n == 0) break;
        if (!isSegmentValid(piece.data(), static_cast<uint32_t>(n), index)) {
            valid = false;
            break;
        }
    }
    closeDataFile();
    return valid;
}

// Writes two digits per byte, high half first, and a NUL: the bytes 0x0A 0xFF become "0aff" and
// need an outSize of 5.
bool ValidatorBase::getHashValueInHex(const uint8_t* bytes, uint32_t length, char* out, uint32_t outSize) {
    static const char kDigits[] = "0123456789abcdef";
    // Computed in 64 bits, since a length of 0x80000000 doubled in 32 bits would wrap to 0 and
    // slip past the size test.
    if (!out || (!bytes && length) || static_cast<uint64_t>(length) * 2 + 1 > outSize) {
        AMBRELUtils::ValidatorLog(logger_, 50, kComponent, "getHashValueInHex",
                                  "Failed in getHashValueInHex  while calculating buffer requirement");
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    out[2 * length] = '\0';
    return true;
}
