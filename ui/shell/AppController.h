#pragma once

#include <memory>

class ViewMediatorUI;

// Delegate of the separate sign-in window.
class Type3WindowDelegate {
public:
    void initViewMediator(ViewMediatorUI* mediator) { viewMediator = mediator; }
    // The mediator hides the window itself: always false.
    bool windowShouldClose();

private:
    ViewMediatorUI* viewMediator = nullptr;
};

// The application's delegate and the main window's controller: it turns the
// shell's events into the mediator's handling. Runs on the main thread.
class AppController {
public:
    void initViewMediator(ViewMediatorUI* mediator) { viewMediator = mediator; }
    void applicationDidFinishLaunching();
    // Yes only once the mediator is quitting; otherwise the cancel handling
    // starts and the application goes on.
    bool applicationShouldTerminate();
    // The main window never closes by the window system: false.
    bool windowShouldClose();
    void setType3WindowDelegate();
    Type3WindowDelegate* type3Delegate() { return type3WindowDelegate.get(); }

private:
    ViewMediatorUI* viewMediator = nullptr;
    std::unique_ptr<Type3WindowDelegate> type3WindowDelegate;
};
