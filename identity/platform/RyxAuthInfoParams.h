#pragma once

#include <cstdint>
#include <string>

#include "identity/frame/RyxJson.h"
#include "platform/PropertyList.h"

namespace tarvo::ryx::internal {

// An administrator's business sign-in parameters: the "AuthInfo" dictionary
// of the first of three machine-wide sources below "<root>/Library" that has
// one: "Preferences/<file>", the preferences of the domain "<file>"
// ("Preferences/<file>.plist") and "Managed Preferences/<file>", where <file>
// is the authentication-information domain and ".plist".
extern const char* const kRyxAuthInfoDomain;
extern const char* const kRyxAuthInfoEntry;  // "AuthInfo"

// Copies the entries of the found dictionary into params: a text as text, a
// number as its integer, a non-empty array of texts as an array; an empty
// array adds nothing; any other entry is logged and skipped. 0 when a
// dictionary was found (even an empty one); 1 when no source has an
// "AuthInfo", or when it is not a dictionary (with a storage telemetry event).
uint32_t GetOzmAuthInfoParamsFromDevice(Json::Value& params);

// The conversion alone; throws std::invalid_argument when authInfo is not a dictionary.
void CopyAuthInfoToJson(const platform::PlistValue& authInfo, Json::Value& params);

}  // namespace tarvo::ryx::internal
