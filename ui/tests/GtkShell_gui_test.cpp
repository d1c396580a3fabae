#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/support/FixtureBundle.h"
#include "ui/shell/AppController.h"
#include "ui/shell/GtkShell.h"
#include "ui/shell/NativeAlerts.h"
#include "ui/tests/GtkAlertProbe.h"
#include "ui/tests/UiTestKit.h"
#include "ui/webkit/WebKitHtmlView.h"

using namespace uitest;

namespace {

// A dictionary for the menu: an item whose key has an empty text keeps its
// label, and its submenu is still translated.
const char* kMenuDictionary =
    "{\"WindowTitle\": {\"message\": \"{0} Setup\"}, \"MenuInstaller\": {\"message\": \"\"},"
    " \"MenuQuit\": {\"message\": \"Beenden\"}, \"MenuEdit\": {\"message\": \"Bearbeiten\"},"
    " \"MenuCut\": {\"message\": \"Ausschneiden\"}}";

std::vector<std::string> Labels(GtkWidget* menu) {
    std::vector<std::string> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* at = children; at; at = at->next) {
        GtkWidget* item = GTK_WIDGET(at->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            labels.push_back("-");
            continue;
        }
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (submenu)
            for (const std::string& label : Labels(submenu)) labels.push_back(" " + label);
    }
    g_list_free(children);
    return labels;
}

class GtkShellGui : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(GtkShell::openDisplay());
        // The real window with recording views: the test plays the page.
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(nullptr);
        const std::string ui = lftest::ReadFile(std::string(LF_SOURCE_DIR) + "/ui/resources/Application.ui");
        lftest::WriteFile(bundle_ / "Install.app/Contents/Resources/Application.ui", ui);
    }
    void TearDown() override { AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&AMBRELUtils::UIUtils::makeWebKitHtmlView); }
    size_t Count(Page& page, const std::string& name) {
        size_t n = 0;
        for (const auto& m : page.messages()) n += m.first == name;
        return n;
    }
    // A close request as the window's close button makes it; GTK delivers it
    // from an idle, so the loop is run until that has happened.
    static void Close(Page& page, GtkWidget* window) {
        page.onMain([&] {
            gtk_window_close(GTK_WINDOW(window));
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        });
    }
    static bool Mapped(GtkWidget* window) {
        bool mapped = false;
        MainThread::runSync([&] { mapped = gtk_widget_get_mapped(window); });
        return mapped;
    }
};

TEST_F(GtkShellGui, WindowsMenusAndCloseRequests) {
    writeDictionary("en_US", Utf16(kMenuDictionary, "le"));
    GtkShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(
        view,
        [&](Page& page) {
            // The page loads in the window that is not shown yet.
            EXPECT_FALSE(Mapped(shell.mainWindow()));
            page.send("documentReady");
            EXPECT_TRUE(Mapped(shell.mainWindow()));
            std::string title;
            MainThread::runSync([&] { title = gtk_window_get_title(GTK_WINDOW(shell.mainWindow())); });
            EXPECT_EQ(title, "Lumen Pro 2 Setup");
            std::vector<std::string> labels;
            MainThread::runSync([&] { labels = Labels(shell.mainMenu()); });
            EXPECT_EQ(labels, (std::vector<std::string>{"Installer", " Beenden", "Bearbeiten", " Ausschneiden",
                                                         " Copy", " Paste", " -", " Select All"}));

            // The close button: the quit confirmation, and the window stays.
            Close(page, shell.mainWindow());
            EXPECT_EQ(Count(page, "showQuitConfirmation"), 1u);
            EXPECT_TRUE(Mapped(shell.mainWindow()));
            // Its close button is now off: a request does nothing.
            Close(page, shell.mainWindow());
            EXPECT_EQ(Count(page, "showQuitConfirmation"), 1u);
            page.send("quitConfirmationNoClicked");
            bool deletable = false;
            MainThread::runSync([&] { deletable = gtk_window_get_deletable(GTK_WINDOW(shell.mainWindow())); });
            EXPECT_TRUE(deletable);

            // Ctrl+Q acts as the close button does.
            page.onMain([&] { gtk_accel_groups_activate(G_OBJECT(shell.mainWindow()), GDK_KEY_q, GDK_CONTROL_MASK); });
            EXPECT_EQ(Count(page, "showQuitConfirmation"), 2u);
            EXPECT_TRUE(Mapped(shell.mainWindow()));
            page.send("quitConfirmationNoClicked");

            // One window at a time; the separate one is not destroyed by the
            // window system: the mediator hides it and the sign-in is retried.
            view.showOzmType3Window();
            Page::flush();
            EXPECT_FALSE(Mapped(shell.mainWindow()));
            EXPECT_TRUE(Mapped(shell.type3Window()));
            Close(page, shell.type3Window());
            Page::flush();
            EXPECT_TRUE(Mapped(shell.mainWindow()));
            EXPECT_FALSE(Mapped(shell.type3Window()));
            EXPECT_EQ(recorder_.count("retryClicked"), 1u);
            view.showOzmType3Window();
            Page::flush();
            view.hideOzmType3Window();
            Page::flush();
            EXPECT_TRUE(Mapped(shell.mainWindow()));
            EXPECT_FALSE(Mapped(shell.type3Window()));
        },
        false);
    // The workflow's "quit" ended the loop.
    EXPECT_TRUE(view.isViewInQuittingState());
    EXPECT_FALSE(gtk_widget_get_mapped(shell.mainWindow()));
}

TEST_F(GtkShellGui, DamagedDescriptionIsRefused) {
    GtkShell shell;
    const struct {
        const char* text;
    } cases[] = {{"<interface><object class=\"GtkWindow\" id=\"mainWindow\">"},  // broken XML
                 {"<?xml version=\"1.0\"?><interface><object class=\"GtkWindow\" id=\"mainWindow\"/></interface>"}};
    for (const auto& c : cases) {
        lftest::ScratchDir folder;
        lftest::WriteFile(folder / "Application.ui", c.text);
        EXPECT_FALSE(shell.load(folder.path())) << c.text;
    }
    lftest::ScratchDir none;
    EXPECT_FALSE(shell.load(none.path()));
    EXPECT_EQ(shell.mainWindow(), nullptr);
}

TEST_F(GtkShellGui, NativeAlert) {
    AlertProbe probe;
    const guint source = g_timeout_add(20, &AlertProbe::poll, &probe);
    showNativeDialog(false, "m", "t");
    if (!probe.seen) g_source_remove(source);
    ASSERT_TRUE(probe.seen);
    EXPECT_EQ(probe.text, "Error");
    EXPECT_EQ(probe.secondary, "m");
    EXPECT_EQ(probe.title.find('t'), std::string::npos);
    EXPECT_EQ(probe.buttons, 1);

    testing::internal::CaptureStdout();
    showNativeDialog(true, "m", "t");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "m\n");
    EXPECT_FALSE(has(Log(), "Native alerts are not built yet"));
    // Under this display's standard scale.
    EXPECT_EQ(utilGetDpiRatio(), 1.0f);
}

// The screen ratio comes from the display's scale: the same checks in a
// process of this program opened with GDK_SCALE=2.
TEST_F(GtkShellGui, DoubleScalePicksTheDoubleImages) {
    if (!getenv("LF_TEST_SCALE_CHILD")) {
        lftest::ScopedEnv scale("GDK_SCALE", "2");
        lftest::ScopedEnv child("LF_TEST_SCALE_CHILD", "1");
        const lftest::ProgramRun run = lftest::RunProgram(
            "/proc/self/exe", {"--gtest_filter=GtkShellGui.DoubleScalePicksTheDoubleImages"}, 60);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
        return;
    }
    EXPECT_EQ(utilGetDpiRatio(), 2.0f);
    GtkShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    EXPECT_TRUE(view.isHighDpiScreen());
    view.extractAndMapResources();
    Play(view, [&](Page& page) {
        const std::string init = page.last("initialize");
        EXPECT_NE(init.find("/images/appIcon2x.png\""), std::string::npos) << init;
        EXPECT_NE(init.find("\"isHighDpi\":\"true\""), std::string::npos) << init;
    });
}

}  // namespace
