#include "ui/ViewSteps.h"

#include "core/ApplicationContext.h"
#include "core/MessageGateway.h"
#include "core/StartupSteps.h"
#include "ui/AnalyticsAdapter.h"
#include "ui/ViewMediatorSilent.h"

namespace {

ViewMediatorBase* (*htmlView)(ApplicationContext&, bool) = nullptr;

ViewMediatorBase* makeView(ApplicationContext& context, bool silent) {
    if (!silent) return htmlView ? htmlView(context, silent) : nullptr;
    return new ViewMediatorSilent(MessageGateway::runGateway(), context.config(), context.getMode(), &AnalyticsAdapter::forRun(),
                                  context.metadata());
}

}  // namespace

void installViewSteps(StartupSteps& steps) {
    if (steps.makeViewMediator != &makeView) htmlView = steps.makeViewMediator;
    steps.makeViewMediator = &makeView;
}
