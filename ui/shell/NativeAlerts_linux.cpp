#include <gtk/gtk.h>

#include <cstdio>

#include "ui/MainThread.h"
#include "ui/shell/GtkShell.h"
#include "ui/shell/NativeAlerts.h"

namespace {

const char* const kAlertMark = "lf-native-alert";

void printMessage(const std::string& message) {
    std::fprintf(stdout, "%s\n", message.c_str());
    std::fflush(stdout);
}

void alert(const std::string& message) {
    if (!GtkShell::openDisplay()) {
        printMessage(message);
        return;
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", "Error");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_object_set_data(G_OBJECT(dialog), kAlertMark, GINT_TO_POINTER(1));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the window go from the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

float utilGetDpiRatio() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 1.0f;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 1.0f;
    // The scale factor, not dots per inch / 72: 96-dpi screens are standard ones.
    return gdk_monitor_get_scale_factor(monitor) >= 2 ? 2.0f : 1.0f;
}

void showNativeDialog(bool silent, const std::string& message, const std::string&) {
    if (silent) {
        printMessage(message);
        return;
    }
    // Before the interface's loop binds the main thread, the caller is it.
    if (!MainThread::isBound() || MainThread::isMainThread()) {
        alert(message);
    } else {
        MainThread::runSync([&] { alert(message); });
    }
}

void closeNativeDialogs() {
    if (!MainThread::isBound()) return;
    // The alert's wait may hold the main thread's queued work.
    MainThread::runAsyncAlone([] {
        if (!gdk_display_get_default()) return;
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next)
            if (GTK_IS_DIALOG(at->data) && g_object_get_data(G_OBJECT(at->data), kAlertMark))
                gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_CLOSE);
        g_list_free(windows);
    });
}
