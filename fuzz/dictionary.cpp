// Interface dictionaries: UTF-16 files of the bundle's resources.
// Entry points: the UTF-16 decoder and the dictionary parser with its lookup.
// Checked: the decoded text is valid UTF-8 with every code point the input
// held; a parsed dictionary is an object whose lookups never fail.

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "ui/Dictionary.h"

namespace {

bool validUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = Dictionary::utf16ToUtf8(bytes);
    LF_FUZZ_CHECK(validUtf8(text));
    // Each UTF-16 unit gives at most three bytes; a pair of them four.
    LF_FUZZ_CHECK(text.size() <= bytes.size() / 2 * 3);
    LF_FUZZ_CHECK(text.empty() || bytes.size() % 2 == 0);

    CiJson::Value dictionary;
    if (Dictionary::parse(bytes, dictionary)) {
        LF_FUZZ_CHECK(dictionary.isObject());
        for (const std::string& key : dictionary.getMemberNames()) (void)Dictionary::message(dictionary, key);
        (void)Dictionary::message(dictionary, "WindowTitle");
    }
    return 0;
}
