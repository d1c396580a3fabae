#pragma once

#include <string>

#include "utils/CiJson.h"

namespace Dictionary {

// UTF-16 bytes to UTF-8: a byte-order mark decides the order, without one
// the text is big-endian. An odd byte count or a broken surrogate pair gives
// the empty text.
std::string utf16ToUtf8(const std::string& bytes);

// The dictionary in a file's UTF-16 bytes; false when it is not a JSON
// object (comments allowed).
bool parse(const std::string& bytes, CiJson::Value& dictionary);

// The "message" text of key (any case); empty when absent.
std::string message(const CiJson::Value& dictionary, const std::string& key);

}  // namespace Dictionary
