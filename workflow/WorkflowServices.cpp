#include "workflow/WorkflowServices.h"

#include "core/ESDMetaData.h"
#include "core/MessageGateway.h"
#include "core/NetworkStatus.h"
#include "installed/ZQAppsLib.h"

namespace {

bool elevate(MessageGateway& gateway, bool flag, const std::string& sourceFolder) {
    return gateway.elevateAndLaunchSelf(flag, sourceFolder);
}

bool launch(MessageGateway& gateway, bool fromBox, const std::string& sourceFolder,
            const std::string& pipeName, bool deploymentWorkflow) {
    return gateway.launchSelf(fromBox, sourceFolder, pipeName, deploymentWorkflow);
}

bool connect(MessageGateway& gateway, bool parentSide) { return gateway.connectOverIPC(parentSide); }

bool canUninstallBrask() { return ZQAppsLib::CanUninstallBrask(nullptr); }

void downloadCatalogue(ESDMetaData& metadata) { metadata.downloadProductTRVXML(); }

}  // namespace

WorkflowServices defaultWorkflowServices() {
    return WorkflowServices{&QVBSUtils::checkNetworkStatus, &elevate, &launch, &connect, &canUninstallBrask,
                            &downloadCatalogue};
}

WorkflowServices& workflowServices() {
    static WorkflowServices services = defaultWorkflowServices();
    return services;
}
