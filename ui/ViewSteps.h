#pragma once

struct StartupSteps;

// Fills the run's view step: silent runs get the silent mediator; other runs
// keep the step they had (the HTML view is not built yet).
void installViewSteps(StartupSteps& steps);
