// Server documents: the package manifest (version, assets with their
// addresses, type, size, order, inline validation data and actions).
// Entry points: parseAssetInfoFromManifest of a from-data job (the manifest
// text as a caller hands it), then parseValidationInfoForAsset when the asset
// carries its validation data inline.
// Input: the manifest XML text.

#include <string>

#include "download/package/AssetDownloadManager.h"
#include "fuzz/support/FuzzSupport.h"

using namespace tarvo::PackageDownloadManager;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AssetDownloadManager manager;
    PDMInputStruct input;
    input.workflowType = PackageFromData;
    input.initiatorData = text.empty() ? std::string(" ") : text;
    input.operationURL = lffuzz::ScratchFolder();
    LF_FUZZ_CHECK(manager.initialize(input) == 0);
    manager.operationData = text;
    if (!parseAssetInfoFromManifest(&manager)) return 0;
    LF_FUZZ_CHECK(manager.currentAsset != nullptr);
    LF_FUZZ_CHECK(manager.currentAsset->getAssetSize() > 0);
    if (!manager.currentAsset->isValidationStringAvailable()) return 0;
    manager.assetURL = manager.currentAsset->getAssetPath();
    if (parseValidationInfoForAsset(&manager)) {
        LF_FUZZ_CHECK(manager.validator && manager.validator->getFileSize() == manager.currentAsset->getAssetSize());
    }
    return 0;
}
