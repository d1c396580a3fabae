#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The project's shared libraries carry their "Info.plist" in an ELF section
// named ".info_plist", the counterpart of the Mach-O "__info_plist" section.

// True when the bytes start with the ELF magic number.
bool IsElfImage(const unsigned char* data, size_t size);

// The contents of the first ".info_plist" section of an ELF image (32- or
// 64-bit, either byte order), found through the section headers and the
// section-name table, without trailing zero bytes. Every offset and size
// read from the image is checked against its size first. False when the
// image is not ELF, is cut short or has no such section.
bool ReadElfInfoPlist(const unsigned char* data, size_t size, std::string& plist);

}  // namespace platform
