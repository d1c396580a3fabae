#include "identity/platform/StringUtils.h"

#include <cctype>
#include <regex>

namespace tarvo::ryx::internal {

std::vector<std::string> StringUtils::Split(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    try {
        const std::regex pattern(delimiter, std::regex::ECMAScript);
        auto pos = text.cbegin();
        bool matched = false;
        for (std::sregex_iterator it(text.cbegin(), text.cend(), pattern), end; it != end; ++it) {
            matched = true;
            pieces.emplace_back(pos, (*it)[0].first);
            pos = (*it)[0].second;
        }
        if (!matched) return {text};
        if (pos != text.cend()) pieces.emplace_back(pos, text.cend());
        return pieces;
    } catch (const std::exception&) {
        return {text};
    }
}

bool StringUtils::NativeToUTF8(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool StringUtils::UTF8ToNative(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool StringUtils::UTF8ToNative(const char* in, std::string& out) {
    if (!in) return false;
    out = in;
    return true;
}

bool StringUtils::NSStrToUTF8(const std::string* in, std::string& out) {
    if (!in) return false;
    out = *in;
    return true;
}

bool StringUtils::CompareStr(std::string a, std::string b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool StringUtils::ConvertPairVectorToQueryString(const Pairs* pairs, std::string& query) {
    if (!pairs) return false;
    for (const auto& pair : *pairs) {
        std::string name;
        std::string value;
        UrlEncodeString(pair.first, name);
        UrlEncodeString(pair.second, value);
        if (!query.empty()) query += "&";
        query += name;
        query += "=";
        query += value;
    }
    return true;
}

bool StringUtils::ConvertQueryStringToVectorPair(const std::string& query, Pairs* pairs) {
    if (!pairs) return false;
    if (query.empty()) return true;
    for (const std::string& piece : Split(query, "&")) {
        std::vector<std::string> parts = Split(piece, "=");
        if (parts.size() == 2) pairs->emplace_back(parts[0], parts[1]);
    }
    return true;
}

bool StringUtils::ConvertQueryStringToDecodedPairs(const std::string& query, Pairs* pairs) {
    Pairs encoded;
    if (!pairs || !ConvertQueryStringToVectorPair(query, &encoded)) return false;
    for (const auto& [name, text] : encoded) pairs->emplace_back(UrlDecodeString(name), UrlDecodeString(text));
    return true;
}

char StringUtils::ConvertToHex(const char& nibble) { return "0123456789abcdef"[nibble & 0x0f]; }

void AppendPercentEncoded(const char* begin, const char* end, std::string& out) {
    for (const char* p = begin; p != end && *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += StringUtils::ConvertToHex(static_cast<char>(c >> 4));
            out += StringUtils::ConvertToHex(static_cast<char>(c));
        }
    }
}

bool StringUtils::UrlEncodeString(const std::string& in, std::string& out) {
    if (in.empty()) {
        out.clear();
        return true;
    }
    AppendPercentEncoded(in.data(), in.data() + in.size(), out);
    return true;
}

std::string StringUtils::UrlDecodeString(const std::string& in) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < in.size() && digit(in[i + 1]) >= 0 && digit(in[i + 2]) >= 0) {
            out += static_cast<char>(digit(in[i + 1]) * 16 + digit(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool StringUtils::IsValidUTF8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        size_t extra = 0;
        uint32_t value = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            value = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            value = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) <= extra) return false;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            value = (value << 6) | (p[i] & 0x3f);
        }
        if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000)) return false;  // overlong
        if (value >= 0xd800 && value <= 0xdfff) return false;                                // surrogate
        if (value > 0x10ffff) return false;
        p += extra + 1;
    }
    return true;
}

}  // namespace tarvo::ryx::internal
