#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvo::ryx::internal {

// The SDK's text helpers. Texts are UTF-8; the
// native form is UTF-8 too, so the conversions are plain copies.
class StringUtils {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // Pieces between the matches of delimiter (an ECMAScript regular
    // expression): inner and leading empty pieces are kept, a trailing empty
    // piece is not; no match gives the whole text (so "" gives [""]). A
    // delimiter that does not compile never matches.
    static std::vector<std::string> Split(const std::string& text, const std::string& delimiter);

    static bool NativeToUTF8(const std::string& in, std::string& out);
    static bool UTF8ToNative(const std::string& in, std::string& out);
    // False for a null pointer (out unchanged).
    static bool UTF8ToNative(const char* in, std::string& out);
    // The platform's string object is a std::string here; false for none.
    static bool NSStrToUTF8(const std::string* in, std::string& out);

    // Equal without regard to letter case (tolower of the current locale).
    static bool CompareStr(std::string a, std::string b);

    // Appends "name=value" pairs, each percent-encoded, with "&" before each
    // pair when query is not empty. False only for a null list.
    static bool ConvertPairVectorToQueryString(const Pairs* pairs, std::string& query);
    // Appends the pieces of query that split into exactly a name and a value;
    // nothing is decoded. False only for a null list.
    static bool ConvertQueryStringToVectorPair(const std::string& query, Pairs* pairs);
    // The same, each name and value percent-decoded: the inverse of
    // ConvertPairVectorToQueryString, as the stores read attribute lists back.
    static bool ConvertQueryStringToDecodedPairs(const std::string& query, Pairs* pairs);

    // The digit of "0123456789abcdef" at the low four bits.
    static char ConvertToHex(const char& nibble);
    // Percent-encodes in (letters, digits, "-._~" kept, space as "+", every
    // other byte "%xx" lower-case, up to the first zero byte) and appends it
    // to out; an empty in empties out. Always true.
    static bool UrlEncodeString(const std::string& in, std::string& out);
    // The inverse of UrlEncodeString: "+" is a space and "%xx" (either case)
    // its byte; a "%" without two hex digits stays as it is.
    static std::string UrlDecodeString(const std::string& in);

    // True when text is well-formed UTF-8 (no overlong forms, surrogates or
    // values above U+10FFFF).
    static bool IsValidUTF8(const std::string& text);
};

// The percent-encoding of UrlEncodeString and GenericUtils::EncodeUrl,
// appended to out, for the bytes up to the end or the first zero byte.
void AppendPercentEncoded(const char* begin, const char* end, std::string& out);

}  // namespace tarvo::ryx::internal
