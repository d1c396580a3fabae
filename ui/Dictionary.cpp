/*
 * Turns a UTF-16 dictionary file into UTF-8, parses it as JSON and looks up message texts in it.
 * Errors come back as empty text or false.
 */
#include "ui/Dictionary.h"

#include <cstdint>

namespace {

// Writes one code point as one to four bytes: 0x20AC is below 0x10000 and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Dictionary::utf16ToUtf8(const std::string& bytes) {
    if (bytes.size() % 2 != 0) return "";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    bool little = false;
    // The mark is stepped over so that it does not end up in the output.
    if (bytes.size() >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        little = true;
        i = 2;
    } else if (bytes.size() >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        i = 2;
    }
    auto unit = [&](size_t at) -> uint32_t {
        return little ? (p[at] | (p[at + 1] << 8)) : ((p[at] << 8) | p[at + 1]);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (; i < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return "";
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return "";
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return "";
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool Dictionary::parse(const std::string& bytes, CiJson::Value& dictionary) {
    const std::string text = utf16ToUtf8(bytes);
    // Broken UTF-16, an empty file and a lone byte-order mark all end here.
    if (text.empty()) return false;
    CiJson::Value root;
    CiJson::Reader reader;
    if (!reader.parse(text, root, false) || !root.isObject()) return false;
    // Assigned after the checks, so a failed parse leaves the caller's dictionary as it was.
    dictionary = root;
    return true;
}

std::string Dictionary::message(const CiJson::Value& dictionary, const std::string& key) {
    if (!dictionary.isObject()) return "";
    const CiJson::Value& entry = dictionary[key];
    if (!entry.isObject()) return "";
    const CiJson::Value& text = entry["message"];
    return text.isString() ? text.asString() : "";
}
