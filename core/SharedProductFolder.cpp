#include "core/SharedProductFolder.h"

#include "core/AppLog.h"
#include "core/SingleProductData.h"
#include "utils/FileUtils.h"

namespace {

bool refusedPart(const std::string& part) {
    return part.empty() || part.find('/') != std::string::npos || part.find('\\') != std::string::npos ||
           part.find("..") != std::string::npos || part.find('\0') != std::string::npos;
}

}  // namespace

std::string sharedIconsFolderPath() {
    using AMBRELUtils::FileUtils;
    std::string path;
    if (!FileUtils::GetDirectoryPath(FileUtils::kSharedTarvo, path) || path.empty()) return "";
    FileUtils::AppendPath(path, "Installer");
    FileUtils::AppendPath(path, "Icons");
    return path;
}

std::string sharedProductFolderPath(const SingleProductData* product, const std::string& version, bool withPlatform,
                                    const char* component) {
    if (!product) {
        LF_APPLOG(40, component, "No current product: the shared product folder is unknown.");
        return "";
    }
    struct Part {
        const char* what;
        const std::string& text;
    };
    const Part parts[] = {{"product code", product->korrCode}, {"version", version}, {"platform", product->platform}};
    for (const Part& part : parts) {
        if (!withPlatform && &part.text == &product->platform) continue;
        if (refusedPart(part.text)) {
            LF_APPLOG(40, component, "Refused the %s of the shared product folder.", part.what);
            return "";
        }
    }
    std::string path = sharedIconsFolderPath();
    if (path.empty()) {
        LF_APPLOG(40, component, "Failed to get shared file path.");
        return "";
    }
    std::string name = product->korrCode + "_" + version;
    if (withPlatform) name += "_" + product->platform;
    AMBRELUtils::FileUtils::AppendPath(path, name);
    return path;
}
