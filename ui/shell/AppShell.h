#pragma once

#include <functional>
#include <string>

class AppController;

// The native application around the HTML views: its loop, its two windows
// and what the view mediator asks of them. Calls other than load and run may
// come from any thread; the shell performs them on the main thread.
class AppShell {
public:
    virtual ~AppShell() = default;
    // Window and application events go to controller (not owned; it
    // outlives the loop).
    virtual void setController(AppController* controller) = 0;
    // Loads the interface description from the resources folder; false
    // (with the reason logged) when it cannot be loaded.
    virtual bool load(const std::string& resourcesFolder) = 0;
    // Runs the main loop on the calling thread until quit; launched runs on
    // the loop once it is running.
    virtual void run(const std::function<void()>& launched) = 0;
    // Asks the application to end: the controller's terminate question is
    // put on the main thread and the loop ends when it answers yes.
    virtual void quit() = 0;
    // Parent views of the main window and of the separate sign-in window.
    virtual void* mainView() = 0;
    virtual void* type3View() = 0;
    virtual void setMainWindowTitle(const std::string& title) = 0;
    virtual void setType3WindowTitle(const std::string& title) = 0;
    // Retitles every menu item whose translation is not empty.
    virtual void localizeMenu(const std::function<std::string(const std::string& title)>& translate) = 0;
    virtual void bringToFront() = 0;
    virtual void setCloseButtonEnabled(bool enabled) = 0;
    virtual void showType3Window() = 0;
    virtual void hideType3Window() = 0;
    // The main screen's resolution ratio.
    virtual double screenRatio() = 0;
};
