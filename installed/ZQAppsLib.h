#pragma once

#include <map>
#include <string>

#include "installed/QVDAXDBTypes.h"

namespace ambrel {
class Logger;
}

namespace ZQAppsLib {

// Whether the suite's desktop application may be uninstalled: no product of
// the cached catalogue and no top-level product of the installed-products
// database still needs it.
bool CanUninstallBrask(void* logger);

// The installed-products library's answer to "is this product installed in
// this language, for these users" (the application core provides it at
// start-up; without one such products count as not installed).
using ProductLanguageCheck = bool (*)(const std::string& code, const std::string& version,
                                      const std::string& platform, const std::string& language, int users);
void SetProductLanguageCheck(ProductLanguageCheck check);

enum ProductPackageType { kNativeApplication = 0, kOlderInstaller = 1, kInstallerPackage = 2 };
enum ProductType { kManualProducts = 1, kAutomaticProducts = 2 };

// Ordered by code, then version; the platform takes no part.
struct ProductID {
    std::string code;
    std::string version;
    std::string platform;
    bool operator<(const ProductID& other) const {
        return code != other.code ? code < other.code : version < other.version;
    }
};

// The sessions and catalogue text of one check.
class ProductInstallationInfo {
public:
    explicit ProductInstallationInfo(ambrel::Logger* logger = nullptr);
    ~ProductInstallationInfo();
    ProductInstallationInfo(const ProductInstallationInfo&) = delete;
    ProductInstallationInfo& operator=(const ProductInstallationInfo&) = delete;

    std::map<ProductID, ProductPackageType> getProductCodes(bool excludeRvxChannel, int productType);
    // 0 not installed or unknown, 2 installed; for type 1 the payload state.
    int isProductInstalled(const ProductID& id, int packageType);
    const std::string& getCachedTRVXml();

    static QVProcessorFamily platformToProcessorFamilyEnum(const std::string& platform);
    static std::string getPlatformForProduct(void* session, const QVProdRefStruct* record);

    void* installedProductsSession() const { return daxSession_; }
    // Meta value read with the text key; false when the read fails.
    bool metaValue(const QVProdRefStruct* record, const char* key, std::string& value, uint32_t* result = nullptr);

private:
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    ambrel::Logger* logger_;
    void* pdbSession_ = nullptr;
    void* daxSession_ = nullptr;
    std::string catalogue_;
};

}  // namespace ZQAppsLib
