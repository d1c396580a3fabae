#include "core/NetworkStatus.h"

#include <map>

#include "core/DeploymentSettings.h"
#include "utils/HTTPConnector.h"

namespace QVBSUtils {

unsigned int checkNetworkStatus(const std::string& proxyUserName, const std::string& proxyPassword) {
    AMBRELUtils::HTTPRequest request;
    // The whole address (scheme "https", path "/") is a deployment setting.
    request.baseUrl = DeploymentSettings::homePageAddress();
    request.method = "GET";
    request.timeoutSeconds = 60;

    AMBRELUtils::HTTPConnector connector;
    connector.setLogger(nullptr);
    // UTF-8 already: a plain copy.
    connector.setProxyCredentials(proxyUserName, proxyPassword);
    std::map<std::string, std::string> headers;
    std::string body;
    return connector.sendHTTPRequest(request, &headers, body);
}

}  // namespace QVBSUtils
