#pragma once

#include <string>

namespace zebOSUtilities {

// A new UUID in canonical form: 36 upper-case characters, 8-4-4-4-12. Always true.
bool utilGetUUIDString(std::string& uuid);

}  // namespace zebOSUtilities
