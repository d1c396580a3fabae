#include "core/StartupConfiguration.h"

#include <cstdlib>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/zebLocaleUtilities.h"
#include "utils/CryptUtils.h"
#include "utils/FileUtils.h"
#include "utils/LocalizationUtils.h"
#include "utils/XMLParser1.h"

namespace {

const char* kClass = "ApplicationContext";

StartupConfiguration::OSLocaleSource osLocaleSource = nullptr;

// "0x…" hexadecimal, a leading "0" octal, else decimal; not a number gives 0.
uint64_t recordedSize(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

}  // namespace

StartupConfiguration::StartupConfiguration(ApplicationMode mode, AMBRELUtils::CommandLineParser& parser,
                                           ConfigXml& config, ESDMetaData* metadata,
                                           const std::string& embeddedPackageData)
    : mode_(mode), parser_(parser), config_(config), metadata_(metadata), embeddedPackageData_(embeddedPackageData) {}

void StartupConfiguration::setOSLocaleSourceForTesting(OSLocaleSource source) { osLocaleSource = source; }

void StartupConfiguration::parseOrvelConfigXml() {
    using AMBRELUtils::FileUtils;
    std::string folder;
    if (!FileUtils::GetDirectoryPath(37, folder)) return;
    std::string xmlPath = folder, sigPath = folder;
    FileUtils::AppendPath(xmlPath, "J5Config.xml");
    FileUtils::AppendPath(sigPath, "J5Config.sig");
    if (!FileUtils::PathExists(xmlPath) || !FileUtils::PathExists(sigPath)) return;

    AMBRELUtils::CryptUtils::CryptData check;
    {
        AMBRELUtils::XMLParser1 signature;
        if (!signature.initWithXMLPath(sigPath)) {
            LF_APPLOG(40, kClass, "Could not initialize J5Config sig file as XML data");
            return;
        }
        std::string size;
        signature.stringValueForXQuery("/Signature/FileSize", size);
        signature.stringValueForXQuery("/Signature/CheckSum", check.signature);
        check.size = recordedSize(size);
    }
    check.type = AMBRELUtils::CryptUtils::kMD5FileSamples;
    check.filePath = xmlPath;
    DeploymentSettings::j5ConfigKey(check.key);
    const int status = AMBRELUtils::CryptUtils::CheckSignature(check);
    if (status != AMBRELUtils::CryptUtils::kSignatureValid) {
        LF_APPLOG(40, kClass, "J5Config signature validation failed with status %d; the file is ignored.", status);
        return;
    }

    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLPath(xmlPath)) {
        LF_APPLOG(40, kClass, "Could not initialize J5Config xml");
        return;
    }
    int count = 0;
    void* list = document.getNodeListForXQuery("/J5Config/config/namespace[@name='kov.bootstrapper']/property", count);
    if (!list || count <= 0) {
        LF_APPLOG(40, kClass, "No kov property node found in J5Config xml");
        return;
    }
    // In document order, so a later property of the same name wins; any key
    // of the store may be set, "environment" included.
    for (int i = 0; i < count; ++i) {
        void* node = document.getNodeAtIndexFromNodeList(list, i);
        if (!node) continue;
        const auto attributes = document.getAttrsMapOfNode(node);
        const auto name = attributes.find("name");
        std::string value;
        if (!document.getNodeXMLString(node, value)) value.clear();
        config_.setValueForKey(name == attributes.end() ? "" : name->second, value);
    }
}

std::string StartupConfiguration::defaultInstallLanguageOf(const std::vector<std::string>& locales) {
    if (locales.empty()) return "en_US";
    std::vector<const char*> sorted;
    sorted.reserve(locales.size() + 1);
    for (const std::string& locale : locales) sorted.push_back(locale.c_str());
    sorted.push_back(nullptr);
    if (zebLocaleUtilities::utilSortLocalesPerUserPreference(sorted.data()) != 0) return sorted.front();
    for (const std::string& locale : locales)
        if (locale == "en_US") return locale;
    return locales.front();
}
