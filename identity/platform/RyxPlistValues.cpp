#include "identity/platform/RyxPlistValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvo::ryx::internal {

namespace {

using Type = platform::PlistValue::Type;

// The whole text as a finite number.
bool parseNumber(const std::string& text, long double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long double parsed = std::strtold(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(parsed)) return false;
    out = parsed;
    return true;
}

}  // namespace

bool PlistConfigText(const platform::PlistValue& value, std::string& text) {
    switch (value.type) {
        case Type::String:
            text = value.text;
            return true;
        case Type::Boolean:
            text = value.text == "true" ? "1" : "0";
            return true;
        case Type::Integer:
        case Type::Real: {
            long double number = 0;
            const long double limit = static_cast<long double>(std::numeric_limits<long long>::max());
            if (parseNumber(value.text, number) && std::trunc(number) == number &&
                std::fabs(number) < limit) {
                text = std::to_string(static_cast<long long>(number));
            } else {
                text = value.text;
            }
            return true;
        }
        default:
            return false;
    }
}

bool PlistIntValue(const platform::PlistValue& value, int32_t& number) {
    if (value.type == Type::Boolean) {
        number = value.text == "true" ? 1 : 0;
        return true;
    }
    if (value.type != Type::Integer && value.type != Type::Real) return false;
    long double parsed = 0;
    if (!parseNumber(value.text, parsed)) return false;
    parsed = std::trunc(parsed);
    if (parsed > std::numeric_limits<int32_t>::max()) parsed = std::numeric_limits<int32_t>::max();
    if (parsed < std::numeric_limits<int32_t>::min()) parsed = std::numeric_limits<int32_t>::min();
    number = static_cast<int32_t>(parsed);
    return true;
}

bool PlistBoolValue(const platform::PlistValue& value, bool& flag) {
    switch (value.type) {
        case Type::Boolean:
            flag = value.text == "true";
            return true;
        case Type::Integer:
        case Type::Real: {
            long double parsed = 0;
            if (!parseNumber(value.text, parsed)) return false;
            flag = parsed != 0;
            return true;
        }
        case Type::String: {
            size_t at = 0;
            const std::string& t = value.text;
            while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
            if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
            while (at < t.size() && t[at] == '0') ++at;
            flag = at < t.size() && (t[at] == 'Y' || t[at] == 'y' || t[at] == 'T' || t[at] == 't' ||
                                     (t[at] >= '1' && t[at] <= '9'));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace tarvo::ryx::internal
