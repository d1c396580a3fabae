/*
 * Passes launch, close and terminate events on to the mediator and refuses closing, so hiding
 * windows and ending the application stay the mediator's decision.
 */
#include "ui/shell/AppController.h"

#include "ui/ViewMediatorUI.h"

bool Type3WindowDelegate::windowShouldClose() {
    if (viewMediator) viewMediator->handleOzmType3WindowClose();
    return false;
}

void AppController::applicationDidFinishLaunching() {
    if (viewMediator) viewMediator->initializeMainWindow();
    setType3WindowDelegate();
}

bool AppController::applicationShouldTerminate() {
    // With no mediator, nothing could later grant the request, so it is granted at once.
    if (!viewMediator || viewMediator->isViewInQuittingState()) return true;
    viewMediator->handleCancelClick();
    return false;
}

bool AppController::windowShouldClose() {
    if (viewMediator) viewMediator->handleCancelClick();
    return false;
}

void AppController::setType3WindowDelegate() {
    type3WindowDelegate.reset(new Type3WindowDelegate);
    type3WindowDelegate->initViewMediator(viewMediator);
}
