#include "core/OrvelApplicationInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "core/AppLog.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

constexpr const char* kComponent = "OrvelApplication";

using AMBRELUtils::XMLParser1;

// The markup of every node the query finds, in document order.
bool childDocuments(XMLParser1& xml, const std::string& query, const char* markupError,
                    std::vector<std::string>& documents) {
    int count = 0;
    void* list = xml.getNodeListForXQuery(query, &count);
    for (int i = 0; list && i < count; ++i) {
        std::string markup;
        if (!xml.getXMLStringOfNode(xml.getNodeAtIndexFromNodeList(list, i), markup)) {
            LF_APPLOG(50, kComponent, "%s", markupError);
            return false;
        }
        documents.push_back(markup);
    }
    return true;
}

bool parseDocument(XMLParser1& xml, const std::string& text) {
    if (xml.initWithXMLString(text)) return true;
    LF_APPLOG(50, kComponent, "Invalid/corrupt application xml");
    return false;
}

}  // namespace

bool OrvelApplicationInfo::parseApplicationInfoXML(const std::string& text) {
    LF_APPLOG(10, kComponent, "Parsing applications xml recieved from server");
    XMLParser1 xml;
    if (!xml.initWithXMLString(text)) {
        LF_APPLOG(50, kComponent, "Invalid/corrupt application info xml recieved from server");
        return false;
    }
    std::string cdn, secureBase;
    void* cdnNode = xml.getNodeForXQuery("/applications/cdn");
    if (cdnNode) xml.getXMLStringOfNode(cdnNode, cdn);
    xml.stringValueForXQuery("/applications/cdn/secure", secureBase);
    int applications = 0;
    void* list = xml.getNodeListForXQuery("/applications/application", &applications);
    if (!list) applications = 0;
    if (applications != 2) {
        LF_APPLOG(50, kComponent, "Invalid number of application nodes in application info xml: %d", applications);
        return false;
    }

    totalAssetSize = 0;
    for (int i = 0; i < applications; ++i) {
        std::string markup;
        if (!xml.getXMLStringOfNode(xml.getNodeAtIndexFromNodeList(list, i), markup)) {
            LF_APPLOG(50, kComponent, "Error in getting XML string of application node");
            return false;
        }
        XMLParser1 application;
        if (!parseDocument(application, markup)) return false;

        std::vector<std::string> packageSets;
        if (!childDocuments(application, "/application/packageSets/packageSet",
                            "Error in getting XML string of packageSet", packageSets))
            return false;
        for (const std::string& setMarkup : packageSets) {
            XMLParser1 packageSet;
            if (!parseDocument(packageSet, setMarkup)) return false;
            std::vector<std::string> packages;
            if (!childDocuments(packageSet, "/packageSet/packages/package", "Error in getting XML string of package",
                                packages))
                return false;
            for (const std::string& packageMarkup : packages) {
                XMLParser1 package;
                if (!parseDocument(package, packageMarkup)) return false;
                std::string size;
                if (!package.stringValueForXQuery("/package/assetSize", size)) {
                    LF_APPLOG(50, kComponent, "package size tag not found in application xml");
                    return false;
                }
                // Sizes come from the server: the sum stops at the 64-bit limits.
                const long long asset = StringUtils::UTF8ToLong(size);
                if (__builtin_add_overflow(totalAssetSize, asset, &totalAssetSize))
                    totalAssetSize = asset > 0 ? INT64_MAX : INT64_MIN;
            }
        }

        std::string name;
        if (!application.stringValueForXQuery("/application/name", name)) {
            LF_APPLOG(50, kComponent, "Application name tag not found in application xml");
            return false;
        }
        if (name == "ZQLBS") {
            application.stringValueForXQuery("/application/packageSets/packageSet/packages/package/version",
                                             packageVersion);
            application.stringValueForXQuery("/application/packageSets/packageSet/packages/package/manifestUrl",
                                             manifestUrl);
            if (!manifestUrl.empty() && manifestUrl[0] == '/') manifestUrl = secureBase + manifestUrl;
        } else if (name == "Lumenfield") {
            if (!cdn.empty()) {
                XMLParser1 cdnDocument;
                void* root = nullptr;
                void* cdnRoot = nullptr;
                if (cdnDocument.initWithXMLString(cdn) && cdnDocument.getRootNode(cdnRoot) &&
                    application.getRootNode(root))
                    application.addChildToNode(cdnRoot, root);
            }
            application.getXMLString(applicationXml);
            application.stringValueForXQuery("/application/version", applicationVersion);
        }
    }

    if (!packageVersion.empty() && !manifestUrl.empty() && !applicationXml.empty()) {
        LF_APPLOG(10, kComponent, "Parsing of applications xml recieved from server successful");
        return true;
    }
    LF_APPLOG(50, kComponent, "ZQLBS or Lumenfield application info not present");
    return false;
}
