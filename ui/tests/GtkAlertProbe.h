#pragma once

// Answers the native alert of a GTK test: polled on the main loop, it presses
// the alert's one button once it shows and notes what it showed.

#include <gtk/gtk.h>

#include <string>

namespace uitest {

inline int Buttons(GtkWidget* widget) {
    int n = GTK_IS_BUTTON(widget) ? 1 : 0;
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer count) { *static_cast<int*>(count) += Buttons(child); },
            &n);
    }
    return n;
}

// Presses the alert's one button once it shows and notes what it showed.
struct AlertProbe {
    std::string text, secondary, title;
    int buttons = 0;
    bool seen = false;
    // Only notes the alert: something else is to close it.
    bool watchOnly = false;
    static gboolean poll(gpointer data) {
        AlertProbe* probe = static_cast<AlertProbe*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next) {
            if (!GTK_IS_MESSAGE_DIALOG(at->data) || !gtk_widget_get_mapped(GTK_WIDGET(at->data))) continue;
            GtkWidget* dialog = GTK_WIDGET(at->data);
            gchar *text = nullptr, *secondary = nullptr;
            g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
            probe->text = text ? text : "";
            probe->secondary = secondary ? secondary : "";
            g_free(text);
            g_free(secondary);
            const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
            probe->title = title ? title : "";
            probe->buttons = Buttons(dialog);
            probe->seen = true;
            if (!probe->watchOnly) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
        return probe->seen ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

}  // namespace uitest
