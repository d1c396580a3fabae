// JSON: Application.json, AppInfo.json, embedded package descriptions.
// Entry points: CiJson::Reader (comments allowed, any root), the compact
// writer, the JSONUtils path readers, and SinglePackageData on the same text.
// Checked: what the writer gives for a parsed value reads back, to the same
// value once the writer's U+FFFD replacements have been made.

#include <map>
#include <string>

#include "core/SinglePackageData.h"
#include "fuzz/support/FuzzSupport.h"
#include "utils/CiJson.h"
#include "utils/JSONUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CiJson::Value root;
    CiJson::Reader reader;
    if (reader.parse(text, root, true)) {
        // The writer's text always reads back. It replaces broken UTF-8 with
        // U+FFFD (as jsoncpp does), so names that differed only there may
        // merge once; from then on writing and reading agree exactly.
        const std::string written = CiJson::FastWriter().write(root);
        CiJson::Value again;
        LF_FUZZ_CHECK(CiJson::Reader().parse(written, again, true));
        const std::string rewritten = CiJson::FastWriter().write(again);
        CiJson::Value third;
        LF_FUZZ_CHECK(CiJson::Reader().parse(rewritten, third, true));
        LF_FUZZ_CHECK(third == again && CiJson::FastWriter().write(third) == rewritten);

        // The readers the installer applies to AppInfo.json and package descriptions.
        const CiJson::Value& members = root["MemberGUIDS"];
        for (CiJson::Value::ArrayIndex i = 0; members.isArray() && i < members.size() && i < 64; ++i) {
            (void)members[i]["MemberPath"].asString();
            (void)members[i]["MemberGUID"].asString();
        }
        std::string out;
        for (const char* path : {"", ".", "packageName", "a.b.c", "MemberGUIDS"})
            JSONUtils::jsonGetValue(root, out, path, true);
        std::map<std::string, std::string> map;
        JSONUtils::jsonGetMap(root, map, "", JSONUtils::kJsonMapPrefixKeys);
    } else {
        LF_FUZZ_CHECK(!reader.getFormattedErrorMessages().empty());
    }

    SinglePackageData package(nullptr);
    const bool read = package.initWithPackageJSON(text);
    LF_FUZZ_CHECK(!read || root.isObject());
    return 0;
}
