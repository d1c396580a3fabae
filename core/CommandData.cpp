#include "core/CommandData.h"

#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

bool CommandData::initFromCommandItemXML(const std::string& xml) {
    AMBRELUtils::XMLParser1 parser;
    if (!parser.initWithXMLString(xml)) return false;
    void* root = nullptr;
    std::string element;
    if (!parser.getRootNode(root) || !parser.getNodeTag(root, element)) return false;
    const std::string prefix = "/" + element + "/";

    parser.stringValueForXQuery(prefix + "Path", path);
    FileUtils::ConvertPathToOSPath(path);
    if (path.empty()) return false;
    parser.stringValueListForXQuery(prefix + "Arguments/Argument", arguments, nullptr);
    parser.stringValueListForXQuery(prefix + "SuccessExitCodes/ExitCode", successExitCodes, nullptr);
    return true;
}
