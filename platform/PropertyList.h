#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// A property-list value read from the XML form; binary property lists are not read.
struct PlistValue {
    enum class Type { None, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
    Type type = Type::None;
    // String, Date and Data (Base64 as written) keep their text; numbers
    // their digits; Boolean "true" or "false".
    std::string text;
    std::vector<PlistValue> items;                           // Array
    std::vector<std::pair<std::string, PlistValue>> members;  // Dictionary, in document order

    bool isDictionary() const { return type == Type::Dictionary; }
    bool isArray() const { return type == Type::Array; }
    bool isString() const { return type == Type::String; }
    // First member of that name, null when absent or not a dictionary.
    const PlistValue* get(const std::string& key) const;
};

struct PropertyList {
    // Parses an XML property list (no network, no DTD, no entity expansion).
    static bool parse(const std::string& bytes, PlistValue& out);
    static bool readFile(const std::string& path, PlistValue& out);
};

}  // namespace platform
