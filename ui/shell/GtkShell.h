#pragma once

#include <atomic>
#include <string>

#include "ui/shell/AppShell.h"

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;

// The shell on GTK 3: "Application.ui" gives the main window with its menu
// bar and its view area ("mainView", a stack: the main and sign-in pages over
// the same area, the visible one shown) and the separate sign-in window.
class GtkShell : public AppShell {
public:
    GtkShell() = default;
    ~GtkShell() override;

    // Opens the display once per process; false without one. Main thread.
    static bool openDisplay();

    void setController(AppController* controller) override { controller_ = controller; }
    bool load(const std::string& resourcesFolder) override;
    void run(const std::function<void()>& launched) override;
    void quit() override;
    void* mainView() override { return mainView_; }
    void* type3View() override { return type3View_; }
    void setMainWindowTitle(const std::string& title) override;
    void setType3WindowTitle(const std::string& title) override;
    void localizeMenu(const std::function<std::string(const std::string& title)>& translate) override;
    void bringToFront() override;
    void setCloseButtonEnabled(bool enabled) override;
    void showType3Window() override;
    void hideType3Window() override;
    double screenRatio() override;

    GtkWidget* mainWindow() const { return mainWindow_; }
    GtkWidget* type3Window() const { return type3Window_; }
    GtkWidget* mainMenu() const { return mainMenu_; }

private:
    void terminateQuestion();
    void connectSignals();

    AppController* controller_ = nullptr;
    GtkBuilder* builder_ = nullptr;
    GtkWidget* mainWindow_ = nullptr;
    GtkWidget* mainView_ = nullptr;
    GtkWidget* type3Window_ = nullptr;
    GtkWidget* type3View_ = nullptr;
    GtkWidget* mainMenu_ = nullptr;
    std::atomic<bool> closeEnabled_{true};
    bool running_ = false;

    friend struct GtkShellSignals;
};
