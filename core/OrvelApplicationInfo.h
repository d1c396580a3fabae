#pragma once

#include <cstdint>
#include <string>

// What the maker's application-info XML says about the suite's desktop
// application: the light bootstrapper package ("ZQLBS") and the Lumenfield
// application element, with the total download size of both.
class OrvelApplicationInfo {
public:
    bool parseApplicationInfoXML(const std::string& xml);

    std::string packageVersion;
    // A relative address ("/" first) is prefixed with the secure CDN base.
    std::string manifestUrl;
    // The Lumenfield application element with the cdn element appended.
    std::string applicationXml;
    std::string applicationVersion;
    int64_t totalAssetSize = 0;
};
