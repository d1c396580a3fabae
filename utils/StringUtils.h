#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Static text operations shared by the whole installer. Everything is UTF-8
// std::string; "native" and UTF-8 text are the same here, so conversions are
// copies. Nothing throws: failures answer false or a neutral value and leave
// outputs unchanged. A trailing void* is an optional ambrel::Logger; only the
// Base64 decoders log through it.
class StringUtils {
public:
    // Five signed 64-bit numbers, most significant first ("a.b.c.d.e").
    struct PackageVersion {
        long long fields[5] = {0, 0, 0, 0, 0};
    };

    // Conversions (copies on this platform).
    static bool NativeToUTF8(const std::string& in, std::string& out);
    static bool UTF8ToNative(const std::string& in, std::string& out);
    static bool UTF8ToNative(const char* text, std::string& out, void* logger = nullptr);
    static std::string NativeToUTF8(const std::string& in, void* logger = nullptr);
    static std::string UTF8ToNative(const std::string& in, void* logger = nullptr);

    // Numbers to text.
    static bool IntToNativeString(int value, std::string& out, void* logger = nullptr);
    static std::string IntToNativeString(int value);
    static std::string IntToUTF8(int value);
    static bool LongToNativeString(long long value, std::string& out);
    static bool DoubleToNativeString(double value, std::string& out);
    static bool PtrToNativeStr(const void* pointer, std::string& out, void* logger = nullptr);

    // Text to numbers: leading blanks, optional sign, digits; 0 when none.
    static int NativeStringToInt(const std::string& text, void* logger = nullptr);
    static int UTF8ToInt(const std::string& text, void* logger = nullptr);
    static long long UTF8ToLong(const std::string& text, void* logger = nullptr);
    // Decimal, or hexadecimal after "0x"/"0X"; never octal.
    static long long NativeStringToLong(const std::string& text);

    // A new random (version 4) UUID: 36 upper-case characters, 8-4-4-4-12.
    static bool GUIDString(std::string& out);
    // "Error <n> <system text>"; -1 takes the current errno.
    static std::string GetLastErrorString(int errorNumber = -1);

    // Replaces every occurrence, searching on after each inserted text.
    static void Replace(std::string& text, const std::string& from, const std::string& to);
    // Pieces between delimiters (empty pieces kept); out emptied first.
    static int SplitStrings(std::vector<std::string>& out, const std::string& text, const std::string& delimiter);
    static std::vector<std::string> SplitStrings(const std::string& text, const std::string& delimiter);
    static std::string CombineStrings(const std::vector<std::string>& items, const std::string& delimiter);
    static void CombineStrings(std::string& out, const std::vector<std::string>& items,
                               const std::string& delimiter);
    static std::string ToLower(const std::string& text);
    // Well-formed UTF-8: no overlong forms, surrogates or values beyond
    // U+10FFFF. The one validator of the installer.
    static bool IsValidUTF8(const std::string& text);
    static std::string ToUpper(const std::string& text);

    // Inflates a gzip stream; true only when the stream ended within limit
    // bytes of output (empty input gives true and empty output). On false,
    // out is unchanged.
    static bool GunzipString(const std::string& in, std::string& out, size_t limit = SIZE_MAX);

    // Base64 (RFC 4648 alphabet). text is read up to its zero byte; length
    // must be non-zero. out is set only on success.
    static bool DecodeBase64Data(const char* text, int length, std::string& out, void* logger = nullptr);
    // On success sets size and, when buffer is given and size >= 1, stores a
    // new[] array the caller frees with delete[].
    static bool DecodeBase64Data(const char* text, int length, unsigned char** buffer, int& size,
                                 void* logger = nullptr);
    // The same alphabet with "=" padding and no line breaks; always true.
    static bool EncodeBase64Data(const std::string& bytes, std::string& out);

    // Percent-encoding of UTF-8 text; letters, digits and -_.!~*'() stay.
    static bool GetURLEncodedString(std::string& text);
    static bool GetURLEncodedString(const std::string& in, std::string& out);
    static bool GetURLDecodedString(std::string& text);
    // Name/value pairs after the first "?" (not decoded, fragment not cut).
    static bool GetURLQueryParamsList(const std::string& url, std::map<std::string, std::string>& params);

    // Package versions.
    static bool GetPackageVersionFromPackageVersionString(const std::string& text, PackageVersion& version);
    static bool GetPackageVersionStringFromPackageVersion(const PackageVersion& version, std::string& text);
    static int ComparePackageVersion(const PackageVersion& a, const PackageVersion& b);

    // Dotted numeric versions; with equal prefixes the longer list is larger.
    static int CompareNumericalVersionStrings(const std::string& a, const std::string& b);
};

// "1.2.3" -> {1, 2, 3}, each piece read by NativeStringToLong.
std::vector<long long> GetVersionAsArray(const std::string& text);

namespace AMBRELUtils {
using ::StringUtils;
}  // namespace AMBRELUtils
