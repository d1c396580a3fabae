#include "testing/services/IdentityService.h"

#include "identity/frame/TarvoEndpointPaths.h"
#include "identity/net/OZMConnectorConstants.h"

namespace lftest {

namespace {

using C = tarvo::ryx::internal::OZMConnectorConstants;

}  // namespace

IdentityService::IdentityService(ServicesServer& server) {
    for (const char* path : {revokePath(), revokePathV2()})
        server.on("POST", path, [this](const httplib::Request& req, httplib::Response& res) { answerRevoke(req, res); });
}

const char* IdentityService::revokePath() { return tarvo::ryx::internal::kOZMRevokeDeviceTokenURLPath; }
const char* IdentityService::revokePathV2() { return tarvo::ryx::internal::kOZMRevokeDeviceTokenURLPathV2; }

void IdentityService::setAnswerBody(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path].body = std::make_unique<std::string>(body);
}

void IdentityService::addAnswerHeader(const std::string& path, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path].headers.emplace_back(name, value);
}

std::vector<std::pair<std::string, std::string>> IdentityService::formPairs(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find(C::mOZMQueryPairSeparator, start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find(C::mOZMQueryNameValueSeparator);
        if (eq == std::string::npos)
            pairs.emplace_back(httplib::detail::decode_url(pair, true), "");
        else
            pairs.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                               httplib::detail::decode_url(pair.substr(eq + 1), true));
        start = end + 1;
    }
    return pairs;
}

void IdentityService::answerRevoke(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    bool repeated = false;
    for (const auto& pair : formPairs(req.body)) repeated |= !form.emplace(pair).second;
    const auto value = [&form](const std::string& name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    const bool valid = !repeated && value(C::mOZMParamTokenType) == C::mOZMParamTokenTypeValDeviceToken &&
                       !value(C::mOZMParamToken).empty() && !value(C::mOZMParamClientID).empty() &&
                       value(C::mOZMParamCascading) == C::mOZMParamCascadingValAll;
    if (valid) {
        res.status = 200;
        res.set_content("{}", "application/json");
    } else {
        res.status = 400;
        res.set_content("{\"" + C::mOZMParamError + "\":\"" + C::mOZMParamInvalidRequest + "\"}",
                        "application/json");
    }
    finish(req.path, res);
}

void IdentityService::finish(const std::string& path, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = answers_.find(path);
    if (it == answers_.end()) return;
    if (it->second.body) res.set_content(*it->second.body, "application/json");
    for (const auto& header : it->second.headers) res.set_header(header.first, header.second);
}

}  // namespace lftest
