/*
 * Splits a dotted token, Base64-decodes its middle piece and reads four claims from the JSON
 * inside. The public call forwards to the internal one, which reports a failure, thrown or
 * returned, as false. The first and last pieces are only counted, not decoded.
 */
#include "identity/frame/DeviceTokenParser.h"

#include <memory>

#include "identity/frame/DeviceTokenClaims.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxLog.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

namespace {

const char kOperation[] = "ParseDeviceTokenInternal";

}  // namespace

DeviceTokenParser::DeviceTokenParser() : mComponentName("DeviceTokenParser") {}

bool DeviceTokenParser::ParseDeviceToken(const std::string& token, std::string& first, std::string& userId,
                                         std::string& third, std::string& clientId) const {
    return ParseDeviceTokenInternal(token, first, userId, third, clientId);
}

bool DeviceTokenParser::ParseDeviceTokenInternal(const std::string& token, std::string& first,
                                                 std::string& userId, std::string& third,
                                                 std::string& clientId) const {
    try {
        const std::vector<std::string> pieces = StringUtils::Split(token, "\\.");
        // Tested before pieces[1] is indexed; "a.b" leaves here without a log line.
        if (pieces.size() != 3) return false;
        const std::string claims = CryptoUtility().Base64Decode(pieces[1]);
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        std::string errors;
        if (!reader->parse(claims.data(), claims.data() + claims.size(), &value, &errors)) {
            RyxLog(RyxLogError, mComponentName.c_str(), "%s failed to parse the token claims.", kOperation);
            return false;
        }
        // Looked up on a constant value: a missing member reads as null and
        // claims that are no object throw before any output is written.
        const Json::Value& parsed = value;
        // asString throws on an array or object, so the order of these reads decides what a failed
        // call has changed: with user_id an array, third is already replaced while userId, first
        // and clientId keep their texts. An empty object {} gives true and four empty strings.
        third = parsed[claims::kAuthSource].asString();
        userId = parsed[claims::kUserId].asString();
        first = parsed[claims::kDeviceId].asString();
        clientId = parsed[claims::kClientId].asString();
        return true;
    } catch (...) {
        RyxLog(RyxLogError, mComponentName.c_str(), "%s caught an exception", kOperation);
        return false;
    }
}

}  // namespace tarvo::ryx::internal
