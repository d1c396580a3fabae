// Real web views under Xvfb: the bridge, load reports, new windows, page
// limits, the facade's calls and the proxy's challenges.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/ApplicationContext.h"
#include "platform/PlatformSettings.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"
#include "ui/MainThread.h"
#include "ui/tests/HtmlViewReports.h"
#include "ui/host/HtmlView.h"
#include "ui/webkit/HTMLViewProxyManager.h"
#include "ui/webkit/WebKitHtmlView.h"
#include "utils/FileUtils.h"

using namespace AMBRELUtils::UIUtils;
using uitest::Reports;

namespace {

std::atomic<bool> webProcessEnded{false};

gboolean failOnWebProcessEnd(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    if (uitest::webProcessEndsExpected()) return TRUE;
    webProcessEnded = true;
    ADD_FAILURE() << "a web process ended";
    return TRUE;
}

// One home, system root and opener for the whole program: GLib reads the
// home once, and the views' website data would land below it.
struct GuiEnvironment : ::testing::Environment {
    void SetUp() override {
        scratch = std::make_unique<lftest::ScratchDir>();
        home = scratch->path() + "/home";
        root = scratch->path() + "/root";
        openerLog = scratch->path() + "/opened.txt";
        mkdir(home.c_str(), 0700);
        mkdir((home + "/Library").c_str(), 0700);
        mkdir((home + "/Library/Logs").c_str(), 0700);
        AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(root + "/Library/Application Support/Tarvo");
        const std::string opener = scratch->path() + "/opener.sh";
        lftest::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openerLog + "'\n");
        chmod(opener.c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "http_proxy", "https_proxy",
                                 "HTTPS_PROXY", "no_proxy", "NO_PROXY", "TRV_CA_BUNDLE"})
            unsetenv(name);
        setenv("TRV_ROOT", root.c_str(), 1);
        setenv("TRV_CONSOLE_HOME", home.c_str(), 1);
        setenv("TRV_TOOL_OPEN", opener.c_str(), 1);
        platform::PlatformSettings::reload();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        MainThread::bindToCurrentThread();
        setHtmlViewBackendFactory(&makeWebKitHtmlView);
        g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
        g_signal_add_emission_hook(g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0,
                                   &failOnWebProcessEnd, nullptr, nullptr);
    }
    void TearDown() override { scratch.reset(); }

    std::unique_ptr<lftest::ScratchDir> scratch;
    std::string home, root, openerLog;
};

GuiEnvironment* env = static_cast<GuiEnvironment*>(::testing::AddGlobalTestEnvironment(new GuiEnvironment));

std::string dataPage(const std::string& name) { return std::string(LF_SOURCE_DIR) + "/ui/tests/data/" + name; }

std::string html(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head><body>" + body +
           "</body></html>";
}

// Runs the main loop until done() or the time is up.
bool spinUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (webProcessEnded || std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
void spinFor(int ms) { spinUntil([] { return false; }, ms); }

class WebKitHost : public ::testing::Test {
protected:
    void SetUp() override {
        ApplicationContext::getInstance();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_widget_show(window_);
        ASSERT_TRUE(server_.start());
    }
    void TearDown() override {
        gtk_widget_destroy(window_);
        server_.stop();
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }

    HtmlViewInitData record(Reports& reports, const std::string& url, bool withParent = true) {
        HtmlViewInitData data = reports.record(url);
        data.parentView = withParent ? window_ : nullptr;
        return data;
    }
    // The application log so far (closes it).
    std::string log() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        return lftest::ReadFile(env->home + "/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    GtkWidget* webViewIn(GtkWidget* parent) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(parent));
        return child && WEBKIT_IS_WEB_VIEW(child) ? child : nullptr;
    }
    std::string script(HtmlView& view, const std::string& text, int index = 0) {
        std::string result;
        EXPECT_TRUE(view.executeScript(text, index, result)) << text;
        return result;
    }

    GtkWidget* window_ = nullptr;
    lftest::ServicesServer server_;
};

TEST_F(WebKitHost, BridgeCarriesPageMessagesBothWaysAsData) {
    Reports reports;
    HtmlView view;
    ASSERT_TRUE(view.createHtmlView(record(reports, dataPage("bridge-echo.html"))));
    ASSERT_TRUE(spinUntil([&] { return reports.has("message documentReady object"); }));

    const std::string data = "{\"a\":\"x'\\\"\\\\</script>\xE2\x80\xA8\xE2\x80\xA9\"}";
    view.sendMessageToView("m", data);
    ASSERT_TRUE(spinUntil([&] { return reports.has("message echo m\n" + data); }));

    // From a worker thread, in order.
    reports.lines.clear();
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) view.sendMessageToView("n", std::to_string(i));
    });
    ASSERT_TRUE(spinUntil([&] { return reports.lines.size() >= 200; }));
    worker.join();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(reports.lines[i], "message echo n\n" + std::to_string(i));

    // Calls the host must not take: one argument, a non-text, an unknown method.
    reports.lines.clear();
    script(view, "JSObject.messageFromHtml('only'); JSObject.messageFromHtml('num', 5);"
                 "JSObject.openTheDoor('x'); JSObject.logInfo('50% done %s %d');"
                 "JSObject.logError('e %n'); JSObject.messageFromHtml('sentinel', ''); 0");
    ASSERT_TRUE(spinUntil([&] { return reports.has("message sentinel "); }));
    EXPECT_EQ(reports.lines, std::vector<std::string>{"message sentinel "});
    EXPECT_TRUE(view.deleteHtmlView());
    const std::string text = log();
    // Level and component "JS", the page's text as given.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\[INFO\] \|[^\n]*\| JS \|[^\n]*\| 50% done %s %d\n)"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\[ERROR\] \|[^\n]*\| JS \|[^\n]*\| e %n\n)")));
    EXPECT_EQ(text.find("openTheDoor"), std::string::npos);
}

TEST_F(WebKitHost, OnlyTheTopFrameHasTheScriptObject) {
    server_.on("GET", "/poster", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(html("<script>var h = window.webkit && window.webkit.messageHandlers.lfHostBridge;"
                             "if (h) { h.postMessage({token: '', method: 'messageFromHtml', args: ['evil', 'x']});"
                             "h.postMessage({method: 'logError', args: ['evil-log']}); }</script>"
                             "<img src='/poster-done'>"),
                        "text/html");
    });
    Reports reports;
    HtmlView view;
    ASSERT_TRUE(view.createHtmlView(record(reports, dataPage("frames.html"))));
    ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete "); }));
    EXPECT_EQ(script(view, "headType"), "object");
    EXPECT_EQ(script(view, "typeof JSObject", 1), "undefined");
    // Any index but 0 is the first child frame.
    EXPECT_EQ(script(view, "document.title", 1), "Child");
    EXPECT_EQ(script(view, "document.title", 2), "Child");
    EXPECT_EQ(script(view, "document.title"), "Frames");
    std::map<std::string, std::string> automation{{"script", "document.title"}, {"index", "2"}};
    ASSERT_TRUE(view.executeScript(automation));
    EXPECT_EQ(automation["retVal"], "Child");

    script(view, "document.getElementById('remote').src = '" + server_.url("/poster") + "'; 0");
    ASSERT_TRUE(spinUntil([&] { return server_.receivedCount("/poster-done") > 0; }));
    script(view, "JSObject.messageFromHtml('sentinel', ''); 0");
    ASSERT_TRUE(spinUntil([&] { return reports.has("message sentinel "); }));
    EXPECT_FALSE(reports.hasPrefix("message evil"));
    view.deleteHtmlView();
    EXPECT_EQ(log().find("evil-log"), std::string::npos);
}

int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST_F(WebKitHost, LoadReports) {
    server_.on("GET", "/plain", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(html("plain"), "text/html");
    });
    server_.on("GET", "/img-page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(html("<img src='/status/404'>"), "text/html");
    });
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    const struct {
        std::string url;
        std::vector<std::string> expected;
    } cases[] = {
        {server_.url("/plain"), {"complete " + server_.url("/plain")}},
        {server_.url("/status/401"),
         {"error 2 " + server_.url("/status/401") + " 401", "complete " + server_.url("/status/401")}},
        {server_.url("/status/400"), {"complete " + server_.url("/status/400")}},
        {server_.url("/img-page"),
         {"warning 2 " + server_.url("/img-page") + " " + server_.url("/status/404") + " 404",
          "complete " + server_.url("/img-page")}},
        {closed, {"error 1 " + closed + " -1004"}},
    };
    for (const auto& c : cases) {
        Reports reports;
        HtmlView view;
        ASSERT_TRUE(view.createHtmlView(record(reports, c.url)));
        EXPECT_TRUE(spinUntil([&] { return reports.hasPrefix("complete ") || reports.hasPrefix("error 1"); }))
            << c.url;
        spinFor(300);
        EXPECT_EQ(reports.lines, c.expected) << c.url;
    }

    // A load replaced before it finishes is cancelled: a warning, no error.
    Reports reports;
    HtmlView view;
    const std::string slow = server_.url("/slow?ms=3000");
    ASSERT_TRUE(view.createHtmlView(record(reports, slow)));
    ASSERT_TRUE(spinUntil([&] { return server_.receivedCount("/slow") > 0; }));
    ASSERT_TRUE(view.setUrl(server_.url("/plain")));
    ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete "); }));
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"warning 2 " + slow + " " + slow + " -999",
                                                       "complete " + server_.url("/plain")}));
}

TEST_F(WebKitHost, TlsTrustsTheTestAuthorityOnlyWhenNamed) {
    lftest::ScratchDir certs;
    lftest::TestCertificates certificates(certs.path());
    for (bool named : {true, false}) {
        lftest::ServicesServer tls(certificates.serverCert, certificates.serverKey);
        ASSERT_TRUE(tls.start());
        std::unique_ptr<lftest::ScopedEnv> ca;
        if (named) ca = std::make_unique<lftest::ScopedEnv>("TRV_CA_BUNDLE", certificates.caFile);
        Reports reports;
        HtmlView view;
        ASSERT_TRUE(view.createHtmlView(record(reports, tls.url("/"))));
        ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete ") || reports.hasPrefix("error "); }));
        spinFor(200);
        if (named) {
            EXPECT_EQ(reports.lines, std::vector<std::string>{"complete " + tls.url("/")});
        } else {
            ASSERT_EQ(reports.lines.size(), 1u);
            EXPECT_TRUE(reports.hasPrefix("error 2 " + tls.url("/") + " ")) << reports.lines[0];
        }
    }
}

// A right click on the widget, delivered as GTK delivers the server's.
void rightClick(GtkWidget* widget) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->button.button = 3;
        event->button.x = 100;
        event->button.y = 200;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

std::vector<std::string> toplevelPopups() {
    std::vector<std::string> out;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
            gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_POPUP)
            out.push_back(G_OBJECT_TYPE_NAME(w->data));
    g_list_free(windows);
    return out;
}

TEST_F(WebKitHost, NewWindowsGoToTheOpenerAndPageUiIsLimited) {
    server_.on("GET", "/windows", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(html("<a id='l' target='_blank' href='/blank-target'>link</a>"
                             "<div style='height: 400px'>area</div>"),
                        "text/html");
    });
    unlink(env->openerLog.c_str());
    Reports reports;
    HtmlView view;
    ASSERT_TRUE(view.createHtmlView(record(reports, server_.url("/windows"))));
    ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete "); }));
    script(view, "window.open('" + server_.url("/x") + "'); 0");
    script(view, "document.getElementById('l').click(); 0");
    script(view, "window.open('file:///etc/passwd'); 0");
    const std::string expected = server_.url("/x") + "\n" + server_.url("/blank-target") + "\n";
    spinUntil([&] { return lftest::ReadFile(env->openerLog) == expected; }, 5000);
    spinFor(300);
    EXPECT_EQ(lftest::ReadFile(env->openerLog), expected);
    GList* windows = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(windows), 1u);
    g_list_free(windows);
    view.deleteHtmlView();

    // A right click opens a menu only with the debug marker.
    const std::string marker = env->root + "/Library/Application Support/Tarvo/webview.debug";
    for (bool debug : {false, true}) {
        if (debug) lftest::WriteFile(marker, "");
        Reports r;
        HtmlView menuView;
        ASSERT_TRUE(menuView.createHtmlView(record(r, server_.url("/windows"))));
        ASSERT_TRUE(spinUntil([&] { return r.hasPrefix("complete "); }));
        spinFor(200);
        GtkWidget* web = webViewIn(window_);
        ASSERT_NE(web, nullptr);
        // Runs only when the host left the menu to WebKit.
        bool reached = false;
        g_signal_connect(web, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                            WebKitHitTestResult*, gpointer flag) -> gboolean {
                             *static_cast<bool*>(flag) = true;
                             return FALSE;
                         }),
                         &reached);
        rightClick(web);
        const bool shown = spinUntil([&] { return reached; }, debug ? 5000 : 1500);
        EXPECT_EQ(shown, debug);
        if (debug) {
            EXPECT_TRUE(spinUntil([] { return !toplevelPopups().empty(); }, 3000));
        }
        menuView.deleteHtmlView();
        unlink(marker.c_str());
        spinFor(100);
    }
    EXPECT_NE(log().find("not a web address"), std::string::npos);
}

TEST_F(WebKitHost, FacadeCallsFromAnyThread) {
    Reports reports;
    HtmlView view;
    ASSERT_TRUE(view.createHtmlView(record(reports, dataPage("bridge-echo.html"))));
    ASSERT_TRUE(spinUntil([&] { return reports.has("message documentReady object"); }));
    GtkWidget* web = webViewIn(window_);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(script(view, "document.title"), "Echo");

    // A worker's waiting calls return after the main thread performed them.
    std::atomic<int> step{0};
    bool hiddenSeen = false, shownSeen = false;
    std::thread worker([&] {
        view.hideView();
        step = 1;
        while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        view.showView();
        view.setUrl(dataPage("frames.html"));
        step = 3;
    });
    ASSERT_TRUE(spinUntil([&] { return step == 1; }));
    hiddenSeen = !gtk_widget_get_visible(web);
    step = 2;
    ASSERT_TRUE(spinUntil([&] { return step == 3; }));
    shownSeen = gtk_widget_get_visible(web);
    worker.join();
    EXPECT_TRUE(hiddenSeen);
    EXPECT_TRUE(shownSeen);
    ASSERT_TRUE(spinUntil([&] { return reports.has("complete " + std::string("file://") + dataPage("frames.html")); }));

    // Inside a page callback (on the main thread) they run inline.
    EXPECT_TRUE(view.hideView());
    EXPECT_FALSE(gtk_widget_get_visible(web));
    EXPECT_TRUE(view.showView());

    ASSERT_TRUE(view.ResizeView(10, 20, 300, 200));
    ASSERT_TRUE(spinUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(web, &a);
        return a.x == 10 && a.y == 20 && a.width == 300 && a.height == 200;
    }, 5000)) << [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(web, &a);
        return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
               std::to_string(a.height);
    }();
    spinFor(300);

    lftest::ScratchDir shots;
    ASSERT_TRUE(view.snapshot(shots / "view.png"));
    GdkPixbuf* image = gdk_pixbuf_new_from_file((shots / "view.png").c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 300);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 200);
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
    bool varied = false;
    for (int y = 0; y < 200 && !varied; ++y)
        for (int x = 0; x < 300 && !varied; ++x)
            varied = memcmp(pixels + y * stride + x * channels, pixels, 3) != 0;
    EXPECT_TRUE(varied);
    g_object_unref(image);

    // The facade is made again after deletion.
    EXPECT_TRUE(view.deleteHtmlView());
    EXPECT_EQ(webViewIn(window_), nullptr);
    reports.lines.clear();
    HtmlViewInitData again = record(reports, dataPage("bridge-echo.html"));
    again.originValue = "https://origin.test";
    ASSERT_TRUE(view.createHtmlView(again));
    ASSERT_TRUE(spinUntil([&] { return reports.has("message documentReady object"); }));
    view.deleteHtmlView();
    // Outside a bundle there is no extension to load: the page still works.
    EXPECT_NE(log().find("The web-process extension is not used, requests keep their Origin: "), std::string::npos);
}

TEST_F(WebKitHost, ViewsWriteNoWebsiteData) {
    Reports reports;
    {
        HtmlView view;
        ASSERT_TRUE(view.createHtmlView(record(reports, server_.url("/"))));
        ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete "); }));
        script(view, "localStorage.setItem('k', 'v'); document.cookie = 'c=1'; 0");
    }
    spinFor(300);
    for (const char* folder : {"/.local/share/webkitgtk", "/.cache/webkitgtk"})
        EXPECT_FALSE(g_file_test((env->home + folder).c_str(), G_FILE_TEST_EXISTS)) << folder;
}

class WebKitHostProxy : public WebKitHost {
protected:
    void SetUp() override {
        WebKitHost::SetUp();
        ASSERT_TRUE(proxy_.start());
        proxyEnv_ = std::make_unique<lftest::ScopedEnv>("http_proxy", "http://127.0.0.1:" + std::to_string(proxy_.port()));
    }
    void TearDown() override {
        proxyEnv_.reset();
        proxy_.stop();
        WebKitHost::TearDown();
    }
    std::vector<std::string> authorizations() {
        std::vector<std::string> out;
        for (const auto& request : proxy_.received()) out.push_back(request.header("Proxy-Authorization"));
        return out;
    }

    lftest::ServicesServer proxy_;
    std::unique_ptr<lftest::ScopedEnv> proxyEnv_;
};

TEST_F(WebKitHostProxy, AnswersChallengesWithTheLastPair) {
    proxy_.actAsProxy({"u", "p", false});
    {
        Reports reports;
        HtmlView view;
        ASSERT_TRUE(view.createHtmlView(record(reports, "")));
        ASSERT_TRUE(view.setAuthProxy("u", "p"));
        ASSERT_TRUE(view.setUrl("http://pages.test/p"));
        ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete "); }));
        EXPECT_EQ(authorizations(), (std::vector<std::string>{"", "Basic dTpw"}));
        EXPECT_EQ(proxy_.received()[0].target, "http://pages.test/p");
    }

    // Two views: the pair handed over last is every view's.
    proxy_.clearReceived();
    {
        Reports r1, r2;
        HtmlView one, two;
        ASSERT_TRUE(one.createHtmlView(record(r1, "")));
        ASSERT_TRUE(two.createHtmlView(record(r2, "", false)));
        one.setAuthProxy("a", "b");
        two.setAuthProxy("u", "p");
        one.setUrl("http://pages.test/one");
        two.setUrl("http://pages.test/two");
        ASSERT_TRUE(spinUntil([&] { return r1.hasPrefix("complete ") && r2.hasPrefix("complete "); }));
        for (const auto& value : authorizations()) EXPECT_TRUE(value.empty() || value == "Basic dTpw") << value;
    }
    EXPECT_FALSE(HTMLViewProxyManager::exists());

    // A later view starts with empty credentials and a fresh context.
    proxy_.clearReceived();
    Reports reports;
    HtmlView view;
    ASSERT_TRUE(view.createHtmlView(record(reports, "http://pages.test/again")));
    // WebKit sends no empty credential: the proxy's refusal is the page's error.
    ASSERT_TRUE(spinUntil([&] { return reports.hasPrefix("complete "); }));
    EXPECT_EQ(authorizations(), std::vector<std::string>{""});
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"error 2 http://pages.test/again 407",
                                                       "complete http://pages.test/again"}));
}

TEST_F(WebKitHostProxy, AWrongPasswordIsAnsweredThreeTimes) {
    proxy_.actAsProxy({"u", "p", false});
    Reports reports;
    HtmlView view;
    ASSERT_TRUE(view.createHtmlView(record(reports, "")));
    view.setAuthProxy("u", "bad");
    view.setUrl("http://pages.test/p");
    ASSERT_TRUE(spinUntil([&] { return proxy_.received().size() >= 4; }));
    spinFor(1500);
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"", "Basic dTpiYWQ=", "Basic dTpiYWQ=", "Basic dTpiYWQ="}));
    EXPECT_FALSE(reports.hasPrefix("complete "));
}

// A view with an Origin value: the web-process extension gives every request
// of its pages the value when they have none or a file page's; a page of
// another http origin keeps its own. Without a value, or with an extension
// folder that is not safe to load, no request carries it.
class OriginRule : public WebKitHost {
protected:
    void SetUp() override {
        WebKitHost::SetUp();
        folder_ = scratch_ / "WebExtensions";
        mkdir(folder_.c_str(), 0755);
        lftest::WriteFile(folder_ + "/LfOriginExtension.so", lftest::ReadFile(LF_ORIGIN_EXTENSION));
        chmod((folder_ + "/LfOriginExtension.so").c_str(), 0644);
        setWebExtensionsFolder(folder_);
        ASSERT_TRUE(pages_.start());
        pages_.on("GET", "/poster", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(html("<script>fetch('" + server_.url("/origin-listener") +
                                 "', {method: 'POST', body: 'p', headers: {'Content-Type': 'text/plain'}});</script>"),
                            "text/html");
        });
    }
    void TearDown() override {
        setWebExtensionsFolder("");
        pages_.stop();
        WebKitHost::TearDown();
    }
    // The Origin each path got, after the local page asked for all three.
    std::map<std::string, std::string> OriginsFromLocalPage(const std::string& value) {
        server_.clearReceived();
        Reports reports;
        HtmlView view;
        HtmlViewInitData data = record(reports, "file://" + dataPage("origin-requests.html") + "?server=" +
                                                    server_.url(""));
        data.originValue = value;
        EXPECT_TRUE(view.createHtmlView(data));
        EXPECT_TRUE(spinUntil([&] {
            return server_.receivedCount("/origin-image") && server_.receivedCount("/origin-fetch") &&
                   server_.receivedCount("/origin-xhr");
        }));
        view.setUrl(server_.url("/origin-page"));
        EXPECT_TRUE(spinUntil([&] { return server_.receivedCount("/origin-page") > 0; }));
        std::map<std::string, std::string> origins;
        for (const auto& request : server_.received())
            origins[request.path] = request.hasHeader("Origin") ? request.header("Origin") : "<none>";
        view.deleteHtmlView();
        return origins;
    }

    lftest::ScratchDir scratch_;
    std::string folder_;
    lftest::ServicesServer pages_;
};

TEST_F(OriginRule, EveryRequestOfAViewWithAValueCarriesIt) {
    const std::string value = "https://origin.test";
    const auto origins = OriginsFromLocalPage(value);
    for (const char* path : {"/origin-image", "/origin-fetch", "/origin-xhr", "/origin-page"}) {
        ASSERT_TRUE(origins.count(path)) << path;
        EXPECT_EQ(origins.at(path), value) << path;
    }
    // A page of an http origin posting to another keeps its own.
    server_.clearReceived();
    Reports reports;
    HtmlView view;
    HtmlViewInitData data = record(reports, pages_.url("/poster"));
    data.originValue = value;
    ASSERT_TRUE(view.createHtmlView(data));
    ASSERT_TRUE(spinUntil([&] { return server_.receivedCount("/origin-listener") > 0; }));
    EXPECT_EQ(server_.received()[0].header("Origin"), "http://127.0.0.1:" + std::to_string(pages_.port()));
}

TEST_F(OriginRule, NoValueOrAnUnsafeFolderSendsNone) {
    const std::string value = "https://origin.test";
    auto never = [&](const std::map<std::string, std::string>& origins, const std::string& what) {
        EXPECT_EQ(origins.size(), 4u) << what;
        for (const auto& entry : origins) {
            EXPECT_NE(entry.second, value) << what << " " << entry.first;
            EXPECT_TRUE(entry.second == "<none>" || entry.second.find("file:") != std::string::npos ||
                        entry.second == "null")
                << what << " " << entry.first << " " << entry.second;
        }
    };
    never(OriginsFromLocalPage(""), "no value");

    const struct {
        const char* what;
        std::function<void()> spoil, mend;
        const char* logged;
    } folders[] = {
        {"group-writable", [&] { chmod(folder_.c_str(), 0775); }, [&] { chmod(folder_.c_str(), 0755); },
         "its folder is writable by group or others"},
        {"a second file", [&] { lftest::WriteFile(folder_ + "/other.so", ""); },
         [&] { unlink((folder_ + "/other.so").c_str()); }, "its folder holds another file (other.so)"},
        {"a link", [&] { symlink(folder_.c_str(), (scratch_ / "link").c_str()); setWebExtensionsFolder(scratch_ / "link"); },
         [&] { setWebExtensionsFolder(folder_); }, "cannot be opened without links"},
    };
    for (const auto& folder : folders) {
        folder.spoil();
        never(OriginsFromLocalPage(value), folder.what);
        folder.mend();
        const std::string text = log();
        EXPECT_NE(text.find("The web-process extension is not used, requests keep their Origin: "), std::string::npos);
        EXPECT_NE(text.find(folder.logged), std::string::npos) << folder.what;
        ApplicationContext::getInstance();
    }
}

}  // namespace
