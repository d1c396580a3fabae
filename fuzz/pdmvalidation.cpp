// Server documents: the downloaded "validation.xml" of a package asset (a
// segment signature file), read against the asset size the manifest gave.
// Entry point: parseValidationInfoForAsset with the document as the job's
// validation file.
// Input: a decimal asset size, a NUL, then the validation document.

#include <cstdlib>
#include <string>

#include "download/package/AssetDownloadManager.h"
#include "fuzz/support/FuzzSupport.h"

using namespace tarvo::PackageDownloadManager;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 2);
    const std::string asset = "<asset><asset_type>BINARY</asset_type><validation_data>v.xml</validation_data>"
                              "<asset_path>/p.bin</asset_path><sequence_no>1</sequence_no><asset_size>" +
                              fields[0] + "</asset_size></asset>";
    AssetFactory factory;
    AssetBase* parsed = factory.create(asset, "");
    if (!parsed) return 0;
    AssetDownloadManager manager;
    manager.currentAsset.reset(parsed);
    manager.baseURL = "http://127.0.0.1/base";
    manager.assetURL = parsed->getAssetPath();
    manager.validationPath = lffuzz::WriteScratchFile(
        "validation.xml", reinterpret_cast<const uint8_t*>(fields[1].data()), fields[1].size());
    if (parseValidationInfoForAsset(&manager)) {
        LF_FUZZ_CHECK(manager.validator && manager.validator->getFileSize() == parsed->getAssetSize());
        LF_FUZZ_CHECK(manager.assetURL == "http://127.0.0.1/base/p.bin");
    }
    return 0;
}
