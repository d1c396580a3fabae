/*
 * Runs a bare GLib loop and keeps each shell call as a line of text. State that other threads read
 * sits behind mutex_, and record takes that lock itself, so a method must release it before
 * recording. The request methods run on the main thread and ask the controller the same questions
 * a real window would.
 */
#include "ui/shell/HeadlessShell.h"

#include <glib.h>

#include "ui/MainThread.h"
#include "ui/shell/AppController.h"

namespace {
// One slot for the process: run fills it before its loop and empties it afterwards, so current
// gives null outside a run.
std::atomic<HeadlessShell*> runningShell{nullptr};
}

HeadlessShell::HeadlessShell(double ratio) : ratio_(ratio), loop_(g_main_loop_new(nullptr, FALSE)) {}

HeadlessShell::~HeadlessShell() { g_main_loop_unref(loop_); }

void HeadlessShell::record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

bool HeadlessShell::load(const std::string& resourcesFolder) {
    // Recorded before the result is given, so a load told to fail shows up in calls too.
    record("load:" + resourcesFolder);
    return !failLoad_;
}

void HeadlessShell::run(const std::function<void()>& launched) {
    MainThread::bindToCurrentThread();
    runningShell = this;
    running_ = true;
    record("run");
    MainThread::runAsync(launched);
    g_main_loop_run(loop_);
    running_ = false;
    runningShell = nullptr;
    record("ended");
}

HeadlessShell* HeadlessShell::current() { return runningShell.load(); }

void HeadlessShell::quit() {
    record("quit");
    // The question comes after the work already handed to the loop.
    MainThread::runAsync([this] {
        // A refusal leaves the loop running; without a controller it ends at once.
        if (!controller_ || controller_->applicationShouldTerminate()) g_main_loop_quit(loop_);
    });
}

void HeadlessShell::end() {
    record("end");
    GMainLoop* loop = loop_;
    MainThread::runAsync([loop] { g_main_loop_quit(loop); });
}

void HeadlessShell::requestClose() {
    MainThread::runSync([this] {
        record("closeRequest");
        // closeButtonEnabled locks mutex_ only for its own read, so the controller is called with
        // no lock held and may call back into the shell.
        if (closeButtonEnabled() && controller_) controller_->windowShouldClose();
    });
}

void HeadlessShell::requestType3Close() {
    MainThread::runSync([this] {
        record("type3CloseRequest");
        if (controller_ && controller_->type3Delegate()) controller_->type3Delegate()->windowShouldClose();
    });
}

void HeadlessShell::requestQuit() {
    MainThread::runSync([this] {
        record("quitRequest");
        if (!controller_ || controller_->applicationShouldTerminate()) g_main_loop_quit(loop_);
    });
}

void HeadlessShell::setMainWindowTitle(const std::string& title) {
    {
        // The block ends the lock before record takes it again; std::mutex cannot be locked twice
        // by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        title_ = title;
    }
    record("title:" + title);
}

void HeadlessShell::setType3WindowTitle(const std::string& title) { record("type3title:" + title); }

void HeadlessShell::localizeMenu(const std::function<std::string(const std::string& title)>& translate) {
    // Works on a copy, so translate runs without the lock. An empty translation keeps the old
    // title.
    std::vector<std::string> items = menu();
    for (std::string& item : items) {
        const std::string text = translate(item);
        if (!text.empty()) item = text;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        menu_ = items;
    }
    record("menu");
}

void HeadlessShell::bringToFront() { record("front"); }

void HeadlessShell::setCloseButtonEnabled(bool enabled) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeEnabled_ = enabled;
    }
    record(enabled ? "close:on" : "close:off");
}

void HeadlessShell::showType3Window() { record("type3:show"); }
void HeadlessShell::hideType3Window() { record("type3:hide"); }

void HeadlessShell::setMenu(const std::vector<std::string>& titles) {
    std::lock_guard<std::mutex> lock(mutex_);
    menu_ = titles;
}

std::vector<std::string> HeadlessShell::menu() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return menu_;
}

std::vector<std::string> HeadlessShell::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::string HeadlessShell::title() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return title_;
}

bool HeadlessShell::closeButtonEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closeEnabled_;
}
