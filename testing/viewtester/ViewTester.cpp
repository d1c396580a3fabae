// The project's view-automation library: loaded by the installer's test
// hook, it runs a step script against the main page through the view
// facade's automation entries, and drives the few native parts (the folder
// chooser, the window's close request) through GTK on the main thread.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/GtkKeys.h"
#include "testing/viewtester/StepScript.h"
#include "testing/viewtester/WebProcesses.h"

namespace {

using ExecuteScriptFn = int (*)(void* view, const char* script, int index, char** out);
using SnapshotFn = int (*)(void* view, const char* pngPath);

struct Tester {
    std::mutex mutex;
    std::string script, out;
    std::map<std::string, void*> views;
    bool started = false;
    std::ofstream log;
    // The script's runner, kept for the process's life (see runScript).
    std::unique_ptr<lftest::ViewDriver> driver;
    std::unique_ptr<lftest::StepScript> steps;
};

Tester& tester() {
    static Tester* t = new Tester;  // the thread may outlive static destruction
    return *t;
}

void logLine(const std::string& text) {
    Tester& t = tester();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.log.is_open()) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    t.log << ms << " " << text << std::endl;
}

// Runs fn on the main thread and waits for it, at most `seconds`.
bool onMainThread(std::function<void()> fn, int seconds = 10) {
    struct Call {
        std::function<void()> fn;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto* call = new Call{std::move(fn), {}, {}, false};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->fn();
            std::lock_guard<std::mutex> lock(c->mutex);
            c->finished = true;
            c->done.notify_all();
            return G_SOURCE_REMOVE;
        },
        call);
    std::unique_lock<std::mutex> lock(call->mutex);
    const bool finished = call->done.wait_for(lock, std::chrono::seconds(seconds), [&] { return call->finished; });
    lock.unlock();
    // A call that never ran keeps its record: the main loop may still run it.
    if (finished) delete call;
    return finished;
}

// The first visible top-level window matching pred.
template <typename Pred>
GtkWindow* findWindow(Pred pred) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item && !found; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && pred(window)) found = window;
    }
    g_list_free(all);
    return found;
}

// The installer's main window: its visible top level that is no dialog.
GtkWindow* mainWindow() {
    return findWindow(
        [](GtkWindow* win) { return !GTK_IS_DIALOG(win) && gtk_window_get_window_type(win) == GTK_WINDOW_TOPLEVEL; });
}

class GtkDriver : public lftest::ViewDriver {
public:
    GtkDriver(void* main, ExecuteScriptFn run, SnapshotFn shot) : main_(main), run_(run), shot_(shot) {}

    bool runScript(const std::string& script, std::string& result) override {
        char* out = nullptr;
        if (!run_ || !run_(main_, script.c_str(), 0, &out)) return false;
        result = out ? out : "";
        free(out);
        return true;
    }
    bool snapshot(const std::string& path) override { return shot_ && shot_(main_, path.c_str()); }

    bool chooseFolder(const std::string& path, int seconds, std::string& why) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool chosen = false;
        bool seen = false;
        while (!chosen && std::chrono::steady_clock::now() < deadline) {
            onMainThread([&] {
                GtkWindow* w = findWindow([](GtkWindow* win) { return GTK_IS_FILE_CHOOSER_DIALOG(win); });
                if (!w) return;
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
                seen = true;
                gchar* name = gtk_file_chooser_get_filename(chooser);
                chosen = name && path == name;
                g_free(name);
                // The chooser loads its folder asynchronously and may drop a
                // selection made before the load ends: select again until it holds.
                if (!chosen) gtk_file_chooser_select_filename(chooser, path.c_str());
                if (chosen) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            });
            if (!chosen) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!chosen) why = seen ? "the chooser never held the folder" : "no folder chooser appeared";
        return chosen;
    }

    bool closeWindow(std::string& why) override {
        bool closed = false;
        onMainThread([&] {
            GtkWindow* w = mainWindow();
            if (!w) return;
            gtk_window_close(w);
            closed = true;
        });
        if (!closed) why = "no window to close";
        return closed;
    }

    bool pressKey(const std::string& name, std::string& why) override {
        bool pressed = false;
        if (!onMainThread([&] { pressed = lftest::pressGtkKey(name, why); })) why = "the main thread did not answer";
        // What the key set off on the page runs before the next step looks.
        if (pressed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return pressed;
    }

    void log(const std::string& text) override { logLine(text); }

    bool windowTitle(std::string& title) override {
        bool found = false;
        onMainThread([&] {
            GtkWindow* w = mainWindow();
            if (!w) return;
            const gchar* text = gtk_window_get_title(w);
            title = text ? text : "";
            found = true;
        });
        return found;
    }

    bool endWebProcesses(std::string& why) override {
        const int ended = lftest::EndWebProcesses(getpid());
        logLine("ended " + std::to_string(ended) + " web process(es)");
        if (ended == 0) why = "no web process of the installer";
        return ended > 0;
    }

private:
    void* main_;
    ExecuteScriptFn run_;
    SnapshotFn shot_;
};

void runScript(std::string scriptPath, std::string out, void* main) {
    auto run = reinterpret_cast<ExecuteScriptFn>(dlsym(RTLD_DEFAULT, "lfViewTesterExecuteScript"));
    auto shot = reinterpret_cast<SnapshotFn>(dlsym(RTLD_DEFAULT, "lfViewTesterSnapshot"));
    // Both live as long as the process: a step may leave a call to them waiting.
    lftest::StepScript* steps = nullptr;
    {
        Tester& t = tester();
        std::lock_guard<std::mutex> lock(t.mutex);
        t.driver.reset(new GtkDriver(main, run, shot));
        t.steps.reset(new lftest::StepScript(*t.driver, out));
        steps = t.steps.get();
    }
    if (!run) logLine("the installer exports no automation entries");
    steps->runFile(scriptPath);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void initializeTester(int argc, char** argv) {
    Tester& t = tester();
    const char* script = getenv("TRV_VIEW_TESTER_SCRIPT");
    const char* out = getenv("TRV_VIEW_TESTER_OUT");
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.script = script ? script : "";
        t.out = out ? out : "";
        if (t.out.empty()) return;
        t.log.open(t.out + "/viewtester.log", std::ios::app);
    }
    // What the installer handed over, for tests of the hook.
    logLine("initializeTester argc=" + std::to_string(argc));
    for (int i = 0; i < argc; ++i)
        logLine("argv[" + std::to_string(i) + "]=" + (argv && argv[i] ? argv[i] : ""));
}

__attribute__((visibility("default"))) void registerHTMLView(const char* name, void* view) {
    Tester& t = tester();
    const std::string key = name ? name : "";
    logLine("registerHTMLView " + key);
    std::string script, out;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.views[key] = view;
        if (key != "main" || t.started || t.script.empty() || t.out.empty()) return;
        t.started = true;
        script = t.script;
        out = t.out;
    }
    std::thread(runScript, script, out, view).detach();
}
}
