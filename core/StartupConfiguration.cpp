#include "core/StartupConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "core/zebLocaleUtilities.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"
#include "utils/CommandLineParser.h"
#include "utils/CryptUtils.h"
#include "utils/FileUtils.h"
#include "utils/LocalizationUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/XMLParser1.h"

namespace {

const char* kClass = "ApplicationContext";

// Only a missing source ends the run here; the readers report their own failures.
std::runtime_error missingSource() { return std::runtime_error("A product description of the bundle is missing."); }

// The locales the HTML interface is localised for, as one text: a locale is
// accepted when it occurs in it.
const char* kUILocales =
    "cs_CZ,da_DK,de_DE,en_US,es_ES,es_MX,fi_FI,fr_CA,fr_FR,it_IT,ja_JP,ko_KR,nb_NO,nl_NL,pl_PL,pt_BR,ru_RU,sv_SE,"
    "tr_TR,zh_CN,zh_TW";

StartupConfiguration::OSLocaleSource osLocaleSource = nullptr;

// "0x…" hexadecimal, a leading "0" octal, else decimal; not a number gives 0.
uint64_t recordedSize(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

}  // namespace

StartupConfiguration::StartupConfiguration(ApplicationMode mode, AMBRELUtils::CommandLineParser& parser,
                                           ConfigXml& config, ESDMetaData* metadata,
                                           const std::string& embeddedPackageData)
    : mode_(mode), parser_(parser), config_(config), metadata_(metadata), embeddedPackageData_(embeddedPackageData) {}

void StartupConfiguration::setOSLocaleSourceForTesting(OSLocaleSource source) { osLocaleSource = source; }

void StartupConfiguration::parseConfiguration() {
    parseProductConfig();
    parseUIConfig();
    parseOrvelConfigXml();
    setAppLocale();
}

void StartupConfiguration::parseConfigurationStep(ApplicationContext& context) {
    StartupConfiguration(context.getMode(), context.parser(), *context.config(), context.metadata(),
                         context.embeddedPackageData())
        .parseConfiguration();
}

void StartupConfiguration::parseProductConfig() {
    using AMBRELUtils::FileUtils;
    if (!metadata_) throw std::runtime_error("The run has no product metadata.");
    ESDMetaData& metadata = *metadata_;

    auto bundleFolder = [] {
        std::string folder;
        if (!getAppSelfDirectory(folder)) {
            LF_APPLOG(50, kClass, "Failed to get current application directory path.");
            throw std::runtime_error("The bundle's folder is unknown.");
        }
        return folder;
    };
    // Names inside and beside the bundle go through the one resolver that
    // the start-up checks use; a name with two spellings is no source. path
    // is the file to read, or what the log names when there is none.
    auto source = [](const std::string& base, const std::string& relative, std::string& path) {
        if (FileUtils::ResolveCaseInsensitive(base, relative, path)) return FileUtils::PathExists(path);
        path = base + "/" + relative;
        return false;
    };
    auto bundleFile = [&](const char* relative, std::string& path) { return source(bundleFolder(), relative, path); };
    auto bundleResources = [&](const char* file, std::string& path) {
        std::string app;
        if (!FileUtils::GetDirectoryPath(19, app)) {
            LF_APPLOG(50, kClass, "Failed to get current application directory path.");
            throw std::runtime_error("The running bundle is unknown.");
        }
        return source(app, std::string("Contents/Resources/") + file, path);
    };
    auto fromCommandLine = [&] {
        if (metadata.initWithCommandLine(parser_)) return;
        LF_APPLOG(50, kClass, "Failed to initialize with command line arguments.");
        throw std::runtime_error("The product options are incomplete.");
    };

    switch (mode_) {
        case kModeProductInstall: {
            LF_APPLOG(30, kClass, "Reading configuration from driver XML for ESD mode installation");
            std::string path;
            if (!bundleFile("products/driver.xml", path)) {
                LF_APPLOG(40, kClass, "Driver XML does not exist at: '%s'", path.c_str());
                throw missingSource();
            }
            metadata.initWithDriverXML(path);
            LF_APPLOG(30, kClass, "Install configuration read from driver xml at path: '%s'", path.c_str());
            break;
        }
        case kModeUninstall: {
            LF_APPLOG(30, kClass, "Reading configuration from command line for ESD mode uninstallation");
            fromCommandLine();
            std::string value;
            parser_.getValueForArgument("deleteUserPreferences", value);
            config_.setValueForKey("deleteUserPreferences", value);
            LF_APPLOG(30, kClass, "Uninstall configuration read from command line.");
            break;
        }
        case kModeUpdate: {
            LF_APPLOG(30, kClass, "Reading configuration from command line for ESD update mode");
            fromCommandLine();
            std::string value;
            if (parser_.getValueForArgument("skipUpdateInfo", value)) config_.setValueForKey("skipUpdateInfo", value);
            LF_APPLOG(30, kClass, "Update configuration read from command line.");
            break;
        }
        case kModeSuiteInstall: {
            LF_APPLOG(30, kClass, "Reading configuration from driver XML for ESD mode installation");
            std::string path;
            if (!bundleFile("products/SuiteInfo.xml", path)) {
                LF_APPLOG(40, kClass, "Suite XML does not exist at: '%s'", path.c_str());
                throw missingSource();
            }
            metadata.initWithSuiteInfoXML(path, false);
            LF_APPLOG(30, kClass, "Install configuration read from suite xml at path: '%s'", path.c_str());
            break;
        }
        case kModeKOVProductInstall: {
            std::string path;
            if (!bundleResources("Driver.xml", path)) {
                LF_APPLOG(40, kClass, "KOV Driver XML does not exist at: '%s'", path.c_str());
                throw missingSource();
            }
            metadata.initWithDriverXML(path);
            LF_APPLOG(30, kClass, "KOV Install configuration read from driver xml at path: '%s'", path.c_str());
            break;
        }
        case kModeNimboPackageDownload:
            metadata.initWithEmbeddedDataJson(embeddedPackageData_);
            LF_APPLOG(30, kClass, "NIMBO package download configuration read from embedded JSON : '%s'",
                      embeddedPackageData_.c_str());
            break;
        case kModeKOVSuiteInstall: {
            std::string path;
            if (!bundleResources("SuiteInfo.xml", path)) {
                LF_APPLOG(40, kClass, "KOV suite XML does not exist at: '%s'", path.c_str());
                throw missingSource();
            }
            metadata.initWithSuiteInfoXML(path, true);
            LF_APPLOG(30, kClass, "KOV Install configuration read from suite xml at path: '%s'", path.c_str());
            break;
        }
        default:
            break;
    }

    // A QVBSException of the check itself passes through unchanged.
    if (!metadata.checkForSanity(mode_)) {
        LF_APPLOG(50, kClass, "Sanity failed on configuration files.");
        throw std::runtime_error("The product metadata failed its sanity check.");
    }

    // Always written, so a value stored earlier never survives an absent option.
    for (const char* option : {"proxyUserName", "proxyPassword"}) {
        std::string value;
        parser_.getValueForArgument(option, value);
        config_.setValueForKey(option, value);
    }
}

namespace {

const size_t kSharedConfigLimit = 1 << 20;

bool readSharedUIConfig(const std::string& path, std::string& content) {
    const uid_t console = platform::PlatformSettings::get().consoleUid();
    const char* refusal = nullptr;
    auto trusted = [&](const struct stat& st, bool last) {
        if (!last) return true;
        if (!S_ISREG(st.st_mode)) {
            refusal = "it is not a regular file";
        } else if (st.st_uid != 0 && st.st_uid != console) {
            refusal = "it belongs to another user";
        } else if (st.st_mode & 022) {
            refusal = "others may change it";
        }
        return refusal == nullptr;
    };
    std::string error;
    platform::OwnedFd fd(platform::OpenWithoutLinks(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, error, trusted));
    if (fd.get() < 0) {
        LF_APPLOG(40, kClass, "Shared UI configuration '%s' not read: %s.", path.c_str(),
                  refusal ? refusal : "it cannot be opened without following a link");
        return false;
    }
    if (!platform::ReadAll(fd.get(), content, kSharedConfigLimit)) {
        LF_APPLOG(40, kClass, "Failed to load file content at: '%s'", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

void StartupConfiguration::parseUIConfig() {
    if (!metadata_) return;
    const std::string path = metadata_->getUIConfigPathForMode(mode_);
    if (path.empty() || !AMBRELUtils::FileUtils::PathExists(path)) return;
    std::string content;
    if (mode_ == kModeUninstall || mode_ == kModeUpdate) {
        // The shared folder is open to every user's runs: only a file that
        // root or the console user wrote, and nobody else may change, steers
        // the screens.
        if (!readSharedUIConfig(path, content)) return;
    } else if (!AMBRELUtils::FileUtils::LoadContentOfFileAtPath(path, content)) {
        LF_APPLOG(40, kClass, "Failed to load file content at: '%s'", path.c_str());
        return;
    }
    if (!config_.initWithESDConfigXML(content)) {
        LF_APPLOG(40, kClass, "Failed to initialize with config xml at: '%s'", path.c_str());
        return;
    }
    const std::string hide = config_.getValueForKey("hideProductLaunch");
    if (!hide.empty()) metadata_->setShouldHideProductLaunchForAllProducts(hide);
}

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

void StartupConfiguration::setAppLocale() {
    std::string locale = "en_US";
    (osLocaleSource ? osLocaleSource : AMBRELUtils::LocalizationUtils::GetOSLocale)(locale);
    if (std::string(kUILocales).find(locale) == std::string::npos) locale = "en_US";
    config_.setAppLocale(locale);
    if (config_.getProductInstallLanguage().empty()) config_.setProductInstallLanguage(getDefaultInstallLanguage());
}

std::string StartupConfiguration::getDefaultInstallLanguage() const {
    return defaultInstallLanguageOf(metadata_ ? metadata_->supportedLocales : std::vector<std::string>());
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
