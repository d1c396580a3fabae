#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The installer's JSON values. Shaped like jsoncpp's Json::Value, with one
// rule of their own: object member names compare without regard to ASCII
// case for lookup, insertion (the first spelling stays) and order (members
// are listed and written in case-insensitive ascending order, "a_b" before
// "aB"). Conversions never throw: a value of another kind converts to a
// neutral value (0, false, "").
namespace CiJson {

enum ValueType { nullValue = 0, intValue, uintValue, realValue, stringValue, booleanValue, arrayValue, objectValue };

// Case-insensitive order of member names (ASCII letters folded).
int compareNames(const std::string& a, const std::string& b);

class Value {
public:
    using Member = std::pair<std::string, Value>;
    using Members = std::vector<std::string>;
    using ArrayIndex = unsigned int;

    Value(ValueType type = nullValue);
    Value(int value);
    Value(unsigned int value);
    Value(long long value);
    Value(unsigned long long value);
    Value(long value);
    Value(unsigned long value);
    Value(double value);
    Value(const char* value);
    Value(const std::string& value);
    Value(bool value);

    static const Value& null();

    ValueType type() const { return type_; }
    bool isNull() const { return type_ == nullValue; }
    bool isBool() const { return type_ == booleanValue; }
    bool isInt() const;
    bool isInt64() const;
    bool isUInt() const;
    bool isUInt64() const;
    bool isIntegral() const { return type_ == intValue || type_ == uintValue; }
    bool isDouble() const { return type_ == realValue; }
    bool isNumeric() const { return isIntegral() || isDouble(); }
    bool isString() const { return type_ == stringValue; }
    bool isArray() const { return type_ == arrayValue; }
    bool isObject() const { return type_ == objectValue; }

    std::string asString() const;
    int asInt() const;
    unsigned int asUInt() const;
    long long asInt64() const;
    unsigned long long asUInt64() const;
    double asDouble() const;
    bool asBool() const;

    // Elements of an array or members of an object; 0 otherwise.
    ArrayIndex size() const;
    bool empty() const;
    void clear();

    // Array access. The mutable form turns a null value into an array and
    // grows it with nulls; the const form gives null beyond the end.
    Value& operator[](ArrayIndex index);
    Value& operator[](int index);
    const Value& operator[](ArrayIndex index) const;
    const Value& operator[](int index) const;
    Value& append(const Value& value);

    // Member access by name, case-insensitive. The mutable form turns a
    // value that is not an object into an empty object and adds the member
    // when missing; the const form gives null for a missing member.
    Value& operator[](const std::string& name);
    Value& operator[](const char* name);
    const Value& operator[](const std::string& name) const;
    const Value& operator[](const char* name) const;
    const Value* find(const std::string& name) const;
    bool isMember(const std::string& name) const;
    Value get(const std::string& name, const Value& defaultValue) const;
    bool removeMember(const std::string& name);
    Members getMemberNames() const;
    // Members in case-insensitive order, with the spelling first stored.
    const std::vector<Member>& members() const { return object_; }

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    std::vector<Member>::iterator lowerBound(const std::string& name);

    ValueType type_ = nullValue;
    long long int_ = 0;
    unsigned long long uint_ = 0;
    double real_ = 0;
    bool bool_ = false;
    std::string string_;
    std::vector<Value> array_;
    std::vector<Member> object_;
};

// Reads JSON text with comments allowed; any value may be the root.
class Reader {
public:
    bool parse(const std::string& document, Value& root, bool collectComments = true);
    bool parse(const char* begin, const char* end, Value& root, bool collectComments = true);
    std::string getFormattedErrorMessages() const { return errors_; }

private:
    std::string errors_;
};

// Compact writer: one line ending in "\n".
class FastWriter {
public:
    std::string write(const Value& root);
};

}  // namespace CiJson
