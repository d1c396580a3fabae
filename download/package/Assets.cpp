#include "download/package/Assets.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "download/package/LoggerBridge.h"
#include "download/package/PDMSettings.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"
#include "utils/zip/UnzipHandler.h"

namespace tarvo {
namespace PackageDownloadManager {

using AMBRELUtils::FileUtils;

namespace {

const char* const kModule = "PackageDownloadManager";

bool query(AMBRELUtils::XMLParser1& xml, const char* path, std::string& value) {
    value.clear();
    return xml.stringValueForXQuery(path, value);
}

bool unZipWithRetry(UnzipHandler& handler, const std::string& source, const std::string& destination, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        if (handler.unzip(source.c_str(), destination.c_str(), false, UnzipHandler::kEntryMode)) return true;
    }
    PDMLog(kPDMWarn, "Action", "Error in unZip even after %d attempts. Source Package to unzip was: %s", attempts,
           source.c_str());
    return false;
}

}  // namespace

bool AssetBase::initialize(const std::string& assetXml) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(assetXml)) {
        PDMLog(kPDMError, kModule, "Could not initialize the asset xml.");
        return false;
    }
    std::string text;
    if (query(xml, "//asset/validation_data_string", text)) {
        validationDataString_ = text;
        validationStringAvailable_ = true;
    }
    if (query(xml, "//asset/validation_data_rel_url", text)) {
        validationDataPath_ = cdnPath_ + text;
    } else if (query(xml, "/asset/validation_urls/type2", text)) {
        PDMLog(kPDMInfo, kModule, "Using Type2 validation URL");
        validationDataPath_ = text;
    } else if (query(xml, "/asset/validation_urls/type1", text)) {
        PDMLog(kPDMInfo, kModule, "Using Type1 validation URL");
        validationDataPath_ = text;
    } else if (query(xml, "//asset/validation_data", text)) {
        validationDataPath_ = text;
    } else if (!validationStringAvailable_) {
        PDMLog(kPDMError, kModule, "Neither relative, absolute Validation data url nor validation String not found for asset.");
        return false;
    }

    if (query(xml, "//asset/asset_rel_path", text)) {
        assetPath_ = cdnPath_ + text;
    } else if (query(xml, "//asset/asset_path", text)) {
        assetPath_ = ApplySecureHostRule(text);
    } else {
        PDMLog(kPDMError, kModule, "Neither relative nor absolute Asset path not found for asset.");
        return false;
    }

    uint64_t number = 0;
    if (!query(xml, "//asset/sequence_no", text)) {
        PDMLog(kPDMWarn, kModule, "Sequence number is not found or is invalid");
        return false;
    }
    if (!ParseNonZeroDecimal(text, UINT32_MAX, number)) {
        PDMLog(kPDMWarn, kModule, "Sequence number (%s) is invalid", text.c_str());
        return false;
    }
    sequenceNumber_ = static_cast<uint32_t>(number);
    if (!query(xml, "//asset/asset_size", text)) {
        PDMLog(kPDMWarn, kModule, "Asset size not specified for asset");
        return false;
    }
    if (!ParseNonZeroDecimal(text, UINT64_MAX, assetSize_)) {
        PDMLog(kPDMWarn, kModule, "Specified asset size (%s) is invalid", text.c_str());
        return false;
    }

    int count = 0;
    void* list = xml.getNodeListForXQuery("//asset/actions/action", &count);
    for (int i = 0; list && i < count; ++i) {
        std::string actionXml;
        ActionBase* action = nullptr;
        if (xml.getXMLStringOfNode(xml.getNodeAtIndexFromNodeList(list, i), actionXml)) {
            action = actionFactory_.create(actionXml);
        }
        if (!action) {
            PDMLog(kPDMWarn, kModule, "Actions specified for asset are invalid");
            clearActionData();
            return false;
        }
        actions_[action->getSequenceNumber()].reset(action);
    }
    return true;
}

void AssetBase::setAssetRequiredPaths(const std::string& localPath, const std::string& targetFolder) {
    localPath_ = localPath;
    targetFolder_ = targetFolder;
}

AssetBase::~AssetBase() { clearActionData(); }

void AssetBase::clearActionData() {
    actions_.clear();
    runStarted_ = false;
}

int AssetBase::executeActions(ActionType& type, int64_t& exitCode) {
    if (!runStarted_) {
        nextAction_ = actions_.begin();
        runStarted_ = true;
    }
    for (; nextAction_ != actions_.end(); ++nextAction_) {
        ActionBase& action = *nextAction_->second;
        const int result = action.execute(this);
        type = action.getActionType();
        if (result == ActionInProgress) return ActionInProgress;
        exitCode = action.getExitCode();
        if (result == ActionFailedResult) {
            runStarted_ = false;
            return ActionFailedResult;
        }
    }
    runStarted_ = false;
    return ActionDone;
}

int ZIPAsset::extract() {
    UnzipHandler handler;
    handler.logger = LoggerBridge::GetInstance().getLoggerPtr();
    if (!unZipWithRetry(handler, localPath_, targetFolder_, 3)) {
        PDMLog(kPDMWarn, "Action", "Error in creating the process for extraction.");
        return ActionFailedResult;
    }
    return ActionDone;
}

int DMGAsset::extract() {
    std::string mountPoint;
    std::string guid;
    if (!FileUtils::GetDirectoryPath(18, mountPoint) || !StringUtils::GUIDString(guid) ||
        !FileUtils::AppendPath(mountPoint, guid)) {
        return ActionFailedResult;
    }
    bool mountedNow = false;
    if (!FileUtils::MountDmgAtPath(localPath_, mountPoint, devicePath_, true, mountedNow)) return ActionFailedResult;
    isMounted_ = true;
    return UtilCopySourceFolderToDestinationFolder(mountPoint, targetFolder_, false) ? ActionDone : ActionFailedResult;
}

DMGAsset::~DMGAsset() {
    if (isMounted_) FileUtils::UnmountDmgAtPath(devicePath_);
}

AssetBase* AssetFactory::create(const std::string& assetXml, const std::string& cdnPath) {
    AMBRELUtils::XMLParser1 xml;
    std::string type;
    if (!xml.initWithXMLString(assetXml)) return nullptr;
    query(xml, "//asset/asset_type", type);
    AssetBase* asset = nullptr;
    if (type == "BINARY") {
        asset = new BinaryAsset();
    } else if (type == "ZIP") {
        asset = new ZIPAsset();
    } else if (type == "DMG") {
        asset = new DMGAsset();
    } else {
        PDMLog(kPDMWarn, kModule, "The type %s does not correspond to any asset type", type.c_str());
        return nullptr;
    }
    asset->setCdnPath(cdnPath);
    if (!asset->initialize(assetXml)) {
        PDMLog(kPDMWarn, kModule, "The asset initialization failed");
        delete asset;
        return nullptr;
    }
    return asset;
}

bool UtilCopySourceFolderToDestinationFolder(const std::string& source, const std::string& destination,
                                             bool failIfExists) {
    bool isDirectory = false;
    if (!FileUtils::PathExists(source, isDirectory) || !isDirectory) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        bool existsAsFolder = false;
        if (FileUtils::PathExists(destination, existsAsFolder) && existsAsFolder) {
            if (failIfExists) return false;
            FileUtils::DeleteDirectoryAtPath(destination, true);
        }
        errno = 0;
        if (FileUtils::utilCopySrcFolderToDstFolder(source, destination)) return true;
        PDMLog(kPDMError, "Action", "Failed to copy assests from:%s to:%s with error:%s", source.c_str(),
               destination.c_str(), std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
