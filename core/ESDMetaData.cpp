#include "core/ESDMetaData.h"

#include <exception>
#include <set>

#include "core/AppLog.h"
#include "utils/CiJson.h"
#include "utils/CommandLineParser.h"
#include "utils/FileUtils.h"
#include "utils/JSONUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;
using AMBRELUtils::XMLParser1;

namespace {

const char* const kClass = "ESDProductData";

// A set of locales replaces the list unless it holds "mul" (all languages).
void applyLocaleSet(const std::set<std::string>& locales, std::vector<std::string>& supported) {
    if (locales.count("mul")) return;
    supported.assign(locales.begin(), locales.end());
}

}  // namespace

const std::vector<std::string>& ESDMetaData::defaultSupportedLocales() {
    static const std::vector<std::string> locales = {
        "cs_CZ", "da_DK", "de_DE", "en_AE", "en_GB", "en_IL", "en_US", "es_ES", "es_MX", "fi_FI", "fr_CA", "fr_FR",
        "fr_MA", "hu_HU", "it_IT", "ja_JP", "ko_KR", "nb_NO", "nl_NL", "pl_PL", "pt_BR", "ru_RU", "sv_SE", "tr_TR",
        "uk_UA", "zh_CN", "zh_TW", "id_ID", "vi_VN", "ms_MY", "fil_PH", "th_TH", "hi_IN", "el_GR", "ro_RO"};
    return locales;
}

ESDMetaData::ESDMetaData(ConfigXml* config) : supportedLocales(defaultSupportedLocales()), config(config) {}

ESDMetaData::~ESDMetaData() {
    for (SingleProductData* product : products) delete product;
    delete packageData;
}

SingleProductData* ESDMetaData::getNewSingleProductObject() {
    products.push_back(new SingleProductData(config));
    currentProduct = products.back();
    return currentProduct;
}

bool ESDMetaData::initWithDriverXML(const std::string& path) {
    SingleProductData* product = getNewSingleProductObject();
    if (!product->initWithDriverXML(path)) return false;
    product->index = 1;
    name = product->productName;
    displayName = product->displayName;
    version = product->verrinVersion;
    isNonZQ = product->properties.getProperty("isNonZQProduct") == "true";
    isZEBRequired = product->properties.getProperty("isZEBRequired") != "false";
    isZQDRequired = product->properties.getProperty("isZQDRequired") == "true";
    minimumSupportedRuntimeVersion = product->properties.getProperty("minimumSupportedRuntimeVersion");

    XMLParser1 parser;
    int count = 0;
    void* languages = nullptr;
    if (parser.initWithXMLPath(path))
        languages = parser.getNodeListForXQuery("/DriverInfo/ProductInfo/SupportedLanguages/Language", &count);
    if (count == 0) {
        populateFromAppData(product);
        return true;
    }
    std::set<std::string> locales;
    for (int i = 0; i < count; ++i) {
        const std::map<std::string, std::string> attributes =
            parser.getAttrsMapOfNode(parser.getNodeAtIndexFromNodeList(languages, i));
        auto it = attributes.find("locale");
        locales.insert(it == attributes.end() ? std::string() : it->second);
    }
    applyLocaleSet(locales, supportedLocales);
    return true;
}

bool ESDMetaData::initWithCommandLine(AMBRELUtils::CommandLineParser& parser) {
    SingleProductData* product = getNewSingleProductObject();
    std::string nonZQ;
    if (parser.getValueForArgument("isNonZQProduct", nonZQ) && nonZQ == "true") isNonZQ = true;
    if (!product->initWithCommandLine(parser)) return false;
    product->index = 1;
    name = product->productName;
    displayName = product->displayName;
    version = product->verrinVersion;
    return true;
}

bool ESDMetaData::initWithSuiteInfoXML(const std::string& path, bool isKovSuiteInstall) {
    XMLParser1 parser;
    if (!parser.initWithXMLPath(path)) return false;

    parser.stringValueForXQuery("/SuiteInfo/SuiteName", name);
    displayName = name;
    parser.stringValueForXQuery("/SuiteInfo/VerrinVersion", version);
    std::string flag;
    isNonZQ = parser.stringValueForXQuery("/SuiteInfo/IsNonZQSuite", flag) && flag == "true";
    flag.clear();
    isZEBRequired = !(parser.stringValueForXQuery("/SuiteInfo/IsZEBRequired", flag) && flag == "false");
    flag.clear();
    isZQDRequired = parser.stringValueForXQuery("/SuiteInfo/IsZQDRequired", flag) && flag == "true";
    icons.initFromIconXML(parser, parser.getNodeForXQuery("/SuiteInfo/Icons"));
    parser.stringValueForXQuery("/SuiteInfo/MinimumSupportedRuntimeVersion", minimumSupportedRuntimeVersion);

    supportedLocales.clear();
    int count = 0;
    void* locales = parser.getNodeListForXQuery("/SuiteInfo/SupportedLanguages/Locale", &count);
    for (int i = 0; i < count; ++i) {
        std::string locale;
        parser.getNodeXMLString(parser.getNodeAtIndexFromNodeList(locales, i), locale);
        supportedLocales.push_back(locale);
    }

    void* productInfos = parser.getNodeListForXQuery("/SuiteInfo/ProductInfos/ProductInfo", &count);
    for (int i = 0; i < count; ++i) {
        std::string markup;
        parser.getXMLStringOfNode(parser.getNodeAtIndexFromNodeList(productInfos, i), markup);
        SingleProductData* product = getNewSingleProductObject();
        if (!product->initWithSuiteProductXML(markup, isKovSuiteInstall)) return false;
        product->index = i + 1;
    }
    return true;
}

void ESDMetaData::populateFromAppData(SingleProductData* product) {
    std::string path;
    if (!getAppSelfDirectory(path)) {
        LF_APPLOG(50, kClass, "Failed to get current application directory path.");
        throw std::exception();
    }
    std::string relative = "products";
    FileUtils::AppendPath(relative, product->esdDirectory);
    FileUtils::AppendPath(relative, "Application.json");
    // The file that the signature check verified: the one resolver of bundle names.
    std::string file;
    const bool resolved = FileUtils::ResolveCaseInsensitive(path, relative, file);
    FileUtils::AppendPath(path, relative);

    std::string text;
    if (!resolved || !FileUtils::LoadContentOfFileAtPath(file, text)) {
        LF_APPLOG(40, kClass, "Failed to read application json at path %s for supported languages", path.c_str());
        return;
    }
    CiJson::Value root;
    CiJson::Reader reader;
    if (!reader.parse(StringUtils::NativeToUTF8(text), root, true)) return;

    std::set<std::string> locales;
    const CiJson::Value& languages = JSONUtils::getJsonValueFromPath(root, "SupportedLanguages.Language");
    if (languages.isArray()) {
        for (CiJson::Value::ArrayIndex i = 0; i < languages.size(); ++i) {
            std::string locale;
            JSONUtils::jsonGetValue(languages[i], locale, "locale", false);
            locales.insert(locale);
        }
    }
    applyLocaleSet(locales, supportedLocales);
}

bool ESDMetaData::initWithEmbeddedDataJson(const std::string& json) {
    delete packageData;
    packageData = new SinglePackageData(config);
    if (!packageData->initWithPackageJSON(json)) return false;
    name = packageData->packageName;
    displayName = name;
    version = packageData->packageId;
    return true;
}

void ESDMetaData::setShouldHideProductLaunchForAllProducts(const std::string& value) {
    for (SingleProductData* product : products) product->hideProductLaunch = value;
}

uint32_t ESDMetaData::getSelectedProductCount() const {
    uint32_t count = 0;
    for (const SingleProductData* product : products)
        if (product->isSelected == "true") ++count;
    return count;
}

uint32_t ESDMetaData::getCompletedProductCount() const {
    uint32_t count = 0;
    for (const SingleProductData* product : products)
        if (product->isCompleted) ++count;
    return count;
}

uint32_t ESDMetaData::getSkippedProductCount() const {
    uint32_t count = 0;
    for (const SingleProductData* product : products)
        if (product->isSkipped) ++count;
    return count;
}

void ESDMetaData::adjustProgressContributions() {
    if (products.empty()) return;
    long long total = 0;
    for (const SingleProductData* product : products)
        if (product->isSelected == "true") total += StringUtils::UTF8ToLong(product->installSize);
    const float totalSize = static_cast<float>(static_cast<unsigned long long>(total));
    // Without any size the shares would be 0/0: the selected products share equally.
    const uint32_t selected = getSelectedProductCount();
    for (SingleProductData* product : products) {
        if (product->isSelected != "true") continue;
        if (totalSize == 0.0f)
            product->progressContribution = 1.0f / static_cast<float>(selected);
        else
            product->progressContribution =
                static_cast<float>(StringUtils::UTF8ToLong(product->installSize)) / totalSize;
    }
}
