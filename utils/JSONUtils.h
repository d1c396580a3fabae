#pragma once

#include <map>
#include <string>

#include "utils/CiJson.h"

// Text out of the installer's JSON values.
namespace JSONUtils {

// The value at a dotted path of member names ("" or "." is the root). The
// walk stops at a value that is not an object and yields it; a missing
// member yields the shared null value.
const CiJson::Value& getJsonValueFromPath(const CiJson::Value& root, const std::string& path);

// The value at path as text: null "", integers in decimal, reals with three
// decimals, booleans "true"/"false". Arrays and objects answer false; with
// expandComposite their texts are appended to out, joined by "{|}".
bool jsonGetValue(const CiJson::Value& root, std::string& out, const std::string& path, bool expandComposite);

// Flag of jsonGetMap: keys are the path + "." + the member's name.
constexpr unsigned kJsonMapPrefixKeys = 2;

// The scalar members of the object at path, by name, into out (arrays and
// objects are left out). False when the node is no object or nothing was stored.
bool jsonGetMap(const CiJson::Value& root, std::map<std::string, std::string>& out, const std::string& path,
                unsigned flags);

}  // namespace JSONUtils
