#include "download/package/PDMSettings.h"

#include <cctype>
#include <mutex>

#include "lf/BuildKeys.h"

namespace tarvo {
namespace PackageDownloadManager {

namespace {

struct Values {
    std::mutex mutex;
    std::string packageHost;
    std::string stagingHost;
    std::string codeSigningKey = LF_BUILD_CODESIGN_PUBLIC_KEY;
};

Values& values() {
    static Values v;
    return v;
}

void set(std::string Values::*field, const std::string& value) {
    std::lock_guard<std::mutex> hold(values().mutex);
    values().*field = value;
}

std::string get(std::string Values::*field) {
    std::lock_guard<std::mutex> hold(values().mutex);
    return values().*field;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The "host[:port]" of an absolute "scheme://host[:port]/…" address, lower case; "" otherwise.
std::string authorityOf(const std::string& url, size_t& hostStart) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    hostStart = scheme + 3;
    size_t end = url.find_first_of("/?#", hostStart);
    if (end == std::string::npos) end = url.size();
    return lower(url.substr(hostStart, end - hostStart));
}

// A setting names a host, or a host and port.
bool sameHost(const std::string& authority, const std::string& setting) {
    if (setting.empty()) return false;
    const std::string wanted = lower(setting);
    return authority == wanted || authority.substr(0, authority.find(':')) == wanted;
}

}  // namespace

void PDMSettings::setPackageServiceHost(const std::string& host) { set(&Values::packageHost, host); }
void PDMSettings::setStagingFileServiceHost(const std::string& host) { set(&Values::stagingHost, host); }
void PDMSettings::setCodeSigningPublicKey(const std::string& key) { set(&Values::codeSigningKey, key); }
std::string PDMSettings::packageServiceHost() { return get(&Values::packageHost); }
std::string PDMSettings::stagingFileServiceHost() { return get(&Values::stagingHost); }
std::string PDMSettings::codeSigningPublicKey() { return get(&Values::codeSigningKey); }

std::string ApplySecureHostRule(const std::string& url) {
    static const std::string kPlain = "http://";
    if (url.compare(0, kPlain.size(), kPlain) != 0) return url;
    size_t hostStart = 0;
    const std::string host = authorityOf(url, hostStart);
    const bool packageHost = sameHost(host, PDMSettings::packageServiceHost());
    if (!packageHost && !sameHost(host, PDMSettings::stagingFileServiceHost())) return url;
    std::string secure = "https://" + url.substr(kPlain.size());
    hostStart += 1;
    static const std::string kLabel = "zqmdl.";
    if (packageHost && host.compare(0, kLabel.size(), kLabel) == 0) {
        secure.replace(hostStart, kLabel.size(), "zqmdls.");
    }
    return secure;
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
