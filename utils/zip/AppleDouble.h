#pragma once

#include <string>
#include <vector>

namespace AMBRELUtils {

// One extended attribute carried by an AppleDouble file.
struct AppleDoubleAttribute {
    std::string name;
    std::vector<char> value;
};

// Reads the attributes of the AppleDouble file open at `fd`: the Finder
// information (when not all zero), the resource fork (when not empty) and
// every entry of the "ATTR" block. Access-control lists are left out, and
// values too large for any extended attribute are skipped; of repeated
// resource fork or Finder information entries only the first is read. False
// with a reason when the file is not AppleDouble data, its records overrun
// it, or its values together hold more bytes than the file (records that
// point at the same data again).
bool ReadAppleDouble(int fd, std::vector<AppleDoubleAttribute>& attributes, std::string* reason);

// Sets one extended attribute on the file open at `fd` in the user namespace.
// 0, or the errno of the refusal.
int SetUserAttribute(int fd, const AppleDoubleAttribute& attribute);

}  // namespace AMBRELUtils
