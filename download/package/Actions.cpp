/*
 * Turns an action element of the manifest into an object that can be run on a downloaded asset.
 * The factory parses the xml to check the action's name, then hands the same text to the action,
 * which parses it again for its sequence number and its key and value pairs. Running the action
 * leaves the work to the asset and reduces the asset's answer to an ActionResult.
 */
#include "download/package/Actions.h"

#include <cerrno>
#include <cstdlib>

#include "download/package/Assets.h"
#include "download/package/LoggerBridge.h"
#include "utils/XMLParser1.h"

namespace tarvo {
namespace PackageDownloadManager {

namespace {
const char* const kModule = "Action";
}

// Twenty digits are the longest a uint64_t can have; strtoull reports a 20-digit number that is
// still too large through errno, so errno is cleared first. With max 4294967295, "007" gives 7,
// while "0" and "4294967296" are refused and leave value untouched.
bool ParseNonZeroDecimal(const std::string& text, uint64_t max, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text) {
        // strtoull would accept leading blanks and a sign, so these are refused here.
        if (c < '0' || c > '9') return false;
    }
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v == 0 || v > max) return false;
    value = v;
    return true;
}

bool ActionBase::initialize(const std::string& actionXml) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(actionXml)) {
        PDMLog(kPDMWarn, kModule, "Could not initialize the action xml");
        return false;
    }
    std::string text;
    if (!xml.stringValueForXQuery("//action/sequence_no", text)) {
        PDMLog(kPDMWarn, kModule, "Sequence number could not be determined for action");
        return false;
    }
    uint64_t number = 0;
    if (!ParseNonZeroDecimal(text, UINT32_MAX, number)) {
        PDMLog(kPDMWarn, kModule, "Invalid sequence number specified for action");
        return false;
    }
    sequenceNumber_ = static_cast<uint32_t>(number);
    int count = 0;
    void* list = xml.getNodeListForXQuery("//action/action_data/data", &count);
    for (int i = 0; list && i < count; ++i) {
        const auto attributes = xml.getAttrsMapOfNode(xml.getNodeAtIndexFromNodeList(list, i));
        const auto key = attributes.find("key");
        if (key == attributes.end()) continue;
        const auto found = attributes.find("value");
        // A missing value is stored as an empty text, and a repeated key keeps its last value.
        data_[key->second] = found == attributes.end() ? std::string() : found->second;
    }
    return true;
}

int ExtractAction::execute(AssetBase* asset) {
    // The cast gives null for a null asset as well as for one of another type.
    auto* compressed = dynamic_cast<CompressedAssetBase*>(asset);
    if (!compressed) return ActionFailedResult;
    const int result = compressed->extract();
    if (result == ActionFailedResult) return ActionFailedResult;
    return result == ActionInProgress ? ActionInProgress : ActionDone;
}

ActionBase* ActionFactory::create(const std::string& actionXml) {
    AMBRELUtils::XMLParser1 xml;
    std::string name;
    if (!xml.initWithXMLString(actionXml) || !xml.stringValueForXQuery("//action/name", name) || name != "extract") {
        PDMLog(kPDMError, kModule, "The action name %s does not correspond to any action type", name.c_str());
        return nullptr;
    }
    ActionBase* action = new ExtractAction();
    if (!action->initialize(actionXml)) {
        PDMLog(kPDMWarn, kModule, "The action initialization failed");
        // The action has not been handed to the caller yet, so it must be freed here.
        delete action;
        return nullptr;
    }
    return action;
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
