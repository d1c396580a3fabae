#include "core/ApplicationContext.h"
#include "core/InstallerMain.h"
#include "core/MessageGateway.h"
#include "core/StartupSteps.h"
#include "ui/ViewSteps.h"
#include "workflow/WorkflowManager.h"

int main(int argc, char** argv) {
    // The program is assembled here: the core's steps meet the workflow.
    startupSteps().makeWorkflowManager = [](ApplicationContext& context) -> WorkFlowBase* {
        return new WorkflowManager(context.config(), context.getMode(), MessageGateway::runGateway(), nullptr,
                                   context.metadata());
    };
    installViewSteps(startupSteps());
    return InstallerMain(argc, argv);
}
