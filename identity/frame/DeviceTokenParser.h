#pragma once

#include <string>

namespace tarvo::ryx::internal {

// Reads four claims of a device token (header.claims.signature, the claims
// Base64url JSON). Nothing about the token is verified.
class DeviceTokenParser {
public:
    DeviceTokenParser();

    // True when the claims were read. A token that is not three pieces gives
    // false silently with the outputs unchanged; claims that are not JSON, or
    // not an object of texts, numbers and booleans, give false with one error
    // line (outputs read before the failure keep their new texts).
    bool ParseDeviceToken(const std::string& token, std::string& first, std::string& userId, std::string& third,
                          std::string& clientId) const;
    bool ParseDeviceTokenInternal(const std::string& token, std::string& first, std::string& userId,
                                  std::string& third, std::string& clientId) const;

private:
    std::string mComponentName;
};

}  // namespace tarvo::ryx::internal
