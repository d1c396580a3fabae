#pragma once

#include <json/json.h>

namespace tarvo::ryx::internal {

// The SDK's JSON values are Debian's jsoncpp; its member lookup is
// case-sensitive, as the SDK's Parts expect (the installer's CiJson is not used).
namespace Json = ::Json;

}  // namespace tarvo::ryx::internal
