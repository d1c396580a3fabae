#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ui/shell/AppShell.h"

typedef struct _GMainLoop GMainLoop;

// A shell without a display: a plain GLib main loop on the calling thread,
// every call recorded in order ("title:<text>", "close:on", "front" ...).
// Tests play the window's events through requestClose and the others.
class HeadlessShell : public AppShell {
public:
    explicit HeadlessShell(double ratio = 1.0);
    ~HeadlessShell() override;

    void setController(AppController* controller) override { controller_ = controller; }
    // Fails when told to (failLoad), as a damaged description does.
    bool load(const std::string& resourcesFolder) override;
    void run(const std::function<void()>& launched) override;
    void quit() override;
    void* mainView() override { return &mainView_; }
    void* type3View() override { return &type3View_; }
    void setMainWindowTitle(const std::string& title) override;
    void setType3WindowTitle(const std::string& title) override;
    void localizeMenu(const std::function<std::string(const std::string& title)>& translate) override;
    void bringToFront() override;
    void setCloseButtonEnabled(bool enabled) override;
    void showType3Window() override;
    void hideType3Window() override;
    double screenRatio() override { return ratio_; }

    void failLoad() { failLoad_ = true; }
    // The window's events, performed on the main thread as a real window's:
    // a close request on the main or the separate window, the Quit command.
    void requestClose();
    void requestType3Close();
    void requestQuit();
    // Ends the loop without asking the controller.
    void end();
    // The shell whose loop runs, if any.
    static HeadlessShell* current();

    // Menu item titles, translated in place by localizeMenu.
    void setMenu(const std::vector<std::string>& titles);
    std::vector<std::string> menu() const;
    std::vector<std::string> calls() const;
    bool running() const { return running_.load(); }
    std::string title() const;
    // Whether the close button is on (unknown until set: true).
    bool closeButtonEnabled() const;

private:
    void record(const std::string& call);

    AppController* controller_ = nullptr;
    bool failLoad_ = false;
    double ratio_;
    GMainLoop* loop_;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> menu_;
    std::string title_;
    bool closeEnabled_ = true;
    int mainView_ = 0;
    int type3View_ = 0;
};
