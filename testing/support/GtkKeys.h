#pragma once

// Key presses for the installer's windows as the keyboard makes them: GDK
// key events through GTK's own dispatch, so that the page gets trusted
// events and their default actions (focus moves, button presses). Call on
// the main thread.

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace lftest {

// The main window: the first visible top-level window that is no dialog.
inline GtkWindow* mainGtkWindow() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item && !found; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && !GTK_IS_DIALOG(window) &&
            gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL)
            found = window;
    }
    g_list_free(all);
    return found;
}

// The first mapped web view under widget.
inline GtkWidget* shownWebView(GtkWidget* widget) {
    if (std::strstr(G_OBJECT_TYPE_NAME(widget), "WebKitWebView") && gtk_widget_get_mapped(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item && !found; item = item->next) found = shownWebView(GTK_WIDGET(item->data));
    g_list_free(children);
    return found;
}

// Presses and releases the key of that GDK name ("Tab", "ISO_Left_Tab",
// "Escape", "Return", "a") in the main window; the shown web view takes the
// keyboard first when another widget has it.
inline bool pressGtkKey(const std::string& name, std::string& why) {
    const guint keyval = gdk_keyval_from_name(name.c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) {
        why = "no key named " + name;
        return false;
    }
    GtkWindow* window = mainGtkWindow();
    GdkWindow* gdkWindow = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (!gdkWindow) {
        why = "no main window";
        return false;
    }
    GtkWidget* web = shownWebView(GTK_WIDGET(window));
    GtkWidget* focus = gtk_window_get_focus(window);
    if (web && focus != web) gtk_widget_grab_focus(web);
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    guint8 group = 0;
    guint state = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        code = static_cast<guint16>(keys[0].keycode);
        group = static_cast<guint8>(keys[0].group);
        if (keys[0].level == 1) state |= GDK_SHIFT_MASK;
    }
    g_free(keys);
    if (keyval == GDK_KEY_ISO_Left_Tab) state |= GDK_SHIFT_MASK;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gdkWindow));
        event->key.send_event = FALSE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        event->key.group = group;
        event->key.is_modifier = FALSE;
        event->key.length = 0;
        event->key.string = g_strdup("");
        if (keyboard) gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    return true;
}

}  // namespace lftest
