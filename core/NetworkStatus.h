#pragma once

#include <string>

// Connectivity test of the install workflow: one GET of the maker's public
// home page (60 s time-out) through the system proxy with the user's proxy
// credentials. Returns the connector's result unchanged: 5, 65, 66, 68 mean
// no network; 190 and 191 a proxy that wants credentials; anything else a
// working connection.
namespace QVBSUtils {

unsigned int checkNetworkStatus(const std::string& proxyUserName, const std::string& proxyPassword);

}  // namespace QVBSUtils
