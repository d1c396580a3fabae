#include "core/ProductCatalogue.h"

#include <vector>

#include "core/SingleProductData.h"
#include "utils/StringUtils.h"
#include "utils/URLUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::StringUtils;
using AMBRELUtils::XMLParser1;

namespace ProductCatalogue {

namespace {

const char* const kProducts = "/channels/channel/products/product";

std::string productQuery(const std::string& code) { return std::string(kProducts) + "[@id=" + xpathLiteral(code) + "]"; }

std::string releaseQuery(const std::string& code, const std::string& version, const std::string& platform,
                         const std::string& base) {
    return std::string(kProducts) + "[(@id=" + xpathLiteral(code) + ") and (@version = " + xpathLiteral(version) +
           ")]/platforms/platform[(@id=" + xpathLiteral(platform) + ")]/languageSet[(@baseVersion=" +
           xpathLiteral(base) + ")]";
}

std::string platformListQuery(const std::string& code, const std::string& version) {
    return std::string(kProducts) + "[@version=" + xpathLiteral(version) + " and @id=" + xpathLiteral(code) +
           "]/platforms/platform";
}

std::string dependencyBuildQuery(const std::string& code, const std::string& version, const std::string& platform) {
    return platformListQuery(code, version) + "[(@id=" + xpathLiteral(platform) + ")]/languageSet";
}

// The attributes of every node the query finds, in document order.
std::vector<std::map<std::string, std::string>> attributesOf(XMLParser1& doc, const std::string& query) {
    std::vector<std::map<std::string, std::string>> found;
    int count = 0;
    void* list = doc.getNodeListForXQuery(query, &count);
    for (int i = 0; list && i < count; ++i) found.push_back(doc.getAttrsMapOfNode(doc.getNodeAtIndexFromNodeList(list, i)));
    return found;
}

std::string attribute(const std::map<std::string, std::string>& attributes, const char* name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
}

// The element children of node with this name, in order.
std::vector<void*> childrenNamed(XMLParser1& doc, void* node, const std::string& name) {
    std::vector<void*> found;
    int count = 0;
    void* list = doc.getChildrenNodeList(node, &count);
    for (int i = 0; list && i < count; ++i) {
        void* child = doc.getNodeAtIndexFromNodeList(list, i);
        std::string tag;
        if (child && doc.getNodeTag(child, tag) && tag == name) found.push_back(child);
    }
    return found;
}

void deleteFirstChild(XMLParser1& doc, void* node, const std::string& name) {
    std::vector<void*> children = childrenNamed(doc, node, name);
    if (!children.empty()) doc.deleteNode(children.front());
}

// buildGuid and productVersion of the last node, both empty without one.
std::pair<std::string, std::string> lastBuild(XMLParser1& doc, const std::string& query) {
    auto nodes = attributesOf(doc, query);
    if (nodes.empty()) return {};
    return {attribute(nodes.back(), "buildGuid"), attribute(nodes.back(), "productVersion")};
}

bool isMacToken(const std::string& platform) {
    return platform == "macuniversal" || platform == "macarm64" || platform == "osx10-64";
}

std::string dependencyPlatform(const std::vector<std::string>& listed, const std::string& productPlatform, bool onArm) {
    if (!isMacToken(productPlatform)) return productPlatform;
    auto has = [&](const char* token) {
        for (const std::string& id : listed)
            if (id == token) return true;
        return false;
    };
    if (has("macuniversal")) return "macuniversal";
    if (onArm && has("macarm64")) return "macarm64";
    if (has("osx10-64")) return "osx10-64";
    if (has("osx10")) return "osx10";
    return productPlatform;
}

// Step 3: the product's own release; returns the chosen platform or "".
std::string applyProduct(XMLParser1& catalogue, SingleProductData& product, XMLParser1& driver,
                         const std::vector<std::string>& candidates) {
    if (product.baseVersion.empty()) return "";
    std::vector<std::pair<std::string, std::string>> pairs;  // platform, version
    for (const auto& element : attributesOf(catalogue, productQuery(product.korrCode))) {
        const std::string version = attribute(element, "version");
        for (const std::string& platform : candidates) {
            int count = 0;
            if (catalogue.getNodeListForXQuery(releaseQuery(product.korrCode, version, platform, product.baseVersion),
                                               &count) &&
                count > 0) {
                pairs.emplace_back(platform, version);
                break;
            }
        }
    }
    if (pairs.empty()) return "";
    auto chosen = pairs.front();
    for (const auto& pair : pairs)
        if (StringUtils::CompareNumericalVersionStrings(pair.second, chosen.second) > 0) chosen = pair;
    const auto build = lastBuild(catalogue, releaseQuery(product.korrCode, chosen.second, chosen.first, product.baseVersion));
    if (!driver.getNodeForXQuery("/DriverInfo/ProductInfo/VerrinVersion")) return chosen.first;
    driver.setValueForXQuery("/DriverInfo/ProductInfo/VerrinVersion", chosen.second);
    product.verrinVersion = chosen.second;
    product.platform = chosen.first;
    if (void* info = driver.getNodeForXQuery("/DriverInfo/ProductInfo")) {
        deleteFirstChild(driver, info, "Platform");
        driver.addChildToNode("Platform", chosen.first, info);
        driver.addChildToNode("BuildGuid", build.first, info);
        driver.addChildToNode("BuildVersion", build.second, info);
    }
    return chosen.first;
}

// Step 4: every dependency, whether or not the product itself was found.
void applyDependencies(XMLParser1& catalogue, XMLParser1& driver, const std::string& productPlatform, bool onArm) {
    int count = 0;
    void* list = driver.getNodeListForXQuery("/DriverInfo/ProductInfo/Dependencies/Dependency", &count);
    std::vector<void*> dependencies;
    for (int i = 0; list && i < count; ++i) dependencies.push_back(driver.getNodeAtIndexFromNodeList(list, i));
    for (void* dependency : dependencies) {
        if (!dependency) continue;
        const std::string code = driver.getMapFromNode(dependency)["KORRCode"];
        std::string version;
        for (const auto& element : attributesOf(catalogue, productQuery(code))) {
            const std::string candidate = attribute(element, "version");
            if (version.empty() || StringUtils::CompareNumericalVersionStrings(candidate, version) > 0) version = candidate;
        }
        std::vector<std::string> listed;
        for (const auto& platform : attributesOf(catalogue, platformListQuery(code, version)))
            listed.push_back(attribute(platform, "id"));
        const std::string platform = dependencyPlatform(listed, productPlatform, onArm);
        driver.addChildToNode("Platform", platform, dependency);
        driver.addChildToNode("VerrinVersion", version, dependency);
        deleteFirstChild(driver, dependency, "BaseVersion");
        int builds = 0;
        if (catalogue.getNodeListForXQuery(dependencyBuildQuery(code, version, platform), &builds) && builds > 0) {
            const auto build = lastBuild(catalogue, dependencyBuildQuery(code, version, platform));
            driver.addChildToNode("BuildGuid", build.first, dependency);
            driver.addChildToNode("BuildVersion", build.second, dependency);
        }
    }
}

}  // namespace

std::string xpathLiteral(const std::string& value) {
    if (value.find('"') == std::string::npos) return "\"" + value + "\"";
    if (value.find('\'') == std::string::npos) return "'" + value + "'";
    // Both kinds: double-quoted pieces with each double quote as its own single-quoted piece.
    std::string out = "concat(";
    std::string piece;
    bool first = true;
    auto add = [&](const std::string& literal) {
        if (!first) out += ",";
        out += literal;
        first = false;
    };
    for (char c : value) {
        if (c != '"') {
            piece += c;
            continue;
        }
        if (!piece.empty()) add("\"" + piece + "\"");
        piece.clear();
        add("'\"'");
    }
    if (!piece.empty()) add("\"" + piece + "\"");
    // concat() needs two arguments.
    if (out.find(',') == std::string::npos) add("\"\"");
    return out + ")";
}

std::string requestUrl(const std::string& serviceUrl, XMLParser1& driver, bool askArm, std::string* logged) {
    std::string url = serviceUrl;
    if (url.find('?') == std::string::npos) url += "?";
    std::string channel;
    if (!driver.getNodeForXQuery("/DriverInfo/ProductInfo/Dependencies/TRVChannel") ||
        !driver.stringValueForXQuery("/DriverInfo/ProductInfo/Dependencies/TRVChannel", channel) || channel.empty()) {
        channel = "rvx";
    }
    // The channel is bundle text: encoded so that it stays one query value.
    std::string encoded;
    if (!AMBRELUtils::URLUtils::encodeURL(channel.c_str(), encoded)) encoded = "rvx";
    url += "&channel=" + encoded + "&channel=zqm&channel=nozq";
    url += "&platform=macuniversal";
    if (askArm) url += "&platform=macarm64";
    url += "&platform=osx10&platform=osx10-64";
    if (logged) *logged = url;
    return url + "&payload=true&productType=Desktop&_type=xml";
}

bool isUsable(const std::string& catalogue) {
    if (catalogue.empty()) return false;
    XMLParser1 doc;
    int count = 0;
    return doc.initWithXMLString(catalogue) && doc.getNodeListForXQuery(kProducts, &count) && count > 0;
}

void applyToDriver(const std::string& catalogueText, SingleProductData& product, XMLParser1& driver, bool onArm) {
    if (!isUsable(catalogueText)) return;
    XMLParser1 catalogue;
    catalogue.initWithXMLString(catalogueText);
    std::vector<std::string> candidates = {"macuniversal"};
    if (onArm) candidates.push_back("macarm64");
    candidates.push_back("osx10-64");
    const std::string platform = applyProduct(catalogue, product, driver, candidates);
    applyDependencies(catalogue, driver, platform, onArm);
}

}  // namespace ProductCatalogue
