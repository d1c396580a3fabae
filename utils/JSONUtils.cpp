#include "utils/JSONUtils.h"

#include <cstdio>

#include "utils/StringUtils.h"

namespace JSONUtils {

const CiJson::Value& getJsonValueFromPath(const CiJson::Value& root, const std::string& path) {
    if (path.empty() || path == ".") return root;
    const CiJson::Value* current = &root;
    for (const std::string& piece : StringUtils::SplitStrings(path, ".")) {
        if (current->isNull() || !current->isObject()) break;
        if (piece.empty()) continue;
        current = current->find(piece);
        if (!current) return CiJson::Value::null();
    }
    return *current;
}

namespace {

void appendPiece(std::string& out, const std::string& piece) {
    if (!out.empty()) out += "{|}";
    out += piece;
}

}  // namespace

bool jsonGetValue(const CiJson::Value& root, std::string& out, const std::string& path, bool expandComposite) {
    const CiJson::Value& value = getJsonValueFromPath(root, path);
    switch (value.type()) {
        case CiJson::nullValue:
            out.clear();
            return true;
        case CiJson::intValue:
            out = std::to_string(value.asInt64());
            return true;
        case CiJson::uintValue:
            out = std::to_string(value.asUInt64());
            return true;
        case CiJson::realValue: {
            char buffer[512];
            snprintf(buffer, sizeof buffer, "%.3f", value.asDouble());
            out = buffer;
            return true;
        }
        case CiJson::stringValue:
            out = StringUtils::UTF8ToNative(value.asString());
            return true;
        case CiJson::booleanValue:
            out = value.asBool() ? "true" : "false";
            return true;
        case CiJson::arrayValue:
            if (expandComposite) {
                for (CiJson::Value::ArrayIndex i = 0; i < value.size(); ++i) {
                    std::string text;
                    jsonGetValue(value[i], text, "", true);
                    if (!text.empty()) appendPiece(out, text);
                }
            }
            return false;
        case CiJson::objectValue:
            if (expandComposite) {
                for (const CiJson::Value::Member& member : value.members()) {
                    appendPiece(out, member.first);
                    std::string text;
                    jsonGetValue(member.second, text, "", true);
                    if (!text.empty()) out += "=" + text;
                }
            }
            return false;
    }
    return false;
}

bool jsonGetMap(const CiJson::Value& root, std::map<std::string, std::string>& out, const std::string& path,
                unsigned flags) {
    const CiJson::Value& node = getJsonValueFromPath(root, path);
    const std::string prefix = path == "." ? std::string() : path;
    if (!node.isObject() || node.size() == 0) return false;
    bool stored = false;
    for (const CiJson::Value::Member& member : node.members()) {
        std::string text;
        if (!jsonGetValue(member.second, text, "", (flags & 1) != 0)) continue;
        const std::string key = (flags & kJsonMapPrefixKeys) ? prefix + "." + member.first : member.first;
        out[key] = text;
        stored = true;
    }
    return stored;
}

}  // namespace JSONUtils
