#include <gtk/gtk.h>

#include "core/AppLog.h"
#include "ui/chooser/FolderChooser.h"

namespace AMBRELUtils {
namespace UIUtils {

namespace {

gboolean showFolder(const GtkFileFilterInfo* info, gpointer data) {
    const auto* filter = static_cast<const std::function<bool(const std::string&)>*>(data);
    return info->filename && (*filter)(info->filename);
}

}  // namespace

bool runFolderDialog(const std::string& title, const std::string& startFolder,
                     const std::function<bool(const std::string&)>& filter, std::string& chosen) {
    if (!gtk_init_check(nullptr, nullptr)) {
        LF_APPLOG(50, "FolderChooser", "The folder chooser needs a display; the folder stays as it was.");
        return false;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, title.c_str(),
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    GtkFileFilter* folders = gtk_file_filter_new();
    gtk_file_filter_add_custom(folders, GTK_FILE_FILTER_FILENAME, &showFolder,
                               const_cast<std::function<bool(const std::string&)>*>(&filter), nullptr);
    gtk_file_chooser_set_filter(chooser, folders);
    if (!startFolder.empty()) gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());

    bool accepted = false;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = names; item; item = item->next) {
            chosen = static_cast<const char*>(item->data);  // the last one counts
            accepted = true;
        }
        g_slist_free_full(names, g_free);
    }
    gtk_widget_destroy(dialog);
    return accepted;
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
