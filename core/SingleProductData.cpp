#include "core/SingleProductData.h"

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "utils/CommandLineParser.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/QVCommonUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;
using AMBRELUtils::XMLParser1;

namespace {

const char* const kClass = "ESDProductData";
const char* const kDriverXMLData = "driverXMLData";

// The serialised first child of the element (entities stay escaped); the
// destination is untouched when the element is missing or empty.
bool readMarkup(XMLParser1& parser, const std::string& query, std::string& out) {
    void* node = parser.getNodeForXQuery(query);
    return node && parser.getNodeXMLString(node, out);
}

// A missing element reads as an empty text.
std::string textOrEmpty(XMLParser1& parser, const std::string& query) {
    std::string text;
    parser.stringValueForXQuery(query, text);
    return text;
}

long long sizeOf(const std::string& text) { return StringUtils::UTF8ToLong(text); }

// A package folder as an absolute path: a relative one lies in the folder
// that holds the running bundle (as the QV products' folders do, through
// their driver XML), never in the working folder. Its real path when it
// exists, else its normal form.
bool absolutePackageFolder(std::string& folder) {
    std::string absolute = folder;
    if (absolute.empty() || absolute[0] != '/') {
        if (!getAppSelfDirectory(absolute)) return false;
        if (!folder.empty()) FileUtils::AppendPath(absolute, folder);
    }
    std::string real;
    if (FileUtils::getAbsoluteFilePath(absolute, real))
        absolute = real;
    else
        FileUtils::ConvertPathToOSPath(absolute);
    folder = absolute;
    return true;
}

}  // namespace

SingleProductData::SingleProductData(ConfigXml* config) : config(config) { properties.setIgnoreCase(true); }

SingleProductData::~SingleProductData() = default;

bool SingleProductData::initWithDriverXML(const std::string& path) {
    XMLParser1 parser;
    if (!parser.initWithXMLPath(path)) return false;

    readMarkup(parser, "/DriverInfo/ProductInfo/KORRCode", korrCode);
    // An EsdDisplayName element wins even when it is empty.
    const char* const nameQuery = parser.getNodeForXQuery("/DriverInfo/ProductInfo/EsdDisplayName")
                                      ? "/DriverInfo/ProductInfo/EsdDisplayName"
                                      : "/DriverInfo/ProductInfo/Name";
    readMarkup(parser, nameQuery, productName);
    parser.stringValueForXQuery(nameQuery, displayName);
    readMarkup(parser, "/DriverInfo/ProductInfo/VerrinVersion", verrinVersion);
    parser.stringValueForXQuery("/DriverInfo/ProductInfo/Platform", platform);
    parser.stringValueForXQuery("/DriverInfo/ProductInfo/EsdDirectory", esdDirectory);
    parser.stringValueForXQuery("/DriverInfo/ProductInfo/BaseVersion", baseVersion);
    properties.setProperty("isNonZQProduct", textOrEmpty(parser, "/DriverInfo/ProductInfo/IsNonZQProduct"));
    properties.setProperty("isZEBRequired", textOrEmpty(parser, "/DriverInfo/ProductInfo/IsZEBRequired"));
    properties.setProperty("isZQDRequired", textOrEmpty(parser, "/DriverInfo/ProductInfo/IsZQDRequired"));
    properties.setProperty("minimumSupportedRuntimeVersion",
                           textOrEmpty(parser, "/DriverInfo/ProductInfo/MinimumSupportedRuntimeVersion"));

    std::string xml;
    parser.getXMLString(xml);
    QVCommonUtils::modifyRelativePathsInDriverXML(path, xml, false);
    properties.setProperty(kDriverXMLData, xml);
    return true;
}

bool SingleProductData::initWithCommandLine(AMBRELUtils::CommandLineParser& parser) {
    parser.getValueForArgument("korrCode", korrCode);
    parser.getValueForArgument("verrinVersion", verrinVersion);
    parser.getValueForArgument("productName", productName);
    if (productName.empty()) productName = korrCode;
    displayName = productName;  // a command line carries text, not markup
    parser.getValueForArgument("productPlatform", platform);
    parser.getValueForArgument("baseVersion", baseVersion);
    LF_APPLOG(30, kClass, "KORR Code = %s, VerrinVersion = %s, ProductName = %s, Platform = %s", korrCode.c_str(),
              verrinVersion.c_str(), productName.c_str(), platform.c_str());

    XMLParser1 driver;
    if (!driver.initWithXMLString("<DriverInfo></DriverInfo>")) {
        LF_APPLOG(60, kClass, "Failed to initialize xml string");
        return false;
    }
    void* root = nullptr;
    if (!driver.getRootNode(root) || !root) {
        LF_APPLOG(60, kClass, "Failed to get root not of xml");
        return false;
    }
    void* productInfo = nullptr;
    driver.addChildToNode("ProductInfo", "", root, productInfo);
    driver.addChildToNode("KorrCode", korrCode, productInfo);
    driver.addChildToNode("Platform", platform, productInfo);
    driver.addChildToNode("VerrinVersion", verrinVersion, productInfo);
    std::string xml;
    driver.getXMLString(xml);
    properties.setProperty(kDriverXMLData, xml);
    return true;
}

bool SingleProductData::initWithSuiteProductXML(const std::string& xml, bool isKovSuiteInstall) {
    XMLParser1 parser;
    if (!parser.initWithXMLString(xml)) return false;

    parser.stringValueForXQuery("/ProductInfo/Name", productName);
    displayName = productName;
    parser.stringValueForXQuery("/ProductInfo/IsSelected", isSelected);
    parser.stringValueForXQuery("/ProductInfo/HideProductLaunch", hideProductLaunch);
    icons.initFromIconXML(parser, parser.getNodeForXQuery("/ProductInfo/Icons"));
    if (void* conflicting = parser.getNodeForXQuery("/ProductInfo/ConflictingProcesses"))
        parser.getXMLStringOfNode(conflicting, conflictingProcesses);

    const std::string type = textOrEmpty(parser, "/ProductInfo/InstallerType");
    if (type == "MARL") {
        installerType = kMARL;
        return true;
    }
    if (type == "QV") {
        installerType = kQV;
        return readQVProduct(parser, isKovSuiteInstall);
    }
    if (type == "ThirdParty") return readThirdPartyProduct(parser);
    LF_APPLOG(50, kClass, "Unknown installer type \"%s\" of product %s", type.c_str(), productName.c_str());
    return false;
}

bool SingleProductData::readQVProduct(XMLParser1& parser, bool isKovSuiteInstall) {
    const std::string p = "/ProductInfo/InstallData/QVData";
    parser.stringValueForXQuery(p + "/KORRCode", korrCode);
    parser.stringValueForXQuery(p + "/VerrinVersion", verrinVersion);
    parser.stringValueForXQuery(p + "/Platform", platform);
    parser.stringValueForXQuery(p + "/EsdDirectory", esdDirectory);
    parser.stringValueForXQuery(p + "/InstallSize", installSize);
    parser.stringValueForXQuery(p + "/BaseVersion", baseVersion);

    // The product's own size and its dependencies', read before the
    // dependencies move into the driver document.
    long long total = sizeOf(installSize);
    std::vector<std::string> dependencySizes;
    parser.stringValueListForXQuery(p + "/Dependencies/Dependency/InstallSize", dependencySizes, nullptr);
    for (const std::string& size : dependencySizes) total += sizeOf(size);
    installSize = std::to_string(total);

    XMLParser1 driver;
    void* root = nullptr;
    void* productInfo = nullptr;
    if (!driver.initWithXMLString("<DriverInfo></DriverInfo>") || !driver.getRootNode(root) ||
        !driver.addChildToNode("ProductInfo", "", root, productInfo)) {
        LF_APPLOG(60, kClass, "Failed to initialize xml string");
        return false;
    }
    driver.addChildToNode("KORRCode", korrCode, productInfo);
    driver.addChildToNode("VerrinVersion", verrinVersion, productInfo);
    driver.addChildToNode("Platform", platform, productInfo);
    driver.addChildToNode("EsdDirectory", esdDirectory, productInfo);
    driver.addChildToNode("BaseVersion", baseVersion, productInfo);
    if (void* dependencies = parser.getNodeForXQuery(p + "/Dependencies"))
        driver.addChildToNode(dependencies, productInfo);

    std::string xml;
    driver.getXMLString(xml);
    if (!isKovSuiteInstall) {
        // The suite's package paths are relative to the folder that holds the bundle.
        std::string driverPath;
        if (!getAppSelfDirectory(driverPath) || !FileUtils::AppendPath(driverPath, "driver.xml")) {
            LF_APPLOG(50, kClass, "Failed to get current application directory path.");
            return false;
        }
        QVCommonUtils::modifyRelativePathsInDriverXML(driverPath, xml, false);
        removeBaseVersionInDriverXML(xml);
    }
    properties.setProperty(kDriverXMLData, xml);
    return true;
}

bool SingleProductData::readThirdPartyProduct(XMLParser1& parser) {
    const std::string t = "/ProductInfo/InstallData/ThirdPartyData";
    installerType = kThirdParty;
    const std::string environment = config ? config->getEnvironment() : std::string();
    parser.stringValueForXQuery(t + "/VerrinVersion", verrinVersion);
    parser.stringValueForXQuery(t + "/Platform", platform);
    parser.stringValueForXQuery(t + "/EsdDirectory", esdDirectory);
    parser.stringValueForXQuery(t + "/InstallSize", installSize);
    if (environment == "PROD" || environment == "PRODUCTION")
        parser.stringValueForXQuery(t + "/MoreInfoUrl/Prod/Language", moreInfoUrl);
    else if (environment == "STG" || environment == "STAGE")
        parser.stringValueForXQuery(t + "/MoreInfoUrl/Stage/Language", moreInfoUrl);

    korrCode = productName;
    StringUtils::Replace(korrCode, " ", "");
    StringUtils::Replace(korrCode, "-", "");
    properties.setProperty("DefaultInstallDir", textOrEmpty(parser, t + "/DefaultInstallDir"));

    std::string markup;
    if (void* install = parser.getNodeForXQuery(t + "/InstallCommand")) {
        if (parser.getXMLStringOfNode(install, markup)) installCommand.initFromCommandItemXML(markup);
        if (!absolutePackageFolder(esdDirectory)) {
            LF_APPLOG(50, kClass, "Failed to get current application directory path.");
            return false;
        }
        // A command without a program stays without one rather than naming the package folder.
        if (!installCommand.path.empty()) {
            std::string program = esdDirectory;
            if (FileUtils::AppendPath(program, installCommand.path)) installCommand.path = program;
        }
    }
    if (void* launch = parser.getNodeForXQuery(t + "/LaunchCommand")) {
        markup.clear();
        if (parser.getXMLStringOfNode(launch, markup)) launchCommand.initFromCommandItemXML(markup);
    }
    return true;
}

void SingleProductData::removeBaseVersionInDriverXML(std::string& xml) {
    XMLParser1 parser;
    if (!parser.initWithXMLString(xml)) return;
    int count = 0;
    void* dependencies = parser.getNodeListForXQuery("/DriverInfo/ProductInfo/Dependencies/Dependency", &count);
    for (int i = 0; i < count; ++i) {
        void* dependency = parser.getNodeAtIndexFromNodeList(dependencies, i);
        int childCount = 0;
        void* children = parser.getChildrenNodeList(dependency, &childCount);
        for (int c = 0; c < childCount; ++c) {
            void* child = parser.getNodeAtIndexFromNodeList(children, c);
            std::string tag;
            if (child && parser.getNodeTag(child, tag) && tag == "BaseVersion") parser.deleteNode(child);
        }
    }
    parser.getXMLString(xml);
}
