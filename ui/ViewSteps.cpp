#include "ui/ViewSteps.h"

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/MessageGateway.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "ui/AnalyticsAdapter.h"
#include "ui/ViewMediatorSilent.h"
#include "ui/ViewMediatorUI.h"
#include "ui/shell/GtkShell.h"
#include "ui/shell/NativeAlerts.h"

namespace {

AMBRELUtils::UIUtils::HtmlViewBackendFactory pageBackend = nullptr;

ViewMediatorBase* makeView(ApplicationContext& context, bool silent) {
    if (silent) {
        return new ViewMediatorSilent(MessageGateway::runGateway(), context.config(), context.getMode(),
                                      &AnalyticsAdapter::forRun(), context.metadata());
    }
    // Before the workflow thread starts: without a window nothing may wait for one.
    if (!GtkShell::openDisplay()) {
        LF_APPLOG(50, "ApplicationContext", "Failed to open a display: the installer's window cannot be shown.");
        throw QVBSException(1, "The installer cannot open its window: no display is available.");
    }
    if (!pageBackend) {
        LF_APPLOG(50, "ApplicationContext", "The web views are not built yet; the run cannot continue.");
        throw QVBSException(1, "The web views are not built yet.");
    }
    AMBRELUtils::UIUtils::setHtmlViewBackendFactory(pageBackend);
    // Outlives every mediator of the run.
    static GtkShell* shell = new GtkShell;
    return new ViewMediatorUI(MessageGateway::runGateway(), context.config(), context.getMode(),
                              &AnalyticsAdapter::forRun(), context.metadata(), shell);
}

}  // namespace

void installViewSteps(StartupSteps& steps, AMBRELUtils::UIUtils::HtmlViewBackendFactory pages) {
    pageBackend = pages;
    steps.makeViewMediator = &makeView;
    steps.showNativeDialog = &showNativeDialog;
}
