// The installer program with every real start-up step and, in place of the
// workflow and view that are not built yet, the spine's doubles: the
// workflow ends the run at once and the view reports success.
#include "core/InstallerMain.h"
#include "core/tests/SpineDoubles.h"

int main(int argc, char** argv) {
    StartupSteps& steps = startupSteps();
    steps.makeWorkflowManager = [](ApplicationContext&) -> WorkFlowBase* { return new lftest::FakeWorkflow(); };
    steps.makeViewMediator = [](ApplicationContext&, bool) -> ViewMediatorBase* { return new lftest::FakeView(); };
    return InstallerMain(argc, argv);
}
