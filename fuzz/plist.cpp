// Property lists: Info.plist files of bundles, the disk-image tool's
// "info -plist" answer and the plist embedded in Mach-O files and images.
// Entry point: platform::PropertyList::parse (XML form only) and the lookups
// the callers make on what it gives.

#include "fuzz/support/FuzzSupport.h"
#include "platform/PropertyList.h"

namespace {

// Walks the value the way callers do; depth is bounded by the parser.
size_t walk(const platform::PlistValue& value, int depth) {
    LF_FUZZ_CHECK(depth <= 300);
    size_t count = 1;
    for (const auto& item : value.items) count += walk(item, depth + 1);
    for (const auto& member : value.members) count += walk(member.second, depth + 1);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::PlistValue plist;
    if (!platform::PropertyList::parse(std::string(reinterpret_cast<const char*>(data), size), plist)) return 0;
    walk(plist, 0);
    for (const char* key : {"CFBundleVersion", "CFBundleShortVersionString", "images"}) {
        const platform::PlistValue* v = plist.get(key);
        if (v && v->isArray()) {
            for (const auto& entry : v->items) {
                (void)entry.get("image-path");
                (void)entry.get("system-entities");
            }
        }
    }
    return 0;
}
