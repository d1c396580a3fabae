#include "installed/ZQAppsLib.h"

#include <atomic>
#include <cstdarg>
#include <vector>

#include "installed/NativeInstallState.h"
#include "installed/PayloadDB.h"
#include "installed/PlatformFamily.h"
#include "installed/QVDAXDB.h"
#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace ZQAppsLib {
namespace {

constexpr const char* kComponent = "ZQAppsLib";
constexpr int kAllUsers = 1;

std::atomic<ProductLanguageCheck> g_languageCheck{nullptr};

bool installedInLanguage(const std::string& code, const std::string& version, const std::string& platform) {
    ProductLanguageCheck check = g_languageCheck.load();
    return check && check(code, version, platform, "", kAllUsers);
}

void logTo(ambrel::Logger* logger, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logTo(ambrel::Logger* logger, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AMBRELUtils::LibLogV(logger, level, kComponent, format, args);
    va_end(args);
}

// The catalogue's products query: channel, filter, exclusions, platforms.
std::string productQuery(bool excludeRvxChannel, int productType, const std::vector<std::string>& exclusions,
                         ambrel::Logger* logger) {
    std::string query = "/channels/channel";
    if (excludeRvxChannel) query += "[@name!='rvx']";
    query += "/products/product";
    if (productType == kManualProducts)
        query += "[(not(custom-data/custom-entry[@key='autoInstall']) or "
                 "custom-data/custom-entry[@key='autoInstall'][value!='true']) and "
                 "(not(custom-data/custom-entry[@key='installCondition']))]";
    else if (productType == kAutomaticProducts)
        query += "[custom-data/custom-entry[@key='autoInstall']/value='true' or "
                 "custom-data/custom-entry[@key='installCondition']]";
    std::string tests;
    for (const std::string& id : exclusions) {
        // An id is placed between double quotes in the query; one that holds
        // a quote could rewrite the query, so it is not used.
        if (id.find('"') != std::string::npos) {
            logTo(logger, 40, "Skipping an uninstall exclusion that holds a quote: %s", id.c_str());
            continue;
        }
        tests += (tests.empty() ? "[" : " and ") + std::string("(@id != \"") + id + "\")";
    }
    if (!tests.empty()) query += tests + "]";
    return query + "/platforms/platform";
}

}  // namespace

void SetProductLanguageCheck(ProductLanguageCheck check) { g_languageCheck.store(check); }

ProductInstallationInfo::ProductInstallationInfo(ambrel::Logger* logger) : logger_(logger) {
    const uint32_t pdb = pdbOpenSessionNoCreate(&pdbSession_, 6);
    if (pdb != 0) {
        pdbSession_ = nullptr;
        log(50, pdb == kPDBNotFound ? "Product_PDB_NOT_FOUND" : "Product_OPEN_PDB_FAILED");
    }
    const uint32_t dax = daxDbCreateSession(&daxSession_, kDBOpenReadOnly);
    if (dax != 0) {
        daxSession_ = nullptr;
        log(50, "daxDbCreateSession returned error = %d", dax);
    }
}

ProductInstallationInfo::~ProductInstallationInfo() {
    if (pdbSession_ && pdbCloseSession(pdbSession_) != 0) log(50, "Failed to close the pdb session.");
    if (daxSession_ && daxDbCloseSession(daxSession_) != 0) log(50, "Failed to close the daxdb session.");
    pdbSession_ = daxSession_ = nullptr;
}

void ProductInstallationInfo::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AMBRELUtils::LibLogV(logger_, level, kComponent, format, args);
    va_end(args);
}

const std::string& ProductInstallationInfo::getCachedTRVXml() {
    if (!catalogue_.empty()) return catalogue_;
    try {
        std::string path;
        AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kSharedTarvoAmbrel, path);
        AMBRELUtils::FileUtils::AppendPath(path, "trv");
        if (!AMBRELUtils::FileUtils::PathExists(path)) {
            log(50, "cached trvXml doest not exists");
            return catalogue_;
        }
        std::string text;
        if (!AMBRELUtils::FileUtils::LoadContentOfFileAtPath(path, text)) {
            log(50, "unable to read trv xml from the shared location");
            return catalogue_;
        }
        catalogue_ = text;
    } catch (const std::exception& e) {
        log(50, "%s", e.what());
    }
    return catalogue_;
}

std::map<ProductID, ProductPackageType> ProductInstallationInfo::getProductCodes(bool excludeRvxChannel,
                                                                                 int productType) {
    std::map<ProductID, ProductPackageType> products;
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(getCachedTRVXml())) {
        log(50, "failed to initialize xmlparser using the trv xml");
        return products;
    }
    std::vector<std::string> exclusions;
    int excluded = 0;
    xml.stringValueListForXQuery("/channels/channel/custom-data/custom-entry[@key=\"UninstallExclusion\"]/value",
                                 exclusions, &excluded);
    int count = 0;
    void* platforms = xml.getNodeListForXQuery(productQuery(excludeRvxChannel, productType, exclusions, logger_), &count);
    for (int i = 0; platforms && i < count; ++i) {
        void* platformNode = xml.getNodeAtIndexFromNodeList(platforms, i);
        const std::string platform = xml.getAttrsMapOfNode(platformNode)["id"];
        int children = 0;
        void* list = xml.getChildrenNodeList(platformNode, &children);
        for (int c = 0; list && c < children; ++c) {
            std::map<std::string, std::string> attrs = xml.getAttrsMapOfNode(xml.getNodeAtIndexFromNodeList(list, c));
            const std::string code = attrs["productCode"];
            if (code.empty()) continue;
            if (code != "tarvoCode_NonMarl") {
                products[ProductID{code, "", ""}] = kOlderInstaller;
            } else if (attrs["packageType"] == "qvPackage") {
                const std::string packageCode = attrs["packageCode"];
                if (packageCode.size() < 2) continue;
                const std::vector<std::string> parts =
                    StringUtils::SplitStrings(packageCode.substr(1, packageCode.size() - 2), "-");
                if (parts.size() < 3) continue;
                products[ProductID{parts[0], parts[1], parts.size() == 4 ? parts[2] : platform}] = kInstallerPackage;
            } else {
                products[ProductID{attrs["bundleID"], attrs["bundleVersion"], ""}] = kNativeApplication;
            }
        }
    }
    return products;
}

QVProcessorFamily ProductInstallationInfo::platformToProcessorFamilyEnum(const std::string& platform) {
    return platform == "32" ? kQV32Bit : DAXWrapper::PlatformToProcessorFamily(platform);
}

std::string ProductInstallationInfo::getPlatformForProduct(void* session, const QVProdRefStruct* record) {
    char* value = nullptr;
    if (daxDbGetProductMetaInfo(session, record->productCode, record->productVersion, record->processorFamily,
                                kMetaPlatform, &value) == 0 &&
        value && *value)
        return StringUtils::UTF8ToNative(std::string(value));
    switch (record->processorFamily) {
    case kQV32Bit: return "osx10";
    case kQVArm64Bit: return "macarm64";
    default: return "osx10-64";
    }
}

bool ProductInstallationInfo::metaValue(const QVProdRefStruct* record, const char* key, std::string& value,
                                        uint32_t* result) {
    char* text = nullptr;
    const uint32_t r = daxDbGetProductMetaInfoC(daxSession_, record->productCode, record->productVersion,
                                                record->processorFamily, key, &text);
    if (result) *result = r;
    value = r == 0 && text ? StringUtils::UTF8ToNative(std::string(text)) : std::string();
    return r == 0 && text;
}

int ProductInstallationInfo::isProductInstalled(const ProductID& id, int packageType) {
    switch (packageType) {
    case kNativeApplication: {
        NativeProductInfo info{};
        info.bundleIdentifier = id.code.c_str();
        info.bundleVersion = id.version.c_str();
        if (nrGetNative_InstallState(&info) != 0 || !info.installed) return 0;
        log(20, "Inside isProductInstalled | NONMARL product is installed on machine. bundleID %s | bundle Version %s",
            id.code.c_str(), id.version.c_str());
        return 2;
    }
    case kOlderInstaller: {
        if (!pdbSession_) return 0;
        int state = 0;
        return pdbGetInstallState(pdbSession_, id.code.c_str(), &state) == 0 ? state : 0;
    }
    case kInstallerPackage: {
        if (!daxSession_) return 0;
        const std::string code = StringUtils::NativeToUTF8(id.code);
        const std::string version = StringUtils::NativeToUTF8(id.version);
        QVProdRefStruct record{const_cast<char*>(code.c_str()), const_cast<char*>(version.c_str()),
                               platformToProcessorFamilyEnum(id.platform), nullptr};
        QVInstallStatus status = kQVInstallStatusUnknown;
        const uint32_t result =
            daxDbGetProductInstallStatus(daxSession_, code.c_str(), version.c_str(), record.processorFamily, &status);
        if (result == kDAXDBNotFound) return 0;
        if (result != 0) {
            log(50, "daxDbGetProductInstallStatus returned error = %d", result);
            return 0;
        }
        if (status != 1 && status != 2) return 0;
        std::string uwp;
        uint32_t metaResult = 0;
        metaValue(&record, "isUWPProduct", uwp, &metaResult);
        if (uwp == "true") {
            if (!installedInLanguage(id.code, id.version, id.platform)) return 0;
            log(20, "Inside isProductInstalled | UWP product is installed on machine. Korr Code %s | Prod Version %s | "
                    "Platform %s",
                id.code.c_str(), id.version.c_str(), id.platform.c_str());
            return 2;
        }
        log(20,
            "Inside isProductInstalled | Returning Status as installed for product with Korr Code: %s | Prod Version: "
            "%s | Platform: %s. Error occurred %d or Value of isUWPProductStr: %s",
            id.code.c_str(), id.version.c_str(), id.platform.c_str(), metaResult, uwp.c_str());
        return 2;
    }
    default: return 0;
    }
}

bool CanUninstallBrask(void* logger) {
    auto* log = static_cast<ambrel::Logger*>(logger);
    logTo(log, 20, "Inside CanUninstallBrask");
    ProductInstallationInfo info(log);
    for (const auto& product : info.getProductCodes(false, kManualProducts)) {
        const int installed = info.isProductInstalled(product.first, product.second);
        if (installed == 1 || installed == 2) return false;
    }
    logTo(log, 20, "Inside CanUninstallBrask |No TRV products installed.");
    void* session = info.installedProductsSession();
    if (!session) {
        // Without a database nothing is recorded as installed; a database
        // that exists but cannot be read must not count as empty.
        std::string path;
        AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kLocalAppSupport2, path);
        AMBRELUtils::FileUtils::AppendPath(path, "Tarvo/tally/qvdax.db");
        if (AMBRELUtils::FileUtils::PathExists(path)) {
            logTo(log, 50, "Inside CanUninstallBrask | The installed-products database exists but cannot be read.");
            return false;
        }
        return true;
    }
    QVProdRefStruct** list = nullptr;
    int* count = nullptr;
    const uint32_t listed = daxDbGetAllTopLevelProducts(session, &list, &count);
    if (listed != 0 && listed != kDAXDBNotFound) {
        // A list that cannot be read must not read as "nothing installed".
        logTo(log, 50, "Inside CanUninstallBrask | daxDbGetAllTopLevelProducts returned error = %d", listed);
        return false;
    }
    const int n = list && count ? *count : 0;
    logTo(log, 20, "Inside CanUninstallBrask | No. of Product(s) found:: %d", n);
    for (int i = 0; i < n; ++i) {
        const QVProdRefStruct* record = list[i];
        if (!record) continue;
        std::string value;
        if (info.metaValue(record, "isNonZQProduct", value) && value == "true") continue;
        const std::string code = StringUtils::UTF8ToNative(std::string(record->productCode));
        const std::string version = StringUtils::UTF8ToNative(std::string(record->productVersion));
        uint32_t uwpResult = 0;
        std::string uwp;
        info.metaValue(record, "isUWPProduct", uwp, &uwpResult);
        if (uwp == "true") {
            const std::string platform = ProductInstallationInfo::getPlatformForProduct(session, record);
            if (!installedInLanguage(code, version, platform)) continue;
            logTo(log, 20,
                  "Inside CanUninstallBrask | UWP product is installed on machine. Korr Code %s | Prod Version %s | "
                  "Platform %s",
                  code.c_str(), version.c_str(), platform.c_str());
        }
        if (info.metaValue(record, "autoInstall", value) && value == "true") {
            const std::string platform = ProductInstallationInfo::getPlatformForProduct(session, record);
            logTo(log, 20,
                  "Inside CanUninstallBrask | AutoInstall product is installed on machine. Korr Code %s | Prod Version "
                  "%s | Platform %s",
                  code.c_str(), version.c_str(), platform.c_str());
            continue;
        }
        if (info.metaValue(record, "isSelfReference", value) && value == "true") {
            const std::string platform = ProductInstallationInfo::getPlatformForProduct(session, record);
            logTo(log, 20,
                  "Inside CanUninstallBrask | SelfReference product is installed on machine. Korr Code %s | Prod "
                  "Version %s | Platform %s",
                  code.c_str(), version.c_str(), platform.c_str());
            continue;
        }
        logTo(log, 20,
              "Inside CanUninstallBrask | Cannot proceed with uninstallation. Error occurred %d or Value of "
              "isUWPProductStr: %s ",
              uwpResult, uwp.c_str());
        return false;
    }
    logTo(log, 20, "Inside CanUninstallBrask | Uninstallation can proceed.");
    return true;
}

}  // namespace ZQAppsLib
