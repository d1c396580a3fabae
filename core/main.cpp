#include "core/ApplicationContext.h"
#include "core/InstallerMain.h"
#include "core/MessageGateway.h"
#include "core/StartupSteps.h"
#include "ui/ViewSteps.h"
#include "ui/webkit/WebKitHtmlView.h"
#include "workflow/AnalyticsSteps.h"
#include "workflow/WorkFlowHelper.h"
#include "workflow/WorkflowManager.h"

int main(int argc, char** argv) {
    // The program is assembled here: the core's steps meet the workflow.
    installAnalyticsSteps(startupSteps());
    startupSteps().makeWorkflowManager = [](ApplicationContext& context) -> WorkFlowBase* {
        return new WorkflowManager(context.config(), context.getMode(), MessageGateway::runGateway(),
                                   runAnalyticsManager(), context.metadata());
    };
    installViewSteps(startupSteps(), &AMBRELUtils::UIUtils::makeWebKitHtmlView);
    startupSteps().makeWorkFlowHelper = [](ApplicationContext& context) -> WorkFlowBase* {
        return new WorkFlowHelper(context.config(), context.getMode(), MessageGateway::runGateway());
    };
    return InstallerMain(argc, argv);
}
