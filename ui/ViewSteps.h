#pragma once

#include "ui/host/HtmlView.h"

struct StartupSteps;

// Fills the run's view steps: silent runs get the silent mediator, other
// runs the HTML mediator in the GTK shell with web views from pages (none:
// such runs end with code 1); native alerts become dialogs.
void installViewSteps(StartupSteps& steps, AMBRELUtils::UIUtils::HtmlViewBackendFactory pages = nullptr);
