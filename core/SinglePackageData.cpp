#include "core/SinglePackageData.h"

#include "utils/CiJson.h"
#include "utils/JSONUtils.h"
#include "utils/StringUtils.h"

SinglePackageData::SinglePackageData(ConfigXml* config) : config(config) {}

bool SinglePackageData::initWithPackageJSON(const std::string& json) {
    CiJson::Value root;
    CiJson::Reader reader;
    if (!reader.parse(StringUtils::NativeToUTF8(json), root, true)) return false;
    // A path lookup on a root that is no object yields the root itself, which
    // would fill every field with the same value.
    if (!root.isObject()) return false;
    struct Member {
        const char* name;
        std::string* field;
    } members[] = {{"packageName", &packageName},       {"packageId", &packageId},
                   {"orgName", &orgName},               {"orgId", &orgId},
                   {"expiryTimestamp", &expiryTimestamp}, {"downloadUrl", &downloadUrl},
                   {"headUrl", &headUrl},               {"downloadFileSize", &downloadFileSize},
                   {"downloadFileName", &downloadFileName}, {"adminConsoleUrl", &adminConsoleUrl}};
    for (const Member& m : members) JSONUtils::jsonGetValue(root, *m.field, m.name, false);
    return true;
}
