/*
 * Sorts addresses by fixed prefixes below an origin and cuts values out of them as plain text.
 * route decides what an address is; type3Target, queryParameter and readResult then take out the
 * part that such an address carries. The functions keep no state and report a missing part by
 * false, an empty string or Result::Unknown.
 */
#include "ui/OzmUrlRouter.h"

#include "utils/StringUtils.h"

namespace OzmUrlRouter {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare stops at the end of text, so a shorter text simply compares unequal and needs no
    // length check.
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

bool decoded(std::string text, std::string& out) {
    // The by-value copy is decoded, so out changes only on success.
    if (!AMBRELUtils::StringUtils::GetURLDecodedString(text)) return false;
    out = text;
    return true;
}

}  // namespace

Route route(const std::string& url, const std::string& origin) {
    if (origin.empty()) return Route::IdentityPage;
    // The origin is itself the start of the longer prefixes, so the bare origin must be tested
    // last; tested first, it would turn "type3" and delegation addresses into Final.
    if (startsWith(url, origin + "type3")) return Route::Type3;
    if (startsWith(url, origin + "delegation_start")) return Route::DelegationStart;
    if (startsWith(url, origin + "delegation_end") || startsWith(url, origin + "delegation_error"))
        return Route::DelegationEnd;
    if (startsWith(url, origin)) return Route::Final;
    return Route::IdentityPage;
}

bool type3Target(const std::string& url, const std::string& origin, std::string& target) {
    const size_t skip = origin.size() + std::string("type3?redirect_uri=").size();
    if (url.size() <= skip) return false;
    return decoded(url.substr(skip), target) && !target.empty();
}

std::string queryParameter(const std::string& url, const std::string& name) {
    const size_t question = url.find('?');
    if (question == std::string::npos) return "";
    const size_t hash = url.find('#', question);
    const std::string query = url.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    for (size_t at = 0; at <= query.size();) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string piece = query.substr(at, end - at);
        const size_t eq = piece.find('=');
        if (eq != std::string::npos && piece.compare(0, eq, name) == 0 && eq == name.size()) {
            std::string value;
            return decoded(piece.substr(eq + 1), value) ? value : std::string();
        }
        at = end + 1;
    }
    return "";
}

Result readResult(const std::string& url) {
    Result result;
    for (size_t at = url.find("code="); at != std::string::npos; at = url.find("code=", at + 1)) {
        // A match inside a longer name is passed over: in "?xcode=1&code=7" the first hit follows
        // an "x", the second follows "&" and gives "7".
        if (at == 0 || (url[at - 1] != '?' && url[at - 1] != '&' && url[at - 1] != '#')) continue;
        const size_t from = at + 5;
        const size_t end = url.find('&', from);
        result.kind = Result::Code;
        result.value = url.substr(from, end == std::string::npos ? std::string::npos : end - from);
        return result;
    }
    const size_t error = url.find("error=");
    if (error == std::string::npos) return result;
    result.value = url.substr(error + 6);
    result.kind = result.value == "user_cancelled" ? Result::Cancelled : Result::Error;
    return result;
}

std::string forLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string errorWord(const std::string& error) { return error.substr(0, error.find_first_of("&#")); }

}  // namespace OzmUrlRouter
