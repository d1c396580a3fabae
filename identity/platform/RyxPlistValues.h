#pragma once

#include <cstdint>
#include <string>

#include "platform/PropertyList.h"

namespace tarvo::ryx::internal {

// The readings of one property-list value that the SDK's external switches
// and sign-in parameters take. Each answers false when the value has no such reading.

// The configuration text: a string's own text, a boolean "1" or "0", a
// number its decimal digits (a real with a fraction as written).
bool PlistConfigText(const platform::PlistValue& value, std::string& text);
// The 32-bit integer of a number or a boolean; reals are cut toward zero and
// values outside the range clamped.
bool PlistIntValue(const platform::PlistValue& value, int32_t& number);
// A boolean; a number is true when not 0; a string is true when, after
// blanks, an optional sign and zeros, it starts with Y, y, T, t or a digit 1 to 9.
bool PlistBoolValue(const platform::PlistValue& value, bool& flag);

}  // namespace tarvo::ryx::internal
