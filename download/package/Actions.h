#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarvo {
namespace PackageDownloadManager {

class AssetBase;

enum ActionType : int32_t {
    ActionTypeNone = 0,
    ActionTypeExtract = 1,
};

// Results of ActionBase::execute and AssetBase::executeActions.
enum ActionResult : int32_t {
    ActionDone = 0,
    ActionInProgress = 1,
    ActionFailedResult = 2,
};

// One step run on a downloaded asset, read from an action element of the manifest.
class ActionBase {
public:
    virtual bool initialize(const std::string& actionXml);
    virtual int execute(AssetBase* asset) = 0;
    virtual int64_t getExitCode() { return exitCode_; }
    virtual uint32_t getSequenceNumber() { return sequenceNumber_; }
    virtual ~ActionBase() = default;

    ActionType getActionType() const { return type_; }
    const std::map<std::string, std::string>& data() const { return data_; }

protected:
    explicit ActionBase(ActionType type) : type_(type) {}

    uint32_t sequenceNumber_ = 0;
    std::map<std::string, std::string> data_;
    int64_t exitCode_ = 0;
    ActionType type_;
};

// Unpacks a zip asset, or copies the contents of a disk image, into the
// asset's target folder.
class ExtractAction : public ActionBase {
public:
    ExtractAction() : ActionBase(ActionTypeExtract) {}
    int execute(AssetBase* asset) override;
};

class ActionFactory {
public:
    virtual ~ActionFactory() = default;
    // The initialised action of the element, or null; the caller owns it.
    virtual ActionBase* create(const std::string& actionXml);
};

// A strictly decimal, non-zero number that fits; false for anything else.
bool ParseNonZeroDecimal(const std::string& text, uint64_t max, uint64_t& value);

}  // namespace PackageDownloadManager
}  // namespace tarvo
