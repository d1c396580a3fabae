#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ApplicationMode.h"
#include "core/IconData.h"
#include "core/SinglePackageData.h"
#include "core/SingleProductData.h"

class ConfigXml;

namespace AMBRELUtils {
class CommandLineParser;
}

// The product metadata of the run: its products (or its package), the
// locales offered and the flags of the run. Filled once on the main thread
// at start-up, then read and updated field by field; it has no lock.
class ESDMetaData {
public:
    using ProductList = std::vector<SingleProductData*>;

    explicit ESDMetaData(ConfigXml* config);
    ~ESDMetaData();
    ESDMetaData(const ESDMetaData&) = delete;
    ESDMetaData& operator=(const ESDMetaData&) = delete;

    // A new product with this metadata's configuration, appended and made current.
    SingleProductData* getNewSingleProductObject();

    // Product install: one product from the driver XML file. Without
    // Language elements the locales come from populateFromAppData, which may throw.
    bool initWithDriverXML(const std::string& path);
    // Uninstall and update: one product from the command-line options.
    bool initWithCommandLine(AMBRELUtils::CommandLineParser& parser);
    // Suite install: every ProductInfo of the suite description file. False
    // when the file can't be read or a product is malformed; the products
    // created so far stay.
    bool initWithSuiteInfoXML(const std::string& path, bool isKovSuiteInstall);
    // Supported locales from the product's Application.json. Throws
    // std::exception when the running bundle's folder is unknown.
    void populateFromAppData(SingleProductData* product);
    // Package download: the package from its JSON description.
    bool initWithEmbeddedDataJson(const std::string& json);
    void setShouldHideProductLaunchForAllProducts(const std::string& value);

    // Whether the metadata may be used here and in this mode (ESDMetaDataChecks.cpp);
    // throws QVBSException(1) for an Arm-only product on an Intel processor.
    bool checkForSanity(ApplicationMode mode);
    bool checkForArchitectureCompatibility(ApplicationMode mode);
    // The mode's UI configuration file; "" when the mode has none.
    std::string getUIConfigPathForMode(ApplicationMode mode);

    // Products whose isSelected text is exactly "true".
    uint32_t getSelectedProductCount() const;
    uint32_t getCompletedProductCount() const;
    uint32_t getSkippedProductCount() const;
    bool getIsNonZQ() const { return isNonZQ; }
    bool getIsZEBRequired() const { return isZEBRequired; }
    bool getIsZQDRequired() const { return isZQDRequired; }
    // Each selected product's share of overall progress: its install size
    // over the selected products' total, or an equal share when no selected
    // product has a size. Unselected products keep theirs.
    void adjustProgressContributions();
    // KOV modes: brings the current product's "driverXMLData", verrinVersion
    // and platform up to date with the product catalogue, downloaded once per
    // run (kept in trvXml). A failed download changes nothing and is tried
    // again on the next call. Never throws.
    void downloadProductTRVXML();

    ProductList::iterator begin() { return products.begin(); }
    ProductList::iterator end() { return products.end(); }
    ProductList::const_iterator begin() const { return products.begin(); }
    ProductList::const_iterator end() const { return products.end(); }
    const ProductList& getProducts() const { return products; }
    SingleProductData* getCurrentProduct() const { return currentProduct; }
    // The product the install states work on; null when none is left.
    void setCurrentProduct(SingleProductData* product) { currentProduct = product; }
    SinglePackageData* getPackageData() const { return packageData; }

    std::string name;
    // The run's name as shown: the product's display name, the suite name or
    // the package name, by what the run was filled from.
    std::string displayName;
    std::string version;
    IconData icons;
    std::vector<std::string> supportedLocales;
    ConfigXml* config;  // not owned
    std::string minimumSupportedRuntimeVersion;
    std::string trvXml;
    bool isNonZQ = false;
    bool isZEBRequired = true;
    bool isZQDRequired = false;

    // The locales offered when nothing else names them, in order.
    static const std::vector<std::string>& defaultSupportedLocales();

private:
    ProductList products;                         // owned, in creation order
    SingleProductData* currentProduct = nullptr;  // the last created, an element of products
    SinglePackageData* packageData = nullptr;     // owned
};
