#pragma once

#include <string>

namespace tarvo {
namespace Lumenfield {

class HTTPUserAgent {
public:
    // "Lumenfield/6.2.0.554/Mac-<OS major>.<OS minor>", for the maker's
    // catalogue and feature services.
    static std::string getHTTPUserAgentForTRV();
};

}  // namespace Lumenfield
}  // namespace tarvo
