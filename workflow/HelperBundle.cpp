#include "workflow/HelperBundle.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/QVBSException.h"
#include "platform/CodeSignature.h"
#include "platform/FdIO.h"
#include "platform/VerifiedCopy.h"
#include "utils/CiJson.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/QVCommonUtils.h"
#include "utils/SecureHashUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kClass = "WorkFlowHelper";
// A description or its signature list is small; anything larger is refused.
constexpr size_t kDescriptionLimit = 4 * 1024 * 1024;

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// A relative folder as "a/b": false for "." or ".." components or none.
bool plainRelative(const std::string& text, std::string& out) {
    out.clear();
    if (text.empty() || text[0] == '/') return false;
    for (const std::string& part : components(text)) {
        if (part == "." && out.empty()) continue;  // a leading "./"
        if (part == "." || part == "..") return false;
        out += out.empty() ? part : "/" + part;
    }
    return !out.empty();
}

// The package folder of a description, relative to "products": a suite
// writes "./products/<folder>/", a driver "<folder>".
std::string packageFolder(const std::string& esd, bool suite) {
    std::string relative;
    if (!plainRelative(esd, relative)) return "";
    if (!suite) return relative;
    if (relative.compare(0, 9, "products/") != 0 || relative.size() == 9) return "";
    return relative.substr(9);
}

std::string text(AMBRELUtils::XMLParser1& xml, const std::string& query) {
    std::string value;
    xml.stringValueForXQuery(query, value);
    return value;
}

// Reads the regular file at path (no link on the way) into out, together
// with its mode.
bool readWithoutLinks(const std::string& path, std::string& out, mode_t& mode, std::string& reason) {
    platform::OwnedFd fd(platform::OpenWithoutLinks(path, O_RDONLY | O_NONBLOCK, reason));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (reason.empty()) reason = path + " is not a file";
        return false;
    }
    mode = st.st_mode;
    if (!platform::ReadAll(fd.get(), out, kDescriptionLimit)) {
        reason = "cannot read " + path;
        return false;
    }
    return true;
}

// The bytes in a sealed memory file of their own, with that mode: the
// checks that take a path or a descriptor see exactly these bytes.
int memoryFileOf(const std::string& bytes, mode_t mode) {
    platform::OwnedFd fd(memfd_create("description", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0 || !platform::WriteAll(fd.get(), bytes.data(), bytes.size()) ||
        fchmod(fd.get(), mode & 07777) != 0 ||
        fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return -1;
    return fd.release();
}

// The description below the bundle folder, by its signature in AppInfo.json.
bool readBundleDescription(const std::string& folder, SignedDescription& out, std::string& reason) {
    std::string relative;
    for (const char* name : {"products/SuiteInfo.xml", "products/Driver.xml"}) {
        std::string onDisk;
        if (!FileUtils::ResolveCaseInsensitive(folder, name, onDisk)) {
            reason = std::string("more than one spelling of ") + name;
            return false;
        }
        struct stat st;
        if (lstat(onDisk.c_str(), &st) == 0) {
            relative = onDisk.substr(folder.size() + 1);
            out.suite = name[9] == 'S';
            break;
        }
    }
    if (relative.empty()) {
        reason = "the bundle holds no product description";
        return false;
    }
    std::string list;
    mode_t mode = 0;
    CiJson::Value root;
    if (!readWithoutLinks(folder + "/resources/AppInfo.json", list, mode, reason) ||
        !CiJson::Reader().parse(list, root)) {
        if (reason.empty()) reason = "The AppInfo.json file is missing";
        return false;
    }
    std::string signature;
    const CiJson::Value& members = root["MemberGUIDS"];
    for (CiJson::Value::ArrayIndex i = 0; members.isArray() && i < members.size() && signature.empty(); ++i) {
        std::string member;
        if (plainRelative(members[i]["MemberPath"].asString(), member) &&
            strcasecmp(member.c_str(), relative.c_str()) == 0)
            signature = members[i]["MemberGUID"].asString();
    }
    if (signature.empty()) {
        reason = "Metadata file does not exist at path " + folder + "/" + relative;
        return false;
    }
    if (!readWithoutLinks(folder + "/" + relative, out.text, mode, reason)) return false;
    platform::OwnedFd bytes(memoryFileOf(out.text, mode));
    std::string key;
    QVCommonUtils::getPublicKey(key);
    if (bytes.get() < 0 ||
        !SecureHashUtils(key, false).verifyEncryptedHashOfDescriptor(bytes.get(), signature)) {
        reason = "Verification failed for file " + folder + "/" + relative;
        return false;
    }
    return true;
}

// The description inside the application, by the application's code signature.
bool readApplicationDescription(const std::string& app, SignedDescription& out, std::string& reason) {
    for (const char* name : {"Contents/Resources/SuiteInfo.xml", "Contents/Resources/Driver.xml"}) {
        struct stat st;
        if (lstat((app + "/" + name).c_str(), &st) != 0) continue;
        mode_t mode = 0;
        if (!readWithoutLinks(app + "/" + name, out.text, mode, reason)) return false;
        platform::OwnedFd bytes(memoryFileOf(out.text, mode));
        platform::codesign::SignatureInfo info;
        if (bytes.get() < 0 || !platform::codesign::VerifyPinnedDescriptor(
                                   app, name, bytes.get(), DeploymentSettings::codeSigningPublicKey(), info)) {
            reason = std::string("the code signature of ") + app + " does not seal " + name;
            return false;
        }
        out.suite = name[19] == 'S';
        return true;
    }
    reason = "the application holds no product description";
    return false;
}

}  // namespace

std::string helperBundleFolder(ConfigXml* config) {
    std::string folder = config ? config->getValueForKey("esdSourcePath") : std::string();
    if (folder.empty()) getAppSelfDirectory(folder);
    return plainAbsolutePath(folder);
}

std::string helperAppBundle(ConfigXml* config) {
    std::string app;
    if (!getAppSelfPath(app)) return "";
    const std::string source = config ? config->getValueForKey("esdSourcePath") : std::string();
    if (source.empty()) return app;
    // The box copy's own application is the engine's; the bundle's is beside the source.
    return plainAbsolutePath(source) + app.substr(app.rfind('/'));
}

bool readSignedDescription(ConfigXml* config, bool kov, SignedDescription& out, std::string& reason) {
    out = SignedDescription{};
    out.folder = helperBundleFolder(config);
    out.kov = kov;
    if (out.folder.empty()) {
        reason = "the bundle's folder is unknown";
        return false;
    }
    const bool ok = kov ? readApplicationDescription(helperAppBundle(config), out, reason)
                        : readBundleDescription(out.folder, out, reason);
    if (!ok) {
        LF_APPLOG(50, kClass, "The bundle's product description is not the signed one: %s", reason.c_str());
        out.text.clear();
    }
    return ok;
}

bool findSignedPackage(const SignedDescription& description, const std::string& code, SignedPackage& out) {
    if (code.empty()) return false;
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(description.text)) return false;
    const std::string products =
        description.suite ? "/SuiteInfo/ProductInfos/ProductInfo[InstallerType='QV']/InstallData/QVData"
                          : "/DriverInfo/ProductInfo";
    int count = 0;
    void* list = xml.getNodeListForXQuery(products, count);
    for (int i = 0; list && i < count; ++i) {
        std::string markup;
        AMBRELUtils::XMLParser1 product;
        if (!xml.getXMLStringOfNode(xml.getNodeAtIndexFromNodeList(list, i), markup) ||
            !product.initWithXMLString(markup))
            continue;
        std::string root;
        product.getNodeTag(product.getNodeForXQuery("/*"), root);
        const std::string base = "/" + root + "/";
        SignedPackage found;
        found.code = text(product, base + "KORRCode");
        // A suite's driver names no product: the engine then names its folder after the code.
        if (!description.suite) found.name = text(product, base + "Name");
        const std::string esd = text(product, base + "EsdDirectory");
        if (found.code == code) {
            found.folder = packageFolder(esd, description.suite);
            out = found;
            return true;
        }
        int dependencies = 0;
        void* nodes = product.getNodeListForXQuery(base + "Dependencies/Dependency", dependencies);
        for (int d = 0; nodes && d < dependencies; ++d) {
            std::string dependencyMarkup;
            AMBRELUtils::XMLParser1 dependency;
            if (!product.getXMLStringOfNode(product.getNodeAtIndexFromNodeList(nodes, d), dependencyMarkup) ||
                !dependency.initWithXMLString(dependencyMarkup) ||
                text(dependency, "/Dependency/KORRCode") != code)
                continue;
            SignedPackage package;
            package.code = code;
            package.folder = packageFolder(text(dependency, "/Dependency/EsdDirectory"), description.suite);
            out = package;
            return true;
        }
    }
    return false;
}

std::vector<SignedThirdParty> signedThirdPartyProducts(const SignedDescription& description) {
    std::vector<SignedThirdParty> products;
    AMBRELUtils::XMLParser1 xml;
    if (!description.suite || !xml.initWithXMLString(description.text)) return products;
    int count = 0;
    void* list = xml.getNodeListForXQuery("/SuiteInfo/ProductInfos/ProductInfo[InstallerType='ThirdParty']", count);
    for (int i = 0; list && i < count; ++i) {
        std::string markup;
        AMBRELUtils::XMLParser1 product;
        if (!xml.getXMLStringOfNode(xml.getNodeAtIndexFromNodeList(list, i), markup) ||
            !product.initWithXMLString(markup))
            continue;
        const std::string t = "/ProductInfo/InstallData/ThirdPartyData/";
        SignedThirdParty p;
        p.name = text(product, "/ProductInfo/Name");
        p.folder = packageFolder(text(product, t + "EsdDirectory"), true);
        p.platform = text(product, t + "Platform");
        p.defaultInstallDir = text(product, t + "DefaultInstallDir");
        int n = 0;
        product.stringValueListForXQuery(t + "InstallCommand/Arguments/Argument", p.arguments, n);
        product.stringValueListForXQuery(t + "InstallCommand/SuccessExitCodes/ExitCode", p.successExitCodes, n);
        std::string program;
        if (p.folder.empty() || !plainRelative(text(product, t + "InstallCommand/Path"), program)) continue;
        p.program = program;
        products.push_back(p);
    }
    return products;
}

std::string packageFolderPath(const std::string& bundleFolder, const std::string& folder) {
    return bundleFolder + "/products/" + folder;
}

std::string plainAbsolutePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return "";
    std::string out;
    for (const std::string& part : components(path)) {
        if (part == "." || part == "..") return "";
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

namespace {

const int kBadDriver = 3006;
const int kPayloadSealBroken = 3002;

void replaceChild(AMBRELUtils::XMLParser1& xml, void* parent, const char* name, const std::string& value) {
    while (void* old = xml.getNodeForXQuery(std::string("/DriverInfo/ProductInfo/") + name)) xml.deleteNode(old);
    if (!value.empty()) xml.addChildToNode(name, value, parent);
}

}  // namespace

std::string checkedInstallDriver(ConfigXml* config, const std::string& requestDriver, bool kov,
                                 platform::VerifiedCopy& payload) {
    AMBRELUtils::XMLParser1 request;
    std::string code, esd;
    if (!request.initWithXMLString(requestDriver)) throw QVBSException(kBadDriver, "");
    request.stringValueForXQuery("/DriverInfo/ProductInfo/KORRCode", code);
    request.stringValueForXQuery("/DriverInfo/ProductInfo/EsdDirectory", esd);
    SignedDescription description;
    std::string reason;
    SignedPackage package;
    if (!readSignedDescription(config, kov, description, reason) ||
        !findSignedPackage(description, code, package)) {
        LF_APPLOG(50, kClass, "Product %s is not one the bundle's signed description names.", code.c_str());
        throw QVBSException(kBadDriver, "");
    }
    std::string folder;
    if (!kov) {
        const std::string expected = packageFolderPath(description.folder, package.folder);
        std::string relative;
        const bool named = !package.folder.empty() &&
                           (plainAbsolutePath(esd) == expected ||
                            (plainRelative(esd, relative) && relative == package.folder));
        struct stat st;
        std::string error;
        platform::OwnedFd opened(named ? platform::OpenWithoutLinks(expected, O_RDONLY | O_DIRECTORY, error) : -1);
        if (opened.get() < 0 || fstat(opened.get(), &st) != 0) {
            LF_APPLOG(50, kClass, "The package folder %s of %s is not the signed one%s%s.", esd.c_str(),
                      code.c_str(), error.empty() ? "" : ": ", error.c_str());
            throw QVBSException(kBadDriver, "");
        }
        folder = verifiedPackageFolder(expected, payload, reason);
        if (folder.empty()) {
            LF_APPLOG(50, kClass, "The package of %s is refused: %s.", code.c_str(), reason.c_str());
            throw QVBSException(kPayloadSealBroken, "");
        }
    }
    void* product = request.getNodeForXQuery("/DriverInfo/ProductInfo");
    if (!product) throw QVBSException(kBadDriver, "");
    replaceChild(request, product, "KorrCode", "");
    replaceChild(request, product, "KORRCode", package.code);
    replaceChild(request, product, "Name", package.name);
    replaceChild(request, product, "Dependencies", "");
    replaceChild(request, product, "EsdDirectory", folder);
    std::string driver;
    request.getXMLString(driver);
    return driver;
}

std::string retryDriverWithoutProduct(const std::string& requestDriver) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(requestDriver)) return "";
    while (void* product = xml.getNodeForXQuery("/DriverInfo/ProductInfo")) xml.deleteNode(product);
    std::string driver;
    xml.getXMLString(driver);
    return driver;
}

std::string verifiedPackageFolder(const std::string& packageFolder, platform::VerifiedCopy& copy,
                                  std::string& reason) {
    std::string temp;
    FileUtils::GetDirectoryPath(FileUtils::kTemp, temp);
    std::string use;
    if (!platform::VerifyPackage(packageFolder, temp, DeploymentSettings::codeSigningPublicKey(), copy, use,
                                 reason))
        return "";
    if (copy.stage() < 0) return use;
    // The copy's folders are root's alone: their real path names it for
    // code that walks paths without following links.
    char stage[4096];
    const ssize_t n = readlink(platform::DescriptorPath(copy.stage()).c_str(), stage, sizeof stage - 1);
    if (n <= 0) {
        reason = "the private copy is not reached";
        return "";
    }
    return std::string(stage, static_cast<size_t>(n)) + "/" + copy.name();
}
