#include "core/IconData.h"

#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

bool IconData::initFromIconXML(AMBRELUtils::XMLParser1& parser, void* iconsNode) {
    int count = 0;
    void* children = parser.getChildrenNodeList(iconsNode, &count);
    for (int i = 0; i < count; ++i) {
        void* child = parser.getNodeAtIndexFromNodeList(children, i);
        std::string name;
        if (!child || !parser.getNodeTag(child, name)) continue;
        std::string path;
        const std::map<std::string, std::string> elements = parser.getMapFromNode(child);
        auto it = elements.find("path");
        if (it != elements.end()) {
            path = it->second;
        } else {
            // Some descriptions write the path as an attribute of the icon element.
            const std::map<std::string, std::string> attributes = parser.getAttrsMapOfNode(child);
            auto attr = attributes.find("path");
            if (attr != attributes.end()) path = attr->second;
        }
        FileUtils::ConvertPathToOSPath(path);
        paths[name] = path;
    }
    return true;
}
