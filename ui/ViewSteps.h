#pragma once

struct StartupSteps;

// Fills the run's view steps: silent runs get the silent mediator, other
// runs the HTML mediator in the GTK shell; native alerts become dialogs.
void installViewSteps(StartupSteps& steps);
