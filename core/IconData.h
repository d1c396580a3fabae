#pragma once

#include <map>
#include <string>

namespace AMBRELUtils {
class XMLParser1;
}

// Icons of a product or a suite: icon element name to icon file path.
class IconData {
public:
    // One entry per child of the Icons element, keyed by the child's name,
    // holding its "path" child element (or, failing that, its "path"
    // attribute) in the platform's path form. A null node adds nothing.
    // Always true.
    bool initFromIconXML(AMBRELUtils::XMLParser1& parser, void* iconsNode);

    std::map<std::string, std::string> paths;
};
