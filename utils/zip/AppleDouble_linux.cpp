#include <sys/xattr.h>

#include <cerrno>

#include "utils/zip/AppleDouble.h"

namespace AMBRELUtils {

// Linux has no Apple attribute namespace: the names go under "user.".
int SetUserAttribute(int fd, const AppleDoubleAttribute& attribute) {
    std::string name = "user." + attribute.name;
    if (fsetxattr(fd, name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) return errno;
    return 0;
}

}  // namespace AMBRELUtils
