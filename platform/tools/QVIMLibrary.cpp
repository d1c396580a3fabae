// The install engine "QVIM.dylib": installs, updates, uninstalls and
// launches products for the elevated helper, reporting through the
// helper's callback from a thread of its own, and records what it installed
// in the installed-products database.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DeploymentSettings.h"
#include "installed/DAXSqliteWrapper.h"
#include "installed/PlatformFamily.h"
#include "installed/ResultSet.h"
#include "platform/FdIO.h"
#include "platform/OpenAsUser.h"
#include "platform/PlatformSettings.h"
#include "platform/QVIMInterface.h"
#include "platform/tools/QVIMFiles.h"
#include "utils/FileSystemUtils.h"
#include "utils/FileUtils.h"
#include "utils/HTTPConnector.h"
#include "utils/LibraryLog.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"
#include "utils/zip/UnzipHandler.h"

// The library's version, read by FileUtils::GetDynamicLibraryVersion.
#ifndef LF_QVIM_VERSION
#define LF_QVIM_VERSION "0.0.0"
#endif
// The attribute "used" keeps the constant in the binary although no code refers to it, and the
// section name gives its reader a place to look. LF_QVIM_VERSION must be a string literal, because
// it is joined to its neighbours at compile time.
extern "C" __attribute__((used, section(".info_plist"))) const char kQVIMInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.tarvo.QVIM</string>"
    "<key>CFBundleName</key><string>QVIM</string>"
    "<key>CFBundleVersion</key><string>" LF_QVIM_VERSION "</string>"
    "<key>CFBundleShortVersionString</key><string>" LF_QVIM_VERSION "</string>"
    "</dict></plist>\n";

namespace {

using AMBRELUtils::FileUtils;

// Results of the entry points and error codes of the callbacks.
enum {
    kOk = 0,
    kBadRequest = 2,
    // The answer to a call that comes at the wrong time: a start or a job while another job is
    // busy, a job before a workflow was started, or "retryv2" while no error waits for an answer.
    kWrongState = 3,
    // Folder errors that notWritable recognises end in this code and are sent as resumable with a
    // help link. Other errors of the copy become kCopyFailed and are not resumable.
    kLocationNotWritable = 3001,
    kPayloadMissing = 3002,
    kNotRecorded = 3003,
    kDatabaseFailed = 3004,
    kNoOffer = 3005,
    kBadDriver = 3006,
    kCopyFailed = 3007,
    kLaunchFailed = 3008,
    kDownloadFailed = 3009,
};

const char* const kLocationHelpLink = "https://help.tarvo.example/install/location-not-writable";
const char* const kTransaction = "QVIM-transaction";
const char* const kLatestInstalledVersion = "LatestInstalledVersion";
const char* const kFamilyText[] = {"32Bit", "64Bit", "Arm64Bit"};

// Atomic because qvimSetLoggerFnPtr may store it while the worker thread is logging. While it is
// null, logLine drops its text.
std::atomic<ZQIMLogFunction> gLog{nullptr};

void logLine(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is formatted here and passed on as the argument of "%s", so a percent sign in a path or
// a host's answer is not taken for a format a second time. Text beyond 2047 characters is cut off.
void logLine(int level, const char* format, ...) {
    ZQIMLogFunction log = gLog.load();
    if (!log) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log(level, "QVIM", "QVIM", "", "", "%s", text);
}

const char* nullOrSet(const char* field) { return field ? "set" : "null"; }

// An unset variable gives 0, and so does text that does not start with a number. The callers take
// 0 as "no pause".
int envInt(const char* name) {
    const std::string text = platform::PlatformSettings::env(name);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

// Covers element text and attributes in double quotes. A single quote passes unchanged, so the
// result does not belong in a single-quoted attribute.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

struct Product {
    std::string code, name, version, platform, baseVersion, esdDirectory, appLaunch;
    // The remainder brings the number into the range of the three texts. The text is part of the
    // key of the database rows, so a platform has to give the same one at uninstall as at install,
    // or the records are not found.
    std::string family() const { return kFamilyText[DAXWrapper::PlatformToProcessorFamily(platform) % 3]; }
};

// A missing element leaves its field empty. Only the code and the version are required, since no
// record can be found or written without them; installedProduct fills in a missing name or base
// version from the records.
bool parseDriver(const std::string& text, Product& p) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(text)) return false;
    const std::string base = "/DriverInfo/ProductInfo/";
    xml.stringValueForXQuery(base + "KORRCode", p.code);
    // A product named on the command line (uninstall, update) spells it so.
    if (p.code.empty()) xml.stringValueForXQuery(base + "KorrCode", p.code);
    xml.stringValueForXQuery(base + "Name", p.name);
    xml.stringValueForXQuery(base + "VerrinVersion", p.version);
    xml.stringValueForXQuery(base + "Platform", p.platform);
    xml.stringValueForXQuery(base + "BaseVersion", p.baseVersion);
    xml.stringValueForXQuery(base + "EsdDirectory", p.esdDirectory);
    xml.stringValueForXQuery(base + "AppLaunch", p.appLaunch);
    return !p.code.empty() && !p.version.empty();
}

// The driver XML of data that is either the driver XML itself or a
// driverXMLData element holding it as its text (Base64 when the element says
// encoding="base64") or as its child.
bool driverText(const std::string& data, std::string& driver) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(data)) return false;
    // Data without a driverXMLData root is passed on as it is. Whether it really is a driver shows
    // in parseDriver, which needs a code and a version.
    if (!xml.getNodeForXQuery("/driverXMLData")) {
        driver = data;
        return true;
    }
    void* child = xml.getNodeForXQuery("/driverXMLData/DriverInfo");
    if (child) return xml.getXMLStringOfNode(child, driver);
    std::string text, encoding;
    xml.stringValueForXQuery("/driverXMLData", text);
    xml.stringValueForXQuery("/driverXMLData/@encoding", encoding);
    if (encoding == "base64") return StringUtils::DecodeBase64Data(text.c_str(), static_cast<int>(text.size()), driver);
    driver = text;
    return true;
}

std::string qvboxFolder() {
    std::string folder;
    FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, folder);
    FileUtils::AppendPath(folder, "QVBox");
    return folder;
}

// One offer of the update list "<QVBox>/QVIMUpdates.xml":
// <QVIMUpdates updatesEnabled="true|false"><Offer KORRCode= BaseVersion=
// VerrinVersion= Payload= Description=/>...</QVIMUpdates>
struct Offer {
    std::string code, baseVersion, version, payload, description;
};

struct UpdateList {
    bool enabled = true;
    std::vector<Offer> offers;
};

// A list that is missing or cannot be parsed leaves updates enabled and without offers. Only the
// exact text "false" in updatesEnabled turns them off.
UpdateList readUpdateList() {
    UpdateList list;
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLPath(qvboxFolder() + "/QVIMUpdates.xml")) return list;
    std::string enabled;
    xml.stringValueForXQuery("/QVIMUpdates/@updatesEnabled", enabled);
    list.enabled = enabled != "false";
    int count = 0;
    void* nodes = xml.getNodeListForXQuery("/QVIMUpdates/Offer", count);
    for (int i = 0; nodes && i < count; ++i) {
        auto attributes = xml.getAttrsMapOfNode(xml.getNodeAtIndexFromNodeList(nodes, i));
        list.offers.push_back(Offer{attributes["KORRCode"], attributes["BaseVersion"], attributes["VerrinVersion"],
                                    attributes["Payload"], attributes["Description"]});
    }
    return list;
}

// A check searches by base version, where an offer without one fits any base; an update searches
// by the offered version, which its request carries as its own. Take an offer of 2.1 for base 2.0:
// the check finds it for a product of base 2.0, and an update request for 2.1 finds it again. The
// first match in file order wins. The result points into list and must not outlive it.
const Offer* findOffer(const UpdateList& list, const Product& p, bool byOfferedVersion) {
    for (const Offer& o : list.offers) {
        if (o.code != p.code) continue;
        if (byOfferedVersion ? o.version == p.version : (o.baseVersion.empty() || o.baseVersion == p.baseVersion))
            return &o;
    }
    return nullptr;
}

// The offer's version takes the place of the product's own, while the base version stays. When
// this driver comes back with "update", findOffer can therefore find the offer by its version.
std::string offeredDriver(const Product& p, const Offer& o) {
    return "<DriverInfo><ProductInfo><KORRCode>" + xmlEscape(p.code) + "</KORRCode><Name>" + xmlEscape(p.name) +
           "</Name><VerrinVersion>" + xmlEscape(o.version) + "</VerrinVersion><Platform>" + xmlEscape(p.platform) +
           "</Platform><BaseVersion>" + xmlEscape(p.baseVersion) + "</BaseVersion><Description>" +
           xmlEscape(o.description) + "</Description></ProductInfo></DriverInfo>";
}

// ---- the installed-products database ----

class Records {
public:
    bool open() {
        std::string folder;
        FileUtils::GetDirectoryPath(FileUtils::kLocalAppSupport2, folder);
        FileUtils::AppendPath(folder, "Tarvo");
        FileUtils::AppendPath(folder, "tally");
        // The result of making the folder is not looked at; the opening of the database that
        // follows decides what open returns.
        if (!FileUtils::PathExists(folder)) FileUtils::CreateDirectoryAtPathEx(folder);
        return db_.initWithDBPath((folder + "/qvdax.db").c_str(), true);
    }
    DAXSqliteWrapper& db() { return db_; }

    // The recorded versions of a product code (any version when version is empty).
    std::vector<std::string> versions(const std::string& code, const std::string& family, const std::string& version) {
        DAXSqliteWrapper::ValueMap where{{"KorrCode", code}, {"ProcessorFamily", family}};
        if (!version.empty()) where["ProductVersion"] = version;
        ResultSet rs({"ProductVersion"});
        std::vector<std::string> out;
        if (!db_.getResultSetFromTableWithMapAndPredicates(where, " == ", " AND ", "product_installation_info", rs))
            return out;
        for (int i = 0; i < rs.getNumberOfRows(); ++i) {
            std::string v;
            rs.getValueAtRowAndColumn(i, 0, v);
            out.push_back(v);
        }
        return out;
    }

    // Returns "" both for a key without a row and for a query that failed. record writes no row
    // for an empty value, so an empty value and a missing one read back alike.
    std::string meta(const std::string& code, const std::string& version, const std::string& family,
                     const std::string& key) {
        ResultSet rs({"Value"});
        DAXSqliteWrapper::ValueMap where{
            {"KorrCode", code}, {"ProductVersion", version}, {"ProcessorFamily", family}, {"Key", key}};
        std::string value;
        if (db_.getResultSetFromTableWithMapAndPredicates(where, " == ", " AND ", "product_installation_meta_info", rs) &&
            rs.getNumberOfRows() > 0)
            rs.getValueAtRowAndColumn(0, 0, value);
        return value;
    }

    // Writes one row for the installation and one meta row for each value that is not empty, all
    // under code, version and family. It begins no transaction of its own: the caller wraps it in
    // one, and after the first failing insert ok keeps the others from running, so that the caller
    // can roll back.
    bool record(const Product& p, const std::string& installDir, const std::string& language,
                const std::vector<std::string>& files) {
        std::string alias, list;
        StringUtils::EncodeBase64Data(installDir, alias);
        // One path to a line, in the order of the listing. splitLines takes the text apart again
        // for removal, and RemoveMade then goes through it backwards.
        for (const std::string& f : files) list += f + "\n";
        const std::string family = p.family();
        bool ok = db_.insertOrReplaceRecordWithMapIntoTable(
            {{"KorrCode", p.code}, {"ProductVersion", p.version}, {"ProcessorFamily", family}, {"Status", "1"}},
            "product_installation_info");
        const std::pair<const char*, std::string> meta[] = {
            {"Name", p.name},         {"InstallDir", installDir}, {"installDirAliasData", alias},
            {kLatestInstalledVersion, p.version}, {"Platform", p.platform}, {"BaseVersion", p.baseVersion},
            {"InstallLang", language}, {"AppLaunch", p.appLaunch}, {"InstalledFiles", list}};
        for (const auto& m : meta) {
            if (m.second.empty()) continue;
            ok = ok && db_.insertOrReplaceRecordWithMapIntoTable({{"KorrCode", p.code},
                                                                 {"ProductVersion", p.version},
                                                                 {"ProcessorFamily", family},
                                                                 {"Key", m.first},
                                                                 {"Value", m.second}},
                                                                "product_installation_meta_info");
        }
        // The installer names a product by its base version alone and asks
        // for the "LatestInstalledVersion" recorded under that base version.
        if (!p.baseVersion.empty() && p.baseVersion != p.version)
            ok = ok && db_.insertOrReplaceRecordWithMapIntoTable({{"KorrCode", p.code},
                                                                 {"ProductVersion", p.baseVersion},
                                                                 {"ProcessorFamily", family},
                                                                 {"Key", kLatestInstalledVersion},
                                                                 {"Value", p.version}},
                                                                "product_installation_meta_info");
        return ok;
    }

    // The version's records, and its base version's pointer to it.
    bool forget(const std::string& code, const std::string& version, const std::string& family) {
        const DAXSqliteWrapper::ValueMap where{{"KorrCode", code}, {"ProductVersion", version}, {"ProcessorFamily", family}};
        // Read first, because the deletes below take this row away. The base version's pointer
        // goes only while it still names this version: with base 2.0 pointing to 2.2, forgetting
        // 2.1 leaves the pointer alone. When base and version are equal there is no separate
        // pointer row.
        const std::string base = meta(code, version, family, "BaseVersion");
        if (!base.empty() && base != version && meta(code, base, family, kLatestInstalledVersion) == version &&
            !db_.deleteRecordsWithMapFromTable({{"KorrCode", code},
                                                {"ProductVersion", base},
                                                {"ProcessorFamily", family},
                                                {"Key", kLatestInstalledVersion}},
                                               "product_installation_meta_info"))
            return false;
        return db_.deleteRecordsWithMapFromTable(where, "product_installation_meta_info") &&
               db_.deleteRecordsWithMapFromTable(where, "product_installation_info");
    }

private:
    DAXSqliteWrapper db_;
};

// The installed product a request names: a product named on the command
// line carries only its code, version and platform, so its name and base
// version come from its records.
bool installedProduct(const std::string& data, Product& p) {
    std::string driver;
    if (!driverText(data, driver) || !parseDriver(driver, p)) return false;
    if (!p.baseVersion.empty() && !p.name.empty()) return true;
    Records records;
    // A database that does not open is no failure here; the product simply keeps the fields its
    // driver gave.
    if (!records.open()) return true;
    const std::string family = p.family();
    if (p.baseVersion.empty()) p.baseVersion = records.meta(p.code, p.version, family, "BaseVersion");
    if (p.name.empty()) p.name = records.meta(p.code, p.version, family, "Name");
    records.db().closeDB();
    return true;
}

// Empty lines are dropped, and a last line without a newline still counts.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// ---- the engine's workflow state ----

struct Failure {
    // With a step that returned false, 0 means it was cancelled. The worker then ends without an
    // error callback and without waiting for a retry.
    int code = 0;
    bool resumable = false;
    // sub is sent as the info text of the error callback, link as its help address and params as
    // XML that names the folder, the path and the system's message.
    std::string sub, link, params;
};

// Holds copies of the request's strings, because the worker goes on after zqim_UserAction has
// returned and the caller may have released its own.
struct Job {
    std::string operation, data, location, language;
};

// The state shared by the entry points and the worker thread. The mutex guards the plain members;
// mode and cancel are atomic because the worker also reads them without the lock. "changed" wakes
// the worker from its wait after an error or from the test hold. busy lasts from the start of a
// job until just before its end is told, and started from the start of a workflow until
// zqim_endWorkflow.
struct Engine {
    std::mutex mutex;
    std::condition_variable changed;
    ZQIMCallback callback = nullptr;
    std::atomic<int> mode{0};
    bool started = false;
    std::thread worker;
    bool busy = false;
    bool waiting = false;  // after an error, for "retryv2" or "cancel"
    bool retry = false;
    std::string retryData;
    std::atomic<bool> cancel{false};
    std::string answer;  // the text of the last zqim_GetInformation
    Offer checkedOffer;
    bool offerFound = false;
};

Engine& engine() {
    static Engine* e = new Engine;  // lives as long as the process: the library is never unmapped
    return *e;
}

// The pointer is copied under the lock and called without it, because the receiver may call
// zqim_UserAction from inside the callback and that takes the same non-recursive mutex. For the
// same reason no caller may hold the mutex here. The strings live only as long as this call, so a
// receiver that needs them later has to copy them. With a failure, its sub text replaces info.
void callback(int type, float progress, const std::string& info = "", const Failure* failure = nullptr) {
    ZQIMCallback cb = nullptr;
    {
        std::lock_guard<std::mutex> lock(engine().mutex);
        cb = engine().callback;
    }
    if (!cb) return;
    ZQIMCallBackInfo record{};
    record.type = type;
    record.progress = progress;
    record.info = info.c_str();
    if (failure) {
        record.errorCode = failure->code;
        record.isErrorResumable = failure->resumable;
        record.info = failure->sub.c_str();
        record.moreInfoLink = failure->link.c_str();
        record.errorParamXML = failure->params.c_str();
    }
    cb(&record);
}

Failure fileFailure(int code, const qvim::FileError& why, bool resumable, const std::string& location) {
    Failure f;
    f.code = code;
    f.resumable = resumable;
    f.sub = why.error ? strerror(why.error) : "";
    if (resumable) f.link = kLocationHelpLink;
    f.params = "<errorParams><installLocation>" + xmlEscape(location) + "</installLocation><path>" +
               xmlEscape(why.path) + "</path><systemError>" + xmlEscape(f.sub) + "</systemError></errorParams>";
    logLine(50, "%s: %s", why.path.c_str(), f.sub.c_str());
    return f;
}

// Errors that another folder or changed permissions can cure, which is why the callers make them
// resumable.
bool notWritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// What one install or update attempt made, kept across retries so that a
// cancel removes all of it.
struct Progress {
    // Empty until the destination is open. While it is empty, removeProgress has no files to
    // remove and deals with the created folders alone.
    std::string installDir;
    std::vector<std::string> createdFolders;
    qvim::Made made;
    // In a folder that is not the default one, a cancel removes only what this user owns.
    uid_t owner = static_cast<uid_t>(-1);
};

// Returns the payload's absolute folder, or "" with failure set. A relative EsdDirectory is looked
// for under "products" in the current folder: with /opt/pkg as the current folder, "./AB12/"
// becomes /opt/pkg/products/AB12. In either form a "." or ".." left as a component is refused.
std::string payloadFolder(const Product& p, Failure& failure) {
    std::string esd = p.esdDirectory;
    // The installer hands over the package folder made absolute against its bundle.
    if (!esd.empty() && esd[0] == '/') {
        while (esd.size() > 1 && esd.back() == '/') esd.pop_back();
        if (!qvim::IsPlainRelativePath(esd.substr(1))) {
            failure = Failure{kBadDriver, false, "EsdDirectory", "", ""};
            return "";
        }
        return esd;
    }
    while (esd.compare(0, 2, "./") == 0) esd.erase(0, 2);
    while (!esd.empty() && esd.back() == '/') esd.pop_back();
    if (!qvim::IsPlainRelativePath(esd)) {
        failure = Failure{kBadDriver, false, "EsdDirectory", "", ""};
        return "";
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        failure = Failure{kPayloadMissing, false, strerror(errno), "", ""};
        return "";
    }
    return std::string(cwd) + "/products/" + esd;
}

// The user the helper works for.
uid_t requester() { return platform::RequestingUser(); }

// As in the system's own check, the first class that fits decides alone: the owner of a file of
// mode 0040 is refused even when the group may read it. For mode 0640 and another owner, a member
// of the group passes, as (0640 >> 3) & 04 is 04, and everyone else fails. A folder needs 05, to
// be both listed and entered.
bool readableBy(uid_t uid, const std::vector<gid_t>& groups, uid_t owner, gid_t group, mode_t mode) {
    const mode_t need = S_ISDIR(mode) ? 05 : 04;
    if (owner == uid) return ((mode >> 6) & need) == need;
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) return ((mode >> 3) & need) == need;
    return (mode & need) == need;
}

// Root copies only what the user who asked could read: the payload folder is
// named by the request, and root must not hand that user another user's files.
bool requesterCanRead(int source, const std::vector<qvim::Entry>& entries, qvim::FileError& why) {
    // Without root rights the system checks each open against the process's own user, so there is
    // nothing to add.
    if (geteuid() != 0) return true;
    const uid_t uid = requester();
    if (uid == 0) return true;
    platform::UserIdentity who;
    platform::LookUpUser(uid, who);
    const std::vector<gid_t>& groups = who.groups;
    struct stat st;
    if (fstat(source, &st) != 0 || !readableBy(uid, groups, st.st_uid, st.st_gid, st.st_mode)) {
        why = qvim::FileError{EACCES, ""};
        return false;
    }
    for (const auto& e : entries) {
        // Links are passed over because the copy takes their target text and does not open what
        // they point to.
        if (S_ISLNK(e.mode) || readableBy(uid, groups, e.uid, e.gid, e.mode)) continue;
        why = qvim::FileError{EACCES, e.path};
        return false;
    }
    return true;
}

// The product's own folder in the applications folder, named after it (a
// suite's driver XML names no product: then after its code); empty when
// that name is no single folder name.
std::string defaultLocation(const Product& p) {
    const std::string& name = p.name.empty() ? p.code : p.name;
    // The name becomes one component of the path. One with a slash, or "..", would lead to another
    // folder; the empty result makes installOrUpdate refuse the job unless another location is
    // known.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return "";
    std::string folder;
    FileUtils::GetDirectoryPath(FileUtils::kApplications, folder);
    return folder + "/" + name;
}

// TRV_QVIM_HOLD=<file> (tests): the install that holds copies one file,
// creates <file> and waits for "cancel" (at most 300 s), so that a cancel
// lands in the middle of the copy.
void holdAfterFirstFile() {
    const std::string marker = platform::PlatformSettings::env("TRV_QVIM_HOLD");
    if (marker.empty()) return;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::close(fd);
    logLine(30, "Holding the install until it is cancelled");
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    // The wait gives up the mutex, so zqim_UserAction can take it and set cancel. The caller must
    // not hold the mutex already.
    e.changed.wait_for(lock, std::chrono::seconds(300), [&] { return e.cancel.load(); });
}

// TRV_QVIM_FAIL_ONCE=<code>[:resumable] (tests): the failure the install
// ends with instead of running; false when the knob is not set.
bool failOnceKnob(Failure& failure) {
    const std::string text = platform::PlatformSettings::env("TRV_QVIM_FAIL_ONCE");
    if (text.empty()) return false;
    const size_t colon = text.find(':');
    // For "3007:resumable" the part before the colon gives 3007 and the flag is set; "3007" alone
    // gives a failure that cannot be resumed. A text that yields 0 leaves the knob off, since code
    // 0 would read as a cancel.
    const int code = std::atoi(text.substr(0, colon).c_str());
    if (code == 0) return false;
    failure = Failure{code, colon != std::string::npos && text.substr(colon + 1) == "resumable", "test", "", ""};
    return true;
}

// Where a copy goes and what it may replace there.
struct Target {
    std::string location;
    // Not the default folder: judged as the requester, and what the copy
    // makes is handed to that user.
    bool asRequester = false;
    // Filled in for the default folder too, because the rules of copyPayload compare owners with
    // it in both cases.
    platform::UserIdentity who;
    // Entries this product's records put into that folder.
    std::set<std::string> recorded;
};

// Copies the payload into the install folder; false with failure set, or
// false with failure.code 0 when cancelled.
bool copyPayload(const std::string& payload, bool downloaded, const Target& target, Progress& progress,
                 std::vector<std::string>& entriesOut, Failure& failure, bool hold) {
    const std::string& location = target.location;
    qvim::FileError why;
    // Listing, permission check and copy all go through this one descriptor, so renaming the
    // payload folder in between cannot lead the copy to a folder other than the one checked.
    platform::OwnedFd source(qvim::OpenFolder(payload, why));
    if (source.get() < 0) {
        failure = fileFailure(kPayloadMissing, why, false, location);
        return false;
    }
    std::vector<qvim::Entry> entries;
    if (!qvim::ListTree(source.get(), entries, why)) {
        failure = fileFailure(kPayloadMissing, why, false, location);
        return false;
    }
    // A payload the engine downloaded itself was named by no user.
    if (!downloaded && !requesterCanRead(source.get(), entries, why)) {
        failure = fileFailure(kPayloadMissing, why, false, location);
        return false;
    }
    platform::OwnedFd destination(
        target.asRequester ? qvim::OpenOrMakeFolderAsUser(location, target.who, progress.createdFolders, why)
                           : qvim::OpenOrMakeFolder(location, progress.createdFolders, why));
    if (destination.get() < 0) {
        failure = fileFailure(notWritable(why.error) ? kLocationNotWritable : kCopyFailed, why,
                              notWritable(why.error), location);
        return false;
    }
    // Set once the folder is open and before the first entry is copied, so a cancel from here on
    // knows where to remove things.
    progress.installDir = location;
    if (target.asRequester) progress.owner = target.who.uid;
    off_t total = 0;
    for (const auto& e : entries) total += e.size;
    const int pauseMs = envInt("TRV_QVIM_PAUSE_MS");
    bool held = false;
    // Told inside a file at each further whole percent of the payload's
    // bytes, and at each file's end; never the same value twice.
    float lastPercent = -1.0f;
    auto report = [&](const std::string& path, off_t done, bool fileDone) {
        if (fileDone && hold && !held) {
            held = true;
            holdAfterFirstFile();
        }
        const float percent = total > 0 ? 100.0f * static_cast<float>(done) / static_cast<float>(total) : 100.0f;
        // With 12.5 told last, 12.8 inside a file is passed over and 13.1 is told; the file's end
        // at 13.4 is told as well, although the whole percent is the same. A payload without any
        // bytes reports 100 at its first file or link.
        const bool due = fileDone ? percent != lastPercent : std::floor(percent) > std::floor(lastPercent);
        if (due) {
            lastPercent = percent;
            callback(0, percent,
                     "<QVProgress><currentFile>" + xmlEscape(path) + "</currentFile><bytesCopied>" +
                         std::to_string(static_cast<long long>(done)) + "</bytesCopied></QVProgress>");
        }
        if (due && pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    };
    // Nothing another owner holds is replaced, entered or re-moded: only the
    // requester's own entries, those this product's records put there and
    // those this attempt made.
    qvim::CopyRules rules;
    rules.handOver = target.asRequester;
    rules.uid = target.who.uid;
    rules.gid = target.who.gid;
    // progress.made is the vector CopyTree appends to, so entries from an earlier attempt and from
    // this one are both known here. Paths are compared as text with the closing slash of folders:
    // a recorded "lib/" lets the copy enter lib, while "lib" would not match.
    rules.mayReplace = [&](const std::string& path, const struct stat& st) {
        return st.st_uid == target.who.uid || target.recorded.count(path) > 0 ||
               std::find(progress.made.begin(), progress.made.end(), path) != progress.made.end();
    };
    if (!qvim::CopyTree(source.get(), destination.get(), entries, progress.made, report, engine().cancel, 0, why,
                        &rules)) {
        // A cancel and a failure both come back as false, so the flag is asked before why is
        // turned into an error.
        if (engine().cancel.load()) {
            failure = Failure{};
            return false;
        }
        failure = fileFailure(notWritable(why.error) ? kLocationNotWritable : kCopyFailed, why,
                              notWritable(why.error), location);
        return false;
    }
    // The whole listing becomes the InstalledFiles record, including folders that already existed.
    // progress.made leaves those out, because a cancel must not remove them.
    for (const auto& e : entries) entriesOut.push_back(S_ISDIR(e.mode) ? e.path + "/" : e.path);
    return true;
}

// Files go first, because RemoveEmptyFolders takes only folders with nothing left in them.
// Resetting progress at the end leaves nothing for a second call to do.
void removeProgress(Progress& progress) {
    if (!progress.installDir.empty()) {
        qvim::FileError why;
        platform::OwnedFd folder(qvim::OpenFolder(progress.installDir, why));
        if (folder.get() >= 0 && !qvim::RemoveMade(folder.get(), progress.made, why, progress.owner))
            logLine(40, "Could not remove %s while cancelling: %s", why.path.c_str(), strerror(why.error));
    }
    qvim::RemoveEmptyFolders(progress.createdFolders);
    progress = Progress{};
}

// Compares the paths as text. Another spelling of the same folder, for example with a slash at the
// end, counts as not the default and is therefore handled with the requester's rights.
bool isDefaultLocation(const std::string& location, const Product& p) {
    const std::string folder = defaultLocation(p);
    return !folder.empty() && location == folder;
}

// Removes a recorded installation's files (from a folder not the default
// one only those the requester owns); the install folder goes too when it is
// left empty and is no special path.
void removeRecordedFiles(const std::string& installDir, const std::vector<std::string>& files,
                         const std::vector<std::string>& keep, bool defaultFolder) {
    qvim::FileError why;
    platform::OwnedFd folder(qvim::OpenFolder(installDir, why));
    if (folder.get() < 0) return;
    qvim::Made remove;
    for (const std::string& f : files)
        if (std::find(keep.begin(), keep.end(), f) == keep.end()) remove.push_back(f);
    if (!qvim::RemoveMade(folder.get(), remove, why, defaultFolder ? static_cast<uid_t>(-1) : requester()))
        logLine(40, "Could not remove %s: %s", why.path.c_str(), strerror(why.error));
    // keep has entries when an update stayed in the same folder. The new version lives there, so
    // the folder itself is not tried.
    if (keep.empty() && !FileUtils::IsOSSpecialPath(installDir)) qvim::RemoveEmptyFolders({installDir});
}

// The feature switches the installer put in the driver (no proxy or other
// request data), for whoever checks what reached the engine.
void logFeaturesData(const std::string& driver) {
    AMBRELUtils::XMLParser1 xml;
    void* features = xml.initWithXMLString(driver) ? xml.getNodeForXQuery("/DriverInfo/RequestInfo/FeaturesData")
                                                   : nullptr;
    std::string text;
    if (features && xml.getXMLStringOfNode(features, text)) {
        logLine(20, "Driver features: %s", text.c_str());
    } else {
        logLine(20, "Driver features: none");
    }
}

// ---- the KOV road: the product's payload from the package host ----

// A driver value used as one segment of the payload's address.
bool isAddressSegment(const std::string& text) {
    // Letters, digits, ".", "-" and "_" pass. Characters such as "/", "?" or "#" would begin
    // another segment, a query or a fragment: a version "2.1/x" is refused because of its slash.
    if (text.empty() || text == "." || text == "..") return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// "https://<package host>/kov/products/<code>/<version>/<platform>/payload.zip";
// "" when a value would change the address's shape.
std::string kovPayloadAddress(const Product& p) {
    if (!isAddressSegment(p.code) || !isAddressSegment(p.version) || !isAddressSegment(p.platform)) return "";
    return "https://" + DeploymentSettings::get(DeploymentSettings::kPackageDownloadHost) + "/kov/products/" +
           p.code + "/" + p.version + "/" + p.platform + "/payload.zip";
}

// HTTP header names do not depend on case, so a host's "content-range" is found under
// "Content-Range".
std::string headerValue(const std::map<std::string, std::string>& headers, const std::string& name) {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return "";
}

void reportDownload(int percent) {
    callback(0, static_cast<float>(percent),
             "<ProgressData><MsgData><downloadPercentage>" + std::to_string(percent) +
                 "</downloadPercentage></MsgData></ProgressData>");
}

// One exchange with the package host, its body held to maxBytes (0: the
// connector's default); false with failure set.
bool exchange(const std::string& method, const std::string& address, const std::string& range, uint64_t maxBytes,
              std::map<std::string, std::string>& headers, std::string& body, int& status, Failure& failure) {
    AMBRELUtils::HTTPRequest request;
    request.baseUrl = address;
    request.method = method;
    request.timeoutSeconds = 120;
    request.maxResponseBytes = maxBytes;
    if (!range.empty()) request.headers["Range"] = range;
    AMBRELUtils::HTTPConnector connector;
    const AMBRELUtils::HTTPSendResult result = connector.sendHTTPRequest(request, &headers, body);
    status = connector.getHTTPResponseCode();
    if (result == AMBRELUtils::kHTTPSendSuccess) return true;
    logLine(50, "Payload %s failed: result %u, status %d", method.c_str(), result, status);
    // The text sent along is the HTTP status when an answer came, and otherwise the number of the
    // send result. The failure is resumable, so the helper may ask for the download again.
    failure = Failure{kDownloadFailed, true, std::to_string(status ? status : static_cast<int>(result)), "", ""};
    return false;
}

// Fetches the address into fd in byte ranges, so that the progress fragment
// says how far the download got. The first asks for one byte, which names
// the whole size (asking past the end is left to no host); a host that
// ignores ranges sends it whole at once. No answer is kept beyond its range,
// and a size the folder has no room for is not fetched.
bool downloadInRanges(const std::string& address, int fd, const std::string& folder, Failure& failure) {
    const uint64_t chunk = 256 * 1024;
    uint64_t done = 0, total = 0, last = 0;
    int reported = -1;
    do {
        if (engine().cancel.load()) {
            failure = Failure{};
            return false;
        }
        std::map<std::string, std::string> headers;
        std::string body;
        int status = 0;
        // Both ends are inclusive. A file of 600000 bytes is asked for as 0-0, 1-262144,
        // 262145-524288 and 524289-599999; done moves to 1, 262145, 524289 and 600000, and 0, 43,
        // 87 and 100 percent are told.
        const std::string range = "bytes=" + std::to_string(done) + "-" + std::to_string(last);
        // The first answer may be the whole file: the connector's own limit holds it.
        const uint64_t maxBytes = done == 0 ? 0 : last - done + 1;
        if (!exchange("GET", address, range, maxBytes, headers, body, status, failure)) return false;
        const std::string contentRange = headerValue(headers, "Content-Range");
        unsigned long long whole = 0;
        const std::string prefix = "bytes " + std::to_string(done) + "-" + std::to_string(last) + "/";
        // A 200 carries the whole file and fits only the first request; later it would repeat
        // bytes already written. A 206 has to match in length, range and total, since a total that
        // changes means another file on the host, and pieces of two files must not be joined.
        if (status == 200 && done == 0) {
            total = body.size();
        } else if (status == 206 && body.size() == last - done + 1 && contentRange.rfind(prefix, 0) == 0 &&
                   std::sscanf(contentRange.c_str() + prefix.size(), "%llu", &whole) == 1 && whole > last &&
                   (total == 0 || whole == total)) {
            total = whole;
        } else {
            logLine(50, "Payload download: unexpected answer %d with range '%s'", status, contentRange.c_str());
            failure = Failure{kDownloadFailed, true, "range", "", ""};
            return false;
        }
        uint64_t available = 0;
        // Checked once, when the total is first known and before anything is written. With a host
        // that serves ranges only one byte has been fetched by then. A query for the free space
        // that fails counts as no room.
        if (done == 0 && (!FileSystemVolume::FreeSpaceAt(folder, available) || total > available)) {
            logLine(50, "Payload download: %llu bytes are more than the %llu bytes free at %s",
                    static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
                    folder.c_str());
            failure = Failure{kDownloadFailed, false, "space", "", ""};
            return false;
        }
        if (!platform::WriteAll(fd, body.data(), body.size())) {
            failure = Failure{kDownloadFailed, false, strerror(errno), "", ""};
            return false;
        }
        done += body.size();
        // The end of the next range, shortened at the end of the file. For an empty file the
        // subtraction wraps around, but done equals total then, so the loop ends and the value is
        // not used.
        last = std::min(done + chunk, total) - 1;
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (percent != reported) reportDownload(percent);
        reported = percent;
    } while (done < total);
    return true;
}

// A private working folder ("/tmp/" + GUID, 0700), removed with it.
class WorkFolder {
public:
    // With wanted false nothing is made and the path stays empty, so a job without a download can
    // hold the object as well. mkdtemp writes the final name into its argument, which is why name
    // is an array and not a pointer to a literal.
    explicit WorkFolder(bool wanted) {
        char name[] = "/tmp/qvim-XXXXXX";
        if (wanted && mkdtemp(name)) path_ = name;
    }
    ~WorkFolder() {
        if (!path_.empty()) FileUtils::DeleteDirectoryAtPath(path_, true);
    }
    // Not copyable, because the destructor of a copy would delete the folder while the other
    // object still uses it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Downloads the product's payload archive and unpacks it into work/payload.
bool downloadKovPayload(const Product& p, const WorkFolder& work, std::string& payload, Failure& failure) {
    const std::string address = kovPayloadAddress(p);
    if (address.empty()) {
        failure = Failure{kBadDriver, false, "ProductInfo", "", ""};
        return false;
    }
    if (work.path().empty()) {
        failure = Failure{kDownloadFailed, false, strerror(errno), "", ""};
        return false;
    }
    logLine(30, "Downloading the payload of %s %s for %s", p.code.c_str(), p.version.c_str(), p.platform.c_str());
    const std::string archive = work.path() + "/payload.zip";
    {
        // The block around this descriptor closes the archive before it is unpacked by its path.
        // O_EXCL refuses a name that is already there.
        platform::OwnedFd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) {
            failure = Failure{kDownloadFailed, false, strerror(errno), "", ""};
            return false;
        }
        if (!downloadInRanges(address, fd.get(), work.path(), failure)) return false;
    }
    payload = work.path() + "/payload";
    UnzipHandler unzip;
    if (::mkdir(payload.c_str(), 0700) != 0 ||
        !unzip.unzip(archive.c_str(), payload.c_str(), false, UnzipHandler::kEntryMode)) {
        logLine(50, "The payload archive of %s could not be unpacked", p.code.c_str());
        failure = Failure{kPayloadMissing, false, "archive", "", ""};
        return false;
    }
    return true;
}

// The common path of "install" and "update": find the payload, settle the target folder, copy,
// write the records in one transaction, and only then remove what the old version left behind.
// Until that has succeeded, progress keeps what was made, so that a retry may replace it and a
// cancel can remove it.
bool installOrUpdate(const Job& job, Progress& progress, Failure& failure, bool firstInstall) {
    Product p;
    if (!parseDriver(job.data, p)) {
        failure = Failure{kBadDriver, false, "DriverInfo", "", ""};
        return false;
    }
    logFeaturesData(job.data);
    std::string payload;
    // An install in workflow mode 4 comes from a KOV request: the payload is on the package host.
    const bool download = job.operation == "install" && engine().mode.load() == kZQIMModeUpdate;
    // Lives until this function returns, so the unpacked payload is there for the copy and gone
    // before a retry, which downloads it again.
    WorkFolder work(download);
    Records records;
    if (!records.open()) {
        failure = Failure{kDatabaseFailed, false, "open", "", ""};
        return false;
    }
    const std::string family = p.family();
    std::string oldVersion, oldDir;
    std::vector<std::string> oldFiles;
    if (job.operation == "update") {
        const UpdateList list = readUpdateList();
        const Offer* offer = findOffer(list, p, true);
        if (!offer || offer->payload.empty()) {
            failure = Failure{kNoOffer, false, p.version, "", ""};
            return false;
        }
        payload = offer->payload;
        // The first recorded version other than the requested one is taken as the old one: with
        // 2.1 and 2.0 recorded and 2.1 asked for, that is 2.0. Skipping the equal version keeps a
        // repeated update from forgetting the record it is about to write.
        for (const std::string& v : records.versions(p.code, family, "")) {
            if (v == p.version) continue;
            oldVersion = v;
            oldDir = records.meta(p.code, v, family, "InstallDir");
            oldFiles = splitLines(records.meta(p.code, v, family, "InstalledFiles"));
            // The installed product's own name, which chose its default folder.
            p.name = records.meta(p.code, v, family, "Name");
            break;
        }
    } else if (download) {
        if (!downloadKovPayload(p, work, payload, failure)) return false;
    } else {
        payload = payloadFolder(p, failure);
        if (payload.empty()) return false;
    }
    Target target;
    target.location = job.location;
    // The folder named by the request comes first, then the folder of the old version, so that an
    // update stays where the product is, and last the default folder.
    if (target.location.empty()) target.location = !oldDir.empty() ? oldDir : defaultLocation(p);
    const std::string location = target.location;
    if (location.empty() || location[0] != '/' || !qvim::IsPlainRelativePath(location.substr(1))) {
        failure = Failure{kBadDriver, false, "installLocation", "", ""};
        return false;
    }
    target.asRequester = !isDefaultLocation(location, p);
    if (!platform::RequestingIdentity(target.who)) {
        failure = fileFailure(kLocationNotWritable, qvim::FileError{EACCES, ""}, true, location);
        return false;
    }
    // Collects what this product's records list for the same folder. Files that root installed
    // into the default folder do not belong to the requester, and only these records let a later
    // install replace them.
    for (const std::string& v : records.versions(p.code, family, "")) {
        if (records.meta(p.code, v, family, "InstallDir") != location) continue;
        for (const std::string& f : splitLines(records.meta(p.code, v, family, "InstalledFiles"))) target.recorded.insert(f);
    }
    std::vector<std::string> files;
    if (!copyPayload(payload, download, target, progress, files, failure, firstInstall)) return false;

    // The records are touched only after the whole copy has succeeded, so a copy that fails or is
    // cancelled leaves the database as it was.
    if (!records.db().beginTransction(kTransaction)) {
        failure = Failure{kDatabaseFailed, false, "begin", "", ""};
        return false;
    }
    bool ok = true;
    if (!oldVersion.empty()) ok = records.forget(p.code, oldVersion, family);
    ok = ok && records.record(p, location, job.language, files);
    // After a failed write the commit is not tried. The ROLLBACK serves both cases, a failed write
    // and a failed commit, so the old version's records stay in place.
    if (!ok || !records.db().endTransaction(kTransaction)) {
        records.db().executeGeneralSQLQueryWithCallbackAndContext("ROLLBACK", nullptr, nullptr);
        failure = Failure{kDatabaseFailed, false, "write", "", ""};
        return false;
    }
    // The old version's files that the new one does not have.
    if (!oldVersion.empty())
        removeRecordedFiles(oldDir, oldFiles, oldDir == location ? files : std::vector<std::string>{},
                            isDefaultLocation(oldDir, p));
    records.db().closeDB();
    progress = Progress{};  // installed: nothing of it is removed by a cancel any more
    return true;
}

// Reads all it needs from the records, forgets them in a transaction, and removes the files only
// after the commit, so a database error leaves the installation untouched. A file that cannot be
// removed is logged and does not fail the uninstall.
bool uninstall(const Job& job, Failure& failure) {
    std::string driver;
    Product p;
    if (!driverText(job.data, driver) || !parseDriver(driver, p)) {
        failure = Failure{kBadDriver, false, "DriverInfo", "", ""};
        return false;
    }
    // No user preferences are kept here: the answer is only recorded, from
    // the request's newest RequestInfo.
    AMBRELUtils::XMLParser1 request;
    std::string deletePreferences;
    if (request.initWithXMLString(driver))
        request.stringValueForXQuery("/DriverInfo/RequestInfo[last()]/deleteUserPreferences", deletePreferences);
    logLine(30, "uninstall: deleteUserPreferences '%s'", deletePreferences.c_str());
    Records records;
    if (!records.open()) {
        failure = Failure{kDatabaseFailed, false, "open", "", ""};
        return false;
    }
    const std::string family = p.family();
    if (records.versions(p.code, family, p.version).empty()) {
        failure = Failure{kNotRecorded, false, p.code + " " + p.version, "", ""};
        return false;
    }
    const std::string dir = records.meta(p.code, p.version, family, "InstallDir");
    const std::vector<std::string> files = splitLines(records.meta(p.code, p.version, family, "InstalledFiles"));
    // The default folder is derived from the product's name, which a request may leave out. The
    // recorded name decides whether the install folder was the default one, and so whose files may
    // be removed.
    Product recorded = p;
    recorded.name = records.meta(p.code, p.version, family, "Name");
    callback(0, 0.0f, "<QVProgress><uninstalling>" + xmlEscape(p.code) + "</uninstalling></QVProgress>");
    if (!records.db().beginTransction(kTransaction) || !records.forget(p.code, p.version, family) ||
        !records.db().endTransaction(kTransaction)) {
        records.db().executeGeneralSQLQueryWithCallbackAndContext("ROLLBACK", nullptr, nullptr);
        failure = Failure{kDatabaseFailed, false, "write", "", ""};
        return false;
    }
    records.db().closeDB();
    if (!dir.empty()) removeRecordedFiles(dir, files, {}, isDefaultLocation(dir, recorded));
    callback(0, 100.0f, "<QVProgress><uninstalled>" + xmlEscape(p.code) + "</uninstalled></QVProgress>");
    return true;
}

// The worker: runs the job, and after an error waits for "retryv2" (the job
// again with the new driver XML) or "cancel" (what it copied is removed);
// ends with the end-of-workflow callback.
void runJobSteps(Job job) {
    Engine& e = engine();
    Progress progress;
    // The test knobs act on the process's first "install" only.
    static std::atomic<bool> installSeen{false};
    // exchange returns the old value, so just one install in the process sees false. It stands
    // after the && so that other operations do not use it up, and the flag is cleared in the first
    // round, so a retry runs for real.
    bool firstInstall = job.operation == "install" && !installSeen.exchange(true);
    for (;;) {
        Failure failure;
        bool done = false;
        const bool first = firstInstall;
        firstInstall = false;
        if (job.operation == "checkForUpdate") {
            Product p;
            const UpdateList list = readUpdateList();
            const Offer* offer = installedProduct(job.data, p) ? findOffer(list, p, false) : nullptr;
            callback(0, 50.0f, "<QVProgress><checking>" + xmlEscape(p.code) + "</checking></QVProgress>");
            std::lock_guard<std::mutex> lock(e.mutex);
            e.offerFound = offer && list.enabled;
            // offer points into list, which ends with this block, so the offer is copied for a
            // later "getAvailableUpdates". With updates disabled, an offer that was found does not
            // count.
            if (e.offerFound) e.checkedOffer = *offer;
            done = true;
        } else if (job.operation == "uninstall") {
            done = uninstall(job, failure);
        } else if (!(first && failOnceKnob(failure))) {
            done = installOrUpdate(job, progress, failure, first);
        }
        if (!done && failure.code != 0) {
            logLine(40, "Operation '%s' failed with error %d (%s)", job.operation.c_str(), failure.code,
                    failure.sub.c_str());
            {
                std::lock_guard<std::mutex> lock(e.mutex);
                // Set before the error is told, because the receiver may answer "retryv2" from
                // inside the callback and would be refused while waiting is false. The condition
                // of the wait below also notices an answer that came before the wait began.
                e.waiting = true;
                e.retry = false;
            }
            callback(kZQIMError, 0.0f, "", &failure);
            std::unique_lock<std::mutex> lock(e.mutex);
            e.changed.wait(lock, [&] { return e.retry || e.cancel.load(); });
            e.waiting = false;
            // When both have arrived, the cancel wins over the retry.
            if (e.retry && !e.cancel.load()) {
                e.retry = false;
                // A retry's driver may carry only the request's settings (its
                // proxy): the job's product stays unless it names one.
                std::string driver;
                Product named;
                if (driverText(e.retryData, driver) && parseDriver(driver, named)) job.data = driver;
                continue;
            }
        }
        break;
    }
    // Asked at the end for all operations, as a cancel can arrive in any phase. After a finished
    // install progress is empty, so a late cancel removes nothing of it.
    if (e.cancel.load()) removeProgress(progress);
    {
        // Not busy before the end is told: the helper ends the workflow as soon as it hears it.
        std::lock_guard<std::mutex> lock(e.mutex);
        e.busy = false;
    }
    callback(kZQIMEndOfWorkflow, 100.0f);
}

void runJob(Job job) {
    // Nothing may leave the engine's thread.
    try {
        // An exception that leaves the function of a std::thread ends the whole process. The
        // handler repeats the normal end, first busy and then the callback, so that the helper is
        // not left waiting.
        runJobSteps(std::move(job));
    } catch (...) {
        logLine(50, "The engine's workflow ended with an exception.");
        {
            std::lock_guard<std::mutex> lock(engine().mutex);
            engine().busy = false;
        }
        callback(kZQIMEndOfWorkflow, 100.0f);
    }
}

// Runs on the caller's thread. Folder and program come from the records and not from the request,
// which only names the product. AppLaunch has to be a plain path below the folder; the empty text
// meta returns when none is recorded fails the same check.
int launch(const std::string& data) {
    Product p;
    if (!parseDriver(data, p)) return kBadRequest;
    Records records;
    if (!records.open()) return kDatabaseFailed;
    const std::string family = p.family();
    const std::string dir = records.meta(p.code, p.version, family, "InstallDir");
    const std::string app = records.meta(p.code, p.version, family, "AppLaunch");
    records.db().closeDB();
    if (dir.empty() || !qvim::IsPlainRelativePath(app)) return kLaunchFailed;
    unsigned long error = 0, result = 0;
    if (!AMBRELUtils::ProcessUtils::LaunchProcessDeElevated(dir + "/" + app, {}, error, false, result, false)) {
        logLine(50, "Could not launch %s/%s (error %lu)", dir.c_str(), app.c_str(), error);
        return kLaunchFailed;
    }
    return kOk;
}

// Returns "" when no named process runs, and also when the data is no XML. Blanks and line breaks
// around a name are cut off; a name of blanks alone becomes "", for which ProcessIsRunning answers
// false.
std::string conflictingProcesses(const std::string& data) {
    const int pause = envInt("TRV_QVIM_CHECK_PAUSE_MS");
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(data)) return "";
    std::vector<std::string> names;
    int count = 0;
    xml.stringValueListForXQuery("//ConflictingProcess", names, count);
    std::string running;
    for (std::string name : names) {
        const size_t first = name.find_first_not_of(" \t\r\n");
        const size_t last = name.find_last_not_of(" \t\r\n");
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        if (qvim::ProcessIsRunning(name)) running += "<process>" + xmlEscape(name) + "</process>";
    }
    if (running.empty()) return "";
    return "<messageData><errorData><conflictingProcesses>" + running +
           "</conflictingProcesses></errorData></messageData>";
}

bool isJob(const std::string& action) {
    return action == "install" || action == "update" || action == "uninstall" || action == "checkForUpdate";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int zqim_startWorkflow(ZQIMRequest* request) {
    return zqim_startWorkflowWithMode(request, kZQIMModeInstall);
}

// Prepares the engine for a workflow: stores callback and mode and clears what an earlier one
// left, the cancel flag included. No thread starts here; that happens when zqim_UserAction
// receives a job.
__attribute__((visibility("default"))) int zqim_startWorkflowWithMode(ZQIMRequest* request, int mode) {
    if (!request) return kBadRequest;
    Engine& e = engine();
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        logLine(30, "zqim_startWorkflowWithMode: mode %d", mode);
        if (e.busy) return kWrongState;
        // A workflow started and never ended is replaced.
        if (e.worker.joinable()) finished = std::move(e.worker);
        e.callback = request->callback;
        e.mode = mode;
        e.started = true;
        e.cancel = false;
        e.retry = false;
        e.offerFound = false;
    }
    // Joined without the lock. The old worker clears busy and then makes its last callback, which
    // takes the mutex, so a join under the lock could wait for ever.
    if (finished.joinable()) finished.join();
    return kOk;
}

// The order of the checks matters: "cancel" is taken at any time, "retryv2" only while an error
// waits for its answer, and the other actions only in a started workflow. A job returns as soon as
// its thread runs, and its outcome arrives through the callback.
__attribute__((visibility("default"))) int zqim_UserAction(ZQIMRequest* request) {
    if (!request || !request->action) return kBadRequest;
    Engine& e = engine();
    const std::string action = request->action;
    std::unique_lock<std::mutex> lock(e.mutex);
    logLine(30, "zqim_UserAction: operation '%s', mode %d, field 7 %s, field 9 %s", action.c_str(), e.mode.load(),
            nullOrSet(request->installLocation), nullOrSet(request->installLanguage));
    if (action == "cancel") {
        // Stays set until the next zqim_startWorkflowWithMode clears it. A copying worker sees it
        // between two blocks of a file and a downloading one between two ranges; one that waits is
        // woken by the notify.
        e.cancel = true;
        e.changed.notify_all();
        return kOk;
    }
    if (action == "retryv2") {
        if (!e.waiting || !request->data) return kWrongState;
        e.retryData = request->data;
        e.retry = true;
        e.changed.notify_all();
        return kOk;
    }
    if (!e.started) return kWrongState;
    if (action == "launchApp") {
        const std::string data = request->data ? request->data : "";
        // The launch reads the database and starts a process. Without the lock it does not hold up
        // the worker or other calls in the meantime.
        lock.unlock();
        return launch(data);
    }
    if (!isJob(action)) return kBadRequest;
    if (e.busy) return kWrongState;
    if (!request->data || !*request->data) return kBadRequest;
    Job job{action, request->data, request->installLocation ? request->installLocation : "",
            request->installLanguage ? request->installLanguage : ""};
    if (e.worker.joinable()) {
        // The previous job has ended (not busy): its thread only returns.
        std::thread old = std::move(e.worker);
        lock.unlock();
        old.join();
        lock.lock();
    }
    // Set before the thread exists, so a second job is refused even when the worker has not run
    // yet. The thread gets its own copy of job.
    e.busy = true;
    e.worker = std::thread(runJob, job);
    return kOk;
}

// Answers on the caller's thread, also while a job runs. An empty text with kOk means there is
// nothing to tell, such as no offer or no conflicting process; only an unknown action or a missing
// pointer is a bad request.
__attribute__((visibility("default"))) int zqim_GetInformation(ZQIMRequest* request, const char** answer) {
    if (!request || !request->action || !answer) return kBadRequest;
    Engine& e = engine();
    const std::string action = request->action;
    logLine(30, "zqim_GetInformation: operation '%s', mode %d, field 7 %s, field 9 %s", action.c_str(), e.mode.load(),
            nullOrSet(request->installLocation), nullOrSet(request->installLanguage));
    std::string text;
    if (action == "isProductUpdateEnabled") {
        text = readUpdateList().enabled ? "true" : "false";
    } else if (action == "getAvailableUpdates") {
        Product p;
        const bool named = request->data && installedProduct(request->data, p);
        // Taken after installedProduct, which may open the database. The offer is the one the last
        // "checkForUpdate" stored. This lock ends with the branch, before the one below takes the
        // same mutex.
        std::lock_guard<std::mutex> lock(e.mutex);
        if (e.offerFound && named) text = offeredDriver(p, e.checkedOffer);
    } else if (action == "checkConflictingProcess") {
        text = conflictingProcesses(request->data ? request->data : "");
    } else {
        return kBadRequest;
    }
    std::lock_guard<std::mutex> lock(e.mutex);
    // The engine owns the text. The pointer handed out is good until the next call that reaches
    // this line, so the caller has to copy the text before it asks again.
    e.answer = text;
    *answer = e.answer.c_str();
    return kOk;
}

// Refused while a job is busy, so that a running job does not lose its callback. To stop one, the
// caller sends "cancel" and waits for the end-of-workflow callback before it calls this.
__attribute__((visibility("default"))) int zqim_endWorkflow(void) {
    Engine& e = engine();
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        logLine(30, "zqim_endWorkflow: mode %d", e.mode.load());
        if (e.busy) return kWrongState;
        if (e.worker.joinable()) finished = std::move(e.worker);
        e.started = false;
        e.callback = nullptr;
    }
    if (finished.joinable()) finished.join();
    return kOk;
}

// Needs no started workflow. The same function is given to the shared utilities, so their messages
// and the engine's arrive in one place.
__attribute__((visibility("default"))) int qvimSetLoggerFnPtr(ZQIMLogFunction function) {
    gLog = function;
    AMBRELUtils::SetLogger(function, nullptr);
    return kOk;
}

}  // extern "C"
