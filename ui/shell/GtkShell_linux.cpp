/*
 * Builds the two windows and the menu from a GtkBuilder description and drives them with GTK's
 * main loop. load fetches the widgets and connects their signals with the shell as handler data,
 * so the shell must outlive the events. The static handlers pass window and menu events to the
 * controller, while setters callable from other threads hand their GTK work to MainThread. A
 * display has to be open before load, and load has to succeed before run has windows to show.
 * terminateQuestion ends the loop once the controller agrees.
 */
#include <dlfcn.h>
#include <gtk/gtk.h>

#include "core/AppLog.h"
#include "ui/MainThread.h"
#include "ui/shell/AppController.h"
#include "ui/shell/GtkShell.h"
#include "ui/shell/NativeAlerts.h"

namespace {

const char* const kComponent = "GtkShell";

// Checks the type as well as the id, so the callers' casts hold. The pointer is borrowed:
// gtk_builder_get_object adds no reference.
GtkWidget* widget(GtkBuilder* builder, const char* id, GType type) {
    GObject* object = gtk_builder_get_object(builder, id);
    if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, type)) {
        LF_APPLOG(50, kComponent, "The interface description has no %s of type %s.", id, g_type_name(type));
        return nullptr;
    }
    return GTK_WIDGET(object);
}

void localizeMenuShell(GtkWidget* menu, const std::function<std::string(const std::string&)>& translate) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* at = children; at; at = at->next) {
        GtkWidget* item = GTK_WIDGET(at->data);
        // A separator is itself a kind of menu item in GTK's class tree, so it has to be ruled out
        // separately.
        if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !GTK_IS_MENU_ITEM(item)) continue;
        const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        // The label can be null, and a std::string cannot be built from a null pointer.
        const std::string text = translate(label ? label : "");
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (!text.empty()) {
            gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
            // A menu has no visible title; its accessible name stands for it.
            if (submenu) atk_object_set_name(gtk_widget_get_accessible(submenu), text.c_str());
        }
        // Submenus are entered even when their own item has no translation.
        if (submenu && GTK_IS_MENU_SHELL(submenu)) localizeMenuShell(submenu, translate);
    }
    // The list is a new one, but its widgets still belong to the menu, so only the list is freed.
    g_list_free(children);
}

// Cut, Copy, Paste and Select All on the focused widget: the web views take
// them as editing commands, text fields as their clipboard signals.
void editFocused(GtkWidget* window, const char* command, const char* signal) {
    GtkWidget* focus = window ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
    if (!focus) return;
    // Looking the type up by name needs no WebKit header; the result is 0 while no such type is
    // registered.
    const GType webView = g_type_from_name("WebKitWebView");
    if (webView && G_TYPE_CHECK_INSTANCE_TYPE(focus, webView)) {
        using Execute = void (*)(void*, const char*);
        // The static keeps the first lookup's result, null included. It happens only with a web
        // view focused, so WebKit is already in the process.
        static Execute execute =
            reinterpret_cast<Execute>(dlsym(RTLD_DEFAULT, "webkit_web_view_execute_editing_command"));
        if (execute) execute(focus, command);
        return;
    }
    if (GTK_IS_EDITABLE(focus) && std::string(command) == "SelectAll") {
        // An end of -1 selects up to the end of the text.
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
    } else if (signal && g_signal_lookup(signal, G_OBJECT_TYPE(focus))) {
        // The signal is looked up first because GLib warns when a name unknown to the widget's
        // class is emitted.
        g_signal_emit_by_name(focus, signal);
    }
}

}  // namespace

// Callbacks in GTK's signature; as a friend of GtkShell they reach its private members through the
// data pointer.
struct GtkShellSignals {
    static gboolean mainDelete(GtkWidget*, GdkEvent*, gpointer data) {
        GtkShell* shell = static_cast<GtkShell*>(data);
        // While the close button is off, a close request does nothing.
        if (shell->closeEnabled_ && shell->controller_) shell->controller_->windowShouldClose();
        // TRUE stops GTK's default handling, which would destroy the window that the shell still
        // points to.
        return TRUE;
    }
    static gboolean type3Delete(GtkWidget*, GdkEvent*, gpointer data) {
        GtkShell* shell = static_cast<GtkShell*>(data);
        // The delegate is null until setType3WindowDelegate has run; a close request before that
        // is just swallowed.
        if (shell->controller_ && shell->controller_->type3Delegate())
            shell->controller_->type3Delegate()->windowShouldClose();
        return TRUE;
    }
    static void quitActivated(GtkMenuItem*, gpointer data) { static_cast<GtkShell*>(data)->terminateQuestion(); }
    static void cut(GtkMenuItem*, gpointer data) {
        editFocused(static_cast<GtkShell*>(data)->mainWindow_, "Cut", "cut-clipboard");
    }
    static void copy(GtkMenuItem*, gpointer data) {
        editFocused(static_cast<GtkShell*>(data)->mainWindow_, "Copy", "copy-clipboard");
    }
    static void paste(GtkMenuItem*, gpointer data) {
        editFocused(static_cast<GtkShell*>(data)->mainWindow_, "Paste", "paste-clipboard");
    }
    static void selectAll(GtkMenuItem*, gpointer data) {
        editFocused(static_cast<GtkShell*>(data)->mainWindow_, "SelectAll", nullptr);
    }
};

GtkShell::~GtkShell() {
    if (builder_) g_object_unref(builder_);
}

// gtk_init_check reports a missing display by its result, where gtk_init would end the process.
bool GtkShell::openDisplay() { return gtk_init_check(nullptr, nullptr) && gdk_display_get_default(); }

bool GtkShell::load(const std::string& resourcesFolder) {
    if (!gdk_display_get_default()) {
        LF_APPLOG(50, kComponent, "No display is open: the windows cannot be made.");
        return false;
    }
    const std::string path = resourcesFolder + "/Application.ui";
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(builder, path.c_str(), &error)) {
        LF_APPLOG(50, kComponent, "Failed to load %s: %s", path.c_str(), error ? error->message : "unknown error");
        if (error) g_error_free(error);
        g_object_unref(builder);
        return false;
    }
    // All five widgets are looked up before the check, so a description with several gaps logs
    // each one.
    GtkWidget* mainWindow = widget(builder, "mainWindow", GTK_TYPE_WINDOW);
    GtkWidget* mainView = widget(builder, "mainView", GTK_TYPE_CONTAINER);
    GtkWidget* type3Window = widget(builder, "ozmType3Window", GTK_TYPE_WINDOW);
    GtkWidget* type3View = widget(builder, "ozmType3MainView", GTK_TYPE_CONTAINER);
    GtkWidget* mainMenu = widget(builder, "mainMenu", GTK_TYPE_MENU_SHELL);
    if (!mainWindow || !mainView || !type3Window || !type3View || !mainMenu) {
        g_object_unref(builder);
        return false;
    }
    // The members change only after the new description is accepted, so a failed load leaves an
    // earlier one in use.
    if (builder_) g_object_unref(builder_);
    builder_ = builder;
    mainWindow_ = mainWindow;
    mainView_ = mainView;
    type3Window_ = type3Window;
    type3View_ = type3View;
    mainMenu_ = mainMenu;
    connectSignals();
    return true;
}

void GtkShell::connectSignals() {
    g_signal_connect(mainWindow_, "delete-event", G_CALLBACK(&GtkShellSignals::mainDelete), this);
    g_signal_connect(type3Window_, "delete-event", G_CALLBACK(&GtkShellSignals::type3Delete), this);
    static const struct {
        const char* id;
        void (*handler)(GtkMenuItem*, gpointer);
    } items[] = {{"quitItem", &GtkShellSignals::quitActivated},
                 {"cutItem", &GtkShellSignals::cut},
                 {"copyItem", &GtkShellSignals::copy},
                 {"pasteItem", &GtkShellSignals::paste},
                 {"selectAllItem", &GtkShellSignals::selectAll}};
    // Menu items are optional, unlike the windows: an id that is not in the description is skipped
    // without a log entry.
    for (const auto& item : items) {
        GObject* object = gtk_builder_get_object(builder_, item.id);
        if (object && GTK_IS_MENU_ITEM(object)) g_signal_connect(object, "activate", G_CALLBACK(item.handler), this);
    }
    GObject* quitItem = gtk_builder_get_object(builder_, "quitItem");
    if (quitItem && GTK_IS_WIDGET(quitItem)) {
        GtkAccelGroup* accel = gtk_accel_group_new();
        gtk_window_add_accel_group(GTK_WINDOW(mainWindow_), accel);
        // Ctrl+Q activates the menu item itself, so the shortcut goes through quitActivated just
        // as a click does.
        gtk_widget_add_accelerator(GTK_WIDGET(quitItem), "activate", accel, GDK_KEY_q, GDK_CONTROL_MASK,
                                   GTK_ACCEL_VISIBLE);
        // The window holds its own reference to the group; this drops the creating one.
        g_object_unref(accel);
    }
}

void GtkShell::run(const std::function<void()>& launched) {
    MainThread::bindToCurrentThread();
    // Set before the loop starts, so that terminateQuestion does not ignore a quit asked for by
    // the launch step.
    running_ = true;
    // The launch step runs from the loop's first idle.
    MainThread::runAsync(launched);
    gtk_main();
    running_ = false;
    if (mainWindow_) gtk_widget_hide(mainWindow_);
    if (type3Window_) gtk_widget_hide(type3Window_);
}

void GtkShell::terminateQuestion() {
    // A question still queued after the loop has ended is dropped, since gtk_main_quit needs a
    // running loop.
    if (!running_) return;
    if (!controller_ || controller_->applicationShouldTerminate()) gtk_main_quit();
}

void GtkShell::quit() {
    // The caller gets no answer: if the controller refuses, the loop simply goes on.
    MainThread::runAsync([this] { terminateQuestion(); });
}

void GtkShell::setMainWindowTitle(const std::string& title) {
    // Capturing by reference works because runSync waits for the step; a queued step would need
    // copies.
    MainThread::runSync([&] {
        if (mainWindow_) gtk_window_set_title(GTK_WINDOW(mainWindow_), title.c_str());
    });
}

void GtkShell::setType3WindowTitle(const std::string& title) {
    MainThread::runSync([&] {
        if (type3Window_) gtk_window_set_title(GTK_WINDOW(type3Window_), title.c_str());
    });
}

void GtkShell::localizeMenu(const std::function<std::string(const std::string& title)>& translate) {
    MainThread::runSync([&] {
        if (mainMenu_) localizeMenuShell(mainMenu_, translate);
    });
}

void GtkShell::bringToFront() {
    MainThread::runSync([this] {
        if (!mainWindow_) return;
        gtk_widget_show(mainWindow_);
        gtk_window_present(GTK_WINDOW(mainWindow_));
    });
}

void GtkShell::setCloseButtonEnabled(bool enabled) {
    // The atomic flag changes at once, so mainDelete follows it even before the queued step has
    // updated the window's button.
    closeEnabled_ = enabled;
    MainThread::runAsync([this, enabled] {
        if (mainWindow_) gtk_window_set_deletable(GTK_WINDOW(mainWindow_), enabled);
    });
}

void GtkShell::showType3Window() {
    MainThread::runSync([this] {
        // Without both windows nothing is switched, as hiding one with no other to show would
        // leave the screen empty.
        if (!mainWindow_ || !type3Window_) return;
        gtk_widget_hide(mainWindow_);
        gtk_widget_show(type3Window_);
        gtk_window_present(GTK_WINDOW(type3Window_));
    });
}

void GtkShell::hideType3Window() {
    MainThread::runSync([this] {
        if (!mainWindow_ || !type3Window_) return;
        gtk_widget_hide(type3Window_);
        gtk_widget_show(mainWindow_);
        gtk_window_present(GTK_WINDOW(mainWindow_));
    });
}

double GtkShell::screenRatio() { return utilGetDpiRatio(); }
