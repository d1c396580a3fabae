#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download/package/Actions.h"

namespace tarvo {
namespace PackageDownloadManager {

enum AssetType : int32_t {
    AssetTypeBinary = 2,
    AssetTypeDMG = 3,
    AssetTypeZIP = 4,
};

// The file a package delivers, read from an asset element of the manifest,
// with the actions to run on it once downloaded and validated.
class AssetBase {
public:
    virtual uint32_t getSequenceNumber() { return sequenceNumber_; }
    virtual std::string getAssetPath() { return assetPath_; }
    virtual std::string getValidationDataPath() { return validationDataPath_; }
    virtual std::string getValidationDataString() { return validationDataString_; }
    virtual bool isValidationStringAvailable() { return validationStringAvailable_; }
    virtual bool initialize(const std::string& assetXml);
    virtual std::string getAssetLocalPath() { return localPath_; }
    virtual void setAssetRequiredPaths(const std::string& localPath, const std::string& targetFolder);
    virtual ~AssetBase();
    // Runs the actions in ascending sequence order; 0 all done, 1 the current
    // one is in progress (the next call continues with it), 2 one failed.
    virtual int executeActions(ActionType& type, int64_t& exitCode);

    uint64_t getAssetSize() const { return assetSize_; }
    void setCdnPath(const std::string& path) { cdnPath_ = path; }
    void clearActionData();
    AssetType getAssetType() const { return type_; }
    const std::string& targetFolder() const { return targetFolder_; }
    size_t actionCount() const { return actions_.size(); }

protected:
    explicit AssetBase(AssetType type) : type_(type) {}

    uint32_t sequenceNumber_ = 0;
    std::map<uint32_t, std::unique_ptr<ActionBase>> actions_;
    std::map<uint32_t, std::unique_ptr<ActionBase>>::iterator nextAction_;
    bool runStarted_ = false;
    bool validationStringAvailable_ = false;
    AssetType type_;
    std::string cdnPath_;
    std::string assetPath_;
    std::string validationDataPath_;
    std::string validationDataString_;
    uint64_t assetSize_ = 0;
    ActionFactory actionFactory_;
    std::string localPath_;
    std::string targetFolder_;
};

class CompressedAssetBase : public AssetBase {
public:
    // 0 done, 1 in progress, 2 failed.
    virtual int extract() = 0;

protected:
    using AssetBase::AssetBase;
};

class ZIPAsset : public CompressedAssetBase {
public:
    ZIPAsset() : CompressedAssetBase(AssetTypeZIP) {}
    int extract() override;
    virtual bool getNextAvailableFolderName(std::string&) { return false; }
};

// A disk image: attached read-only, its contents copied into the target
// folder, detached when the asset goes.
class DMGAsset : public CompressedAssetBase {
public:
    DMGAsset() : CompressedAssetBase(AssetTypeDMG) {}
    ~DMGAsset() override;
    int extract() override;

private:
    bool isMounted_ = false;
    std::string devicePath_;
};

class BinaryAsset : public AssetBase {
public:
    BinaryAsset() : AssetBase(AssetTypeBinary) {}
};

class AssetFactory {
public:
    virtual ~AssetFactory() = default;
    // The initialised asset of the element, or null; the caller owns it.
    virtual AssetBase* create(const std::string& assetXml, const std::string& cdnPath);
};

// Replaces the destination folder with a copy of the source folder (links
// copied as links); up to four attempts. False at once when the destination
// exists and failIfExists is set.
bool UtilCopySourceFolderToDestinationFolder(const std::string& source, const std::string& destination,
                                             bool failIfExists);

}  // namespace PackageDownloadManager
}  // namespace tarvo
