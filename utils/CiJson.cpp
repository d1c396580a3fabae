#include "utils/CiJson.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace CiJson {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int compareNames(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(fold(a[i]));
        const unsigned char y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

Value::Value(ValueType type) : type_(type) {}
Value::Value(int value) : type_(intValue), int_(value) {}
Value::Value(unsigned int value) : type_(uintValue), uint_(value) {}
Value::Value(long long value) : type_(intValue), int_(value) {}
Value::Value(unsigned long long value) : type_(uintValue), uint_(value) {}
Value::Value(long value) : type_(intValue), int_(value) {}
Value::Value(unsigned long value) : type_(uintValue), uint_(value) {}
Value::Value(double value) : type_(realValue), real_(value) {}
Value::Value(const char* value) : type_(stringValue), string_(value ? value : "") {}
Value::Value(const std::string& value) : type_(stringValue), string_(value) {}
Value::Value(bool value) : type_(booleanValue), bool_(value) {}

const Value& Value::null() {
    static const Value kNull;
    return kNull;
}

bool Value::isInt64() const {
    if (type_ == intValue) return true;
    if (type_ == uintValue) return uint_ <= static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (type_ == realValue)
        return real_ >= -9223372036854775808.0 && real_ < 9223372036854775808.0 && std::floor(real_) == real_;
    return false;
}

bool Value::isInt() const {
    if (!isInt64()) return false;
    const long long v = asInt64();
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

bool Value::isUInt64() const {
    if (type_ == uintValue) return true;
    if (type_ == intValue) return int_ >= 0;
    if (type_ == realValue) return real_ >= 0 && real_ < 18446744073709551616.0 && std::floor(real_) == real_;
    return false;
}

bool Value::isUInt() const { return isUInt64() && asUInt64() <= std::numeric_limits<unsigned int>::max(); }

std::string Value::asString() const {
    switch (type_) {
        case stringValue:
            return string_;
        case booleanValue:
            return bool_ ? "true" : "false";
        case intValue:
            return std::to_string(int_);
        case uintValue:
            return std::to_string(uint_);
        case realValue: {
            Value copy(real_);
            std::string text = FastWriter().write(copy);
            text.pop_back();
            return text;
        }
        default:
            return "";
    }
}

long long Value::asInt64() const {
    switch (type_) {
        case intValue:
            return int_;
        case uintValue:
            return uint_ > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                       ? std::numeric_limits<long long>::max()
                       : static_cast<long long>(uint_);
        case realValue:
            if (std::isnan(real_)) return 0;
            if (real_ <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
            if (real_ >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
            return static_cast<long long>(real_);
        case booleanValue:
            return bool_ ? 1 : 0;
        default:
            return 0;
    }
}

unsigned long long Value::asUInt64() const {
    switch (type_) {
        case uintValue:
            return uint_;
        case intValue:
            return int_ < 0 ? 0 : static_cast<unsigned long long>(int_);
        case realValue:
            if (std::isnan(real_) || real_ <= 0) return 0;
            if (real_ >= 18446744073709551615.0) return std::numeric_limits<unsigned long long>::max();
            return static_cast<unsigned long long>(real_);
        case booleanValue:
            return bool_ ? 1 : 0;
        default:
            return 0;
    }
}

int Value::asInt() const {
    const long long v = asInt64();
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

unsigned int Value::asUInt() const {
    const unsigned long long v = asUInt64();
    return static_cast<unsigned int>(std::min<unsigned long long>(v, std::numeric_limits<unsigned int>::max()));
}

double Value::asDouble() const {
    switch (type_) {
        case realValue:
            return real_;
        case intValue:
            return static_cast<double>(int_);
        case uintValue:
            return static_cast<double>(uint_);
        case booleanValue:
            return bool_ ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

bool Value::asBool() const {
    switch (type_) {
        case booleanValue:
            return bool_;
        case intValue:
            return int_ != 0;
        case uintValue:
            return uint_ != 0;
        case realValue:
            return real_ != 0.0 && !std::isnan(real_);
        default:
            return false;
    }
}

Value::ArrayIndex Value::size() const {
    if (type_ == arrayValue) return static_cast<ArrayIndex>(array_.size());
    if (type_ == objectValue) return static_cast<ArrayIndex>(object_.size());
    return 0;
}

bool Value::empty() const { return isNull() || ((isArray() || isObject()) && size() == 0); }

void Value::clear() {
    array_.clear();
    object_.clear();
}

Value& Value::operator[](ArrayIndex index) {
    if (type_ != arrayValue) *this = Value(arrayValue);
    if (index >= array_.size()) array_.resize(static_cast<size_t>(index) + 1);
    return array_[index];
}

Value& Value::operator[](int index) { return (*this)[static_cast<ArrayIndex>(index < 0 ? 0 : index)]; }

const Value& Value::operator[](ArrayIndex index) const {
    if (type_ != arrayValue || index >= array_.size()) return null();
    return array_[index];
}

const Value& Value::operator[](int index) const {
    if (index < 0) return null();
    return (*this)[static_cast<ArrayIndex>(index)];
}

Value& Value::append(const Value& value) {
    if (type_ != arrayValue) *this = Value(arrayValue);
    array_.push_back(value);
    return array_.back();
}

std::vector<Value::Member>::iterator Value::lowerBound(const std::string& name) {
    return std::lower_bound(object_.begin(), object_.end(), name,
                            [](const Member& m, const std::string& n) { return compareNames(m.first, n) < 0; });
}

Value& Value::operator[](const std::string& name) {
    if (type_ != objectValue) *this = Value(objectValue);
    auto it = lowerBound(name);
    if (it != object_.end() && compareNames(it->first, name) == 0) return it->second;
    it = object_.insert(it, Member(name, Value()));
    return it->second;
}

Value& Value::operator[](const char* name) { return (*this)[std::string(name ? name : "")]; }

const Value* Value::find(const std::string& name) const {
    if (type_ != objectValue) return nullptr;
    auto it = std::lower_bound(object_.begin(), object_.end(), name,
                               [](const Member& m, const std::string& n) { return compareNames(m.first, n) < 0; });
    if (it != object_.end() && compareNames(it->first, name) == 0) return &it->second;
    return nullptr;
}

const Value& Value::operator[](const std::string& name) const {
    const Value* found = find(name);
    return found ? *found : null();
}

const Value& Value::operator[](const char* name) const { return (*this)[std::string(name ? name : "")]; }

bool Value::isMember(const std::string& name) const { return find(name) != nullptr; }

Value Value::get(const std::string& name, const Value& defaultValue) const {
    const Value* found = find(name);
    return found ? *found : defaultValue;
}

bool Value::removeMember(const std::string& name) {
    if (type_ != objectValue) return false;
    auto it = lowerBound(name);
    if (it == object_.end() || compareNames(it->first, name) != 0) return false;
    object_.erase(it);
    return true;
}

Value::Members Value::getMemberNames() const {
    Members names;
    for (const Member& m : object_) names.push_back(m.first);
    return names;
}

bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case nullValue:
            return true;
        case intValue:
            return int_ == other.int_;
        case uintValue:
            return uint_ == other.uint_;
        case realValue:
            return real_ == other.real_;
        case stringValue:
            return string_ == other.string_;
        case booleanValue:
            return bool_ == other.bool_;
        case arrayValue:
            return array_ == other.array_;
        case objectValue:
            if (object_.size() != other.object_.size()) return false;
            for (size_t i = 0; i < object_.size(); ++i)
                if (compareNames(object_[i].first, other.object_[i].first) != 0 ||
                    object_[i].second != other.object_[i].second)
                    return false;
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reader

namespace {

class Parser {
public:
    Parser(const char* begin, const char* end) : p_(begin), end_(end), begin_(begin) {}

    bool document(Value& root, std::string& error) {
        Value value;
        if (!skipSpace() || !parseValue(value, 0)) return fail(error);
        if (!skipSpace()) return fail(error);
        if (p_ != end_) {
            error_ = "Extra non-whitespace after JSON value.";
            return fail(error);
        }
        root = std::move(value);
        return true;
    }

private:
    static constexpr int kMaxDepth = 1000;

    bool fail(std::string& error) {
        if (error_.empty()) error_ = "Syntax error: value, object or array expected.";
        int line = 1, column = 1;
        for (const char* q = begin_; q < p_ && q < end_; ++q) {
            if (*q == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error = "* Line " + std::to_string(line) + ", Column " + std::to_string(column) + "\n  " + error_ + "\n";
        return false;
    }

    bool error(const char* text) {
        error_ = text;
        return false;
    }

    // Skips white space and comments; false for an unterminated comment.
    bool skipSpace() {
        for (;;) {
            while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
            if (p_ + 1 < end_ && p_[0] == '/' && p_[1] == '/') {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else if (p_ + 1 < end_ && p_[0] == '/' && p_[1] == '*') {
                const char* close = p_ + 2;
                while (close + 1 < end_ && !(close[0] == '*' && close[1] == '/')) ++close;
                if (close + 1 >= end_) return error("Unterminated comment.");
                p_ = close + 2;
            } else {
                return true;
            }
        }
    }

    bool literal(const char* word) {
        const size_t n = std::char_traits<char>::length(word);
        if (static_cast<size_t>(end_ - p_) < n || std::char_traits<char>::compare(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    bool parseValue(Value& out, int depth) {
        if (depth > kMaxDepth) return error("Exceeded stackLimit in readValue().");
        if (p_ >= end_) return error("Syntax error: value, object or array expected.");
        switch (*p_) {
            case '{':
                return parseObject(out, depth);
            case '[':
                return parseArray(out, depth);
            case '"': {
                std::string s;
                if (!parseString(s)) return false;
                out = Value(s);
                return true;
            }
            case 't':
                if (!literal("true")) break;
                out = Value(true);
                return true;
            case 'f':
                if (!literal("false")) break;
                out = Value(false);
                return true;
            case 'n':
                if (!literal("null")) break;
                out = Value();
                return true;
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parseNumber(out);
        }
        return error("Syntax error: value, object or array expected.");
    }

    bool parseObject(Value& out, int depth) {
        ++p_;
        out = Value(objectValue);
        if (!skipSpace()) return false;
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!skipSpace()) return false;
            if (p_ >= end_ || *p_ != '"') return error("Missing '}' or object member name");
            std::string name;
            if (!parseString(name)) return false;
            if (!skipSpace()) return false;
            if (p_ >= end_ || *p_ != ':') return error("Missing ':' after object member name");
            ++p_;
            if (!skipSpace()) return false;
            Value member;
            if (!parseValue(member, depth + 1)) return false;
            out[name] = std::move(member);  // a repeated name keeps its first spelling, takes the last value
            if (!skipSpace()) return false;
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return true;
            }
            return error("Missing ',' or '}' in object declaration");
        }
    }

    bool parseArray(Value& out, int depth) {
        ++p_;
        out = Value(arrayValue);
        if (!skipSpace()) return false;
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!skipSpace()) return false;
            Value element;
            if (!parseValue(element, depth + 1)) return false;
            out.append(element);
            if (!skipSpace()) return false;
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            return error("Missing ',' or ']' in array declaration");
        }
    }

    static void appendUtf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(unsigned& value) {
        if (end_ - p_ < 4) return error("Bad unicode escape sequence in string: four digits expected.");
        value = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return error("Bad unicode escape sequence in string: hexadecimal digit expected.");
            }
        }
        return true;
    }

    bool parseString(std::string& out) {
        ++p_;  // opening quote
        out.clear();
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= end_) break;
            const char e = *p_++;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                            return error("additional six characters expected to parse unicode surrogate pair.");
                        p_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return error("expecting another \\u token to begin the second half of a unicode "
                                         "surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return error("Bad escape sequence in string");
            }
        }
        return error("Missing '\"' at the end of the string.");
    }

    bool parseNumber(Value& out) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        const char* digits = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        if (p_ == digits) return error("Syntax error: value, object or array expected.");
        bool real = false;
        if (p_ < end_ && *p_ == '.') {
            real = true;
            ++p_;
            const char* fraction = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == fraction) return error("is not a number.");
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            real = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* exponent = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == exponent) return error("is not a number.");
        }
        const std::string text(start, p_);
        if (!real) {
            errno = 0;
            if (text[0] == '-') {
                const long long v = std::strtoll(text.c_str(), nullptr, 10);
                if (errno == 0) {
                    out = Value(v);
                    return true;
                }
            } else {
                const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
                if (errno == 0) {
                    // Like jsoncpp: non-negative numbers that fit a signed value are signed.
                    if (v <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
                        out = Value(static_cast<long long>(v));
                    } else {
                        out = Value(v);
                    }
                    return true;
                }
            }
        }
        out = Value(std::strtod(text.c_str(), nullptr));  // also integers too large for 64 bits
        return true;
    }

    const char* p_;
    const char* end_;
    const char* begin_;
    std::string error_;
};

// ---------------------------------------------------------------------------
// Writer

void writeString(std::string& out, const std::string& s) {
    static const char* const kHex = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        unsigned cp = c;
        size_t length = 1;
        if (c >= 0x80) {
            // Decode one UTF-8 sequence; a broken one becomes U+FFFD.
            size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
            bool ok = extra > 0 && i + extra < s.size();
            cp = c & (0x3F >> extra);
            for (size_t k = 1; ok && k <= extra; ++k) {
                const unsigned char cc = static_cast<unsigned char>(s[i + k]);
                ok = (cc & 0xC0) == 0x80;
                cp = (cp << 6) | (cc & 0x3F);
            }
            static const unsigned kMin[4] = {0, 0x80, 0x800, 0x10000};
            if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
            if (ok) {
                length = extra + 1;
            } else {
                cp = 0xFFFD;
            }
        }
        i += length;
        if (cp >= 0x20 && cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto escape = [&](unsigned unit) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            escape(0xD800 + (cp >> 10));
            escape(0xDC00 + (cp & 0x3FF));
        } else {
            escape(cp);
        }
    }
    out += '"';
}

void writeReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "null";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text = buffer;
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    out += text;
}

void writeValue(std::string& out, const Value& v) {
    switch (v.type()) {
        case nullValue:
            out += "null";
            break;
        case intValue:
            out += std::to_string(v.asInt64());
            break;
        case uintValue:
            out += std::to_string(v.asUInt64());
            break;
        case realValue:
            writeReal(out, v.asDouble());
            break;
        case stringValue:
            writeString(out, v.asString());
            break;
        case booleanValue:
            out += v.asBool() ? "true" : "false";
            break;
        case arrayValue:
            out += '[';
            for (Value::ArrayIndex i = 0; i < v.size(); ++i) {
                if (i) out += ',';
                writeValue(out, v[i]);
            }
            out += ']';
            break;
        case objectValue: {
            out += '{';
            bool first = true;
            for (const Value::Member& m : v.members()) {
                if (!first) out += ',';
                first = false;
                writeString(out, m.first);
                out += ':';
                writeValue(out, m.second);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

bool Reader::parse(const std::string& document, Value& root, bool collectComments) {
    return parse(document.data(), document.data() + document.size(), root, collectComments);
}

bool Reader::parse(const char* begin, const char* end, Value& root, bool) {
    errors_.clear();
    if (!begin || !end || end < begin) {
        errors_ = "* Line 1, Column 1\n  Syntax error: value, object or array expected.\n";
        return false;
    }
    Parser parser(begin, end);
    return parser.document(root, errors_);
}

std::string FastWriter::write(const Value& root) {
    std::string out;
    writeValue(out, root);
    out += '\n';
    return out;
}

}  // namespace CiJson
