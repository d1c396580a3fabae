#pragma once

#include <string>

class ESDMetaData;
class MessageGateway;

// The outside operations the parent's states call: the connectivity test and
// the gateway's starts and connections of a helper, the desktop
// application's uninstall check, the product catalogue download. One process-wide table,
// filled with the real operations; a test replaces an entry to script an
// answer the machine cannot give on demand (no network, a helper that never
// opens its pipes).
struct WorkflowServices {
    unsigned int (*checkNetworkStatus)(const std::string& proxyUser, const std::string& proxyPassword);
    bool (*elevateAndLaunchSelf)(MessageGateway& gateway, bool flag, const std::string& sourceFolder);
    bool (*launchSelf)(MessageGateway& gateway, bool fromBox, const std::string& sourceFolder,
                       const std::string& pipeName, bool deploymentWorkflow);
    bool (*connectOverIPC)(MessageGateway& gateway, bool parentSide);
    // Whether the suite's desktop application may go with the product.
    bool (*canUninstallBrask)();
    // Brings the current product up to date with the product catalogue.
    void (*downloadProductTRVXML)(ESDMetaData& metadata);
};

WorkflowServices& workflowServices();
WorkflowServices defaultWorkflowServices();
