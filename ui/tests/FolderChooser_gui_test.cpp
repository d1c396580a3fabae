/*
 * Drives the folder chooser through a real GTK dialog, with a timer on the main loop standing in
 * for the user. The direct tests run getSelectedFolder on a worker thread while the test thread
 * runs the main loop, so the dialog and the timer are both served there. The last test sends a
 * page message instead and checks which messages come back. In each case the simulated user must
 * exist before the dialog is requested, and it records what it saw for later checks.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>

#include "installed/tests/DaxTestSupport.h"
#include "ui/chooser/FolderChooser.h"
#include "ui/host/HtmlView.h"
#include "ui/tests/UiTestKit.h"

using namespace uitest;
using namespace AMBRELUtils::UIUtils;

namespace {

// Plays the user at the open chooser: once its dialog has loaded its start
// folder, moves to target and accepts, or cancels when target is empty.
class ChooserUser {
public:
    // The timer keeps a raw pointer to this object, so the destructor has to remove it if it is
    // still pending.
    explicit ChooserUser(std::string target) : target_(std::move(target)) {
        source_ = g_timeout_add(20, &ChooserUser::poll, this);
    }
    ~ChooserUser() {
        if (source_) g_source_remove(source_);
    }
    std::string title;
    std::string openedAt;
    bool found = false;
    bool answered = false;

private:
    static std::string current(GtkFileChooser* chooser) {
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        std::string out = folder ? folder : "";
        g_free(folder);
        return out;
    }
    // Runs every 20 ms until it has responded to a visible chooser. The move to the target and the
    // accept normally fall on different ticks, because the folder is read before the move is
    // requested.
    static gboolean poll(gpointer data) {
        auto* self = static_cast<ChooserUser*>(data);
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                dialog = GTK_WIDGET(w->data);
        // Frees only the list; the windows still belong to GTK.
        g_list_free(windows);
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        const std::string folder = current(chooser);
        // Give up after some seconds rather than leave the dialog open.
        const bool late = ++self->polls_ > 250;
        // Entered once. An empty folder means the dialog is still loading, so openedAt is not
        // recorded until a folder is reported or time runs out.
        if (!self->found) {
            if (folder.empty() && !late) return G_SOURCE_CONTINUE;
            self->found = true;
            self->title = gtk_window_get_title(GTK_WINDOW(dialog));
            self->openedAt = folder;
            if (!self->target_.empty()) gtk_file_chooser_set_current_folder(chooser, self->target_.c_str());
        }
        if (self->target_.empty() || late) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        } else {
            // Accepting before the move shows up would return the old folder, so wait for another
            // tick.
            if (folder != self->target_) return G_SOURCE_CONTINUE;
            gtk_file_chooser_unselect_all(chooser);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        }
        // A timeout also closes the dialog, but leaves answered false so that the test fails
        // instead of hanging.
        self->answered = !late;
        // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the
        // destructor from removing it again.
        self->source_ = 0;
        return G_SOURCE_REMOVE;
    }
    std::string target_;
    guint source_ = 0;
    int polls_ = 0;
};

class FolderChooser : public UiTest {
protected:
    FolderChooser() {
        EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
        // The program's environment installs real web views for the other
        // gui tests; these play the page on the headless host.
        setHtmlViewBackendFactory(nullptr);
        daxtest::MakeDirs(root_ / "Applications");
        mkdir(fresh_.c_str(), 0755);
    }

    // getSelectedFolder from a worker while this thread runs the main loop.
    bool FromWorker(ChooserUser& user, std::string& path, std::string& number) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        bool result = false;
        std::thread worker([&] {
            result = getSelectedFolder(path, number, "Pick", nullptr);
            g_main_loop_quit(loop);
        });
        g_main_loop_run(loop);
        // The join makes result, path and number safe to read here, and must precede the unref
        // because the worker still uses loop.
        worker.join();
        g_main_loop_unref(loop);
        EXPECT_TRUE(user.answered);
        EXPECT_EQ(user.title, "Pick");
        return result;
    }

    // Must stay declared before fresh_, whose initializer uses it.
    daxtest::ScratchRoot root_;
    std::string fresh_ = root_ / "fresh";
};

TEST_F(FolderChooser, AcceptedFolder) {
    ChooserUser user(fresh_);
    // The "x" is a marker: finding "0" afterwards proves that the call wrote number.
    std::string path = root_.root(), number = "x";
    EXPECT_TRUE(FromWorker(user, path, number));
    EXPECT_EQ(path, fresh_);
    EXPECT_EQ(number, "0");
    EXPECT_EQ(user.openedAt, root_.root());
}

// Cancelling still returns true with "0"; the unchanged path is the only sign of it.
TEST_F(FolderChooser, CancelledKeepsTheStartPath) {
    ChooserUser user("");
    std::string path = fresh_, number = "x";
    EXPECT_TRUE(FromWorker(user, path, number));
    EXPECT_EQ(path, fresh_);
    EXPECT_EQ(number, "0");
}

TEST_F(FolderChooser, MissingStartOpensTheApplicationsFolder) {
    ChooserUser user("");
    std::string path = root_ / "gone", number = "x";
    EXPECT_TRUE(FromWorker(user, path, number));
    EXPECT_EQ(user.openedAt, root_ / "Applications");
    EXPECT_EQ(path, root_ / "gone");
}

// A refusal returns false and "1", yet path is still overwritten with the refused choice.
TEST_F(FolderChooser, RootIsRefused) {
    ChooserUser user("/");
    std::string path = fresh_, number = "x";
    EXPECT_FALSE(FromWorker(user, path, number));
    EXPECT_EQ(path, "/");
    EXPECT_EQ(number, "1");
}

TEST_F(FolderChooser, ThroughThePage) {
    struct Case {
        std::string chosen;
        std::vector<std::string> expected;
        // For "/" the page gets a warning and then the defaultPath it sent, not the refused
        // choice.
        std::string selectedPath;
    } cases[] = {
        {"/", {"showWarningAlert", "pathSelectedInFileBrowser"}, root_.root()},
        {fresh_, {"pathSelectedInFileBrowser"}, fresh_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        HeadlessShell shell;
        ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
        view.extractAndMapResources();
        Play(view, [&](Page& page) {
            std::unique_ptr<ChooserUser> user;
            page.onMain([&] { user.reset(new ChooserUser(c.chosen)); });
            // Messages before this index come from page start-up and are left out of the
            // comparison.
            const size_t before = page.messages().size();
            page.send("loadFileBrowser", "{\"defaultPath\":\"" + root_.root() + "\"}");
            const auto messages = page.messages();
            std::vector<std::string> names;
            for (size_t i = before; i < messages.size(); ++i) names.push_back(messages[i].first);
            EXPECT_EQ(names, c.expected);
            EXPECT_EQ(page.last("pathSelectedInFileBrowser"), "{\"selectedPath\":\"" + c.selectedPath + "\"}\n");
            // The user is destroyed where it was created, on the main thread that runs its timer.
            page.onMain([&] {
                EXPECT_TRUE(user->answered);
                EXPECT_EQ(user->title, "Pick");
                user.reset();
            });
        });
    }
}

}  // namespace
