// The sign-in road in the real window: local identity pages in WebKit views,
// the GTK shell's separate sign-in window, and the test proxy.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/DeploymentSettings.h"
#include "core/MessageData.h"
#include "testing/services/ServicesServer.h"
#include "ui/shell/GtkShell.h"
#include "ui/tests/UiTestKit.h"
#include "ui/webkit/WebKitHtmlView.h"
#include "utils/URLUtils.h"

using namespace uitest;

namespace {

// The main page stays headless, so the test can play it; every later view
// (the sign-in view, the separate window's) is a real web view.
std::atomic<int> viewsMade{0};
std::unique_ptr<AMBRELUtils::UIUtils::HtmlViewBackend> makeMixedView() {
    if (viewsMade++ == 0) return AMBRELUtils::UIUtils::makeHeadlessHtmlView();
    return AMBRELUtils::UIUtils::makeWebKitHtmlView();
}

// A page that goes on to target after a moment, as identity pages do.
std::string goesOnTo(const std::string& target, int ms) {
    return "<html><body>Signing in<script>setTimeout(function(){location.href='" + target + "';}, " +
           std::to_string(ms) + ");</script></body></html>";
}

// The identity pages, below origin (an address of the same server).
void addIdentityPages(lftest::ServicesServer& server, const std::string& pagesBase, const std::string& origin) {
    auto page = [&server](const std::string& path, const std::string& html) {
        server.on("GET", path, [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html");
        });
    };
    std::string window;
    AMBRELUtils::URLUtils::encodeURL((pagesBase + "/window-page").c_str(), window);
    page("/signin", goesOnTo(origin + "done?code=abc&state=1", 300));
    page("/signin-cancel", goesOnTo(origin + "done?error=user_cancelled", 300));
    page("/signin-type3", goesOnTo(origin + "type3?redirect_uri=" + window, 300));
    // Long enough on screen for the test to see the window.
    page("/window-page", goesOnTo(origin + "done?code=w", 1500));
    page("/o/.*", "<html><body>done</body></html>");
}

int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string field(const std::string& data, const char* xpath) {
    std::string value = "<none>";
    getMessageFieldValue(data, xpath, value);
    return value;
}

class SignInWindow : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(GtkShell::openDisplay());
        shell_ = std::make_unique<GtkShell>();
        const std::string ui = lftest::ReadFile(std::string(LF_SOURCE_DIR) + "/ui/resources/Application.ui");
        lftest::WriteFile(bundle_ / "Install.app/Contents/Resources/Application.ui", ui);
        viewsMade = 0;
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&makeMixedView);
        ASSERT_TRUE(pages_.start());
        origin_ = pages_.url("/o/");
        DeploymentSettings::overrideForTesting(DeploymentSettings::kInstallerWebOrigin, origin_);
        addIdentityPages(pages_, pages_.url(""), origin_);
    }
    void TearDown() override {
        DeploymentSettings::clearOverridesForTesting();
        AMBRELUtils::UIUtils::setHtmlViewBackendFactory(&AMBRELUtils::UIUtils::makeWebKitHtmlView);
        pages_.stop();
    }

    // Plays script against a loaded mediator in the real window.
    void Run(const std::function<void(ViewMediatorUI&)>& script) {
        view_ = std::make_unique<ViewMediatorUI>(recorder_.gateway(), &config_, kModeProductInstall, &analytics_,
                                                 &metadata_, shell_.get());
        view_->extractAndMapResources();
        Play(*view_, [&](Page&) {
            recorder_.clear();
            script(*view_);
        });
        view_.reset();
    }
    static void signIn(ViewMediatorUI& view, const std::string& address) {
        view.handleMessage("showOZMScreen", "<messageData><loginURL>" + address + "</loginURL></messageData>");
    }
    // Waits (on the driver thread) until the workflow got a message of that
    // name; its data, or "<none>" after the time-out.
    std::string waitFor(const std::string& name, const std::function<void()>& meanwhile = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& sent : recorder_.sent())
                if (sent.name == name) return sent.data;
            if (meanwhile) meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the workflow never got " << name;
        return "<none>";
    }
    bool mapped(GtkWidget* window) {
        bool on = false;
        MainThread::runSync([&] { on = gtk_widget_get_mapped(window); });
        return on;
    }

    lftest::ServicesServer pages_;
    std::string origin_;
    std::unique_ptr<GtkShell> shell_;
    std::unique_ptr<ViewMediatorUI> view_;
};

TEST_F(SignInWindow, EmbeddedAndSeparateWindowRoads) {
    Run([&](ViewMediatorUI& view) {
        // Embedded: the identity page is shown, then the result comes back.
        bool shown = false;
        signIn(view, pages_.url("/signin"));
        std::string data = waitFor("signInComplete", [&] { shown = shown || view.getCurrentView() == 1; });
        EXPECT_TRUE(shown);
        EXPECT_EQ(field(data, "/messageData/code"), "abc");
        EXPECT_EQ(field(data, "/messageData/isBrowserSignIn"), "false");
        EXPECT_EQ(view.getCurrentView(), 0u);

        recorder_.clear();
        signIn(view, pages_.url("/signin-cancel"));
        EXPECT_EQ(field(waitFor("browserSignInError"), "/messageData/errorType"), "browserSignInFail");

        // The separate window: shown in place of the main window while its page is up.
        recorder_.clear();
        bool swapped = false;
        signIn(view, pages_.url("/signin-type3"));
        data = waitFor("signInComplete", [&] {
            swapped = swapped || (mapped(shell_->type3Window()) && !mapped(shell_->mainWindow()));
        });
        EXPECT_TRUE(swapped);
        EXPECT_EQ(field(data, "/messageData/code"), "w");
        Page::flush();
        EXPECT_FALSE(mapped(shell_->type3Window()));
        EXPECT_TRUE(mapped(shell_->mainWindow()));

        // A server that cannot be reached.
        recorder_.clear();
        signIn(view, "http://127.0.0.1:" + std::to_string(closedPort()) + "/signin");
        EXPECT_EQ(field(waitFor("signInError"), "/messageData/errorType"), "proxyError");
        EXPECT_EQ(recorder_.count("signInComplete"), 0u);
    });
}

TEST_F(SignInWindow, BehindTheTestProxy) {
    lftest::ServicesServer proxy;
    addIdentityPages(proxy, pages_.url(""), origin_);
    lftest::ProxyBehaviour behaviour;
    behaviour.user = "proxy-user";
    behaviour.password = "proxy-pass";
    behaviour.serveRoutes = true;
    proxy.actAsProxy(behaviour);
    ASSERT_TRUE(proxy.start());
    // Before the first web view: the views read the proxy once.
    lftest::ScopedEnv proxyEnv("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    Run([&](ViewMediatorUI& view) {
        view.handleMessage("setProxyCredentials",
                           "<messageData><proxyUserName>proxy-user</proxyUserName>"
                           "<proxyPassword>proxy-pass</proxyPassword></messageData>");
        signIn(view, pages_.url("/signin"));
        EXPECT_EQ(field(waitFor("signInComplete"), "/messageData/code"), "abc");
    });
    const auto received = proxy.received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].target, pages_.url("/signin"));
    EXPECT_EQ(received[0].header("Proxy-Authorization"), "");
    const std::string pair = httplib::make_basic_authentication_header("proxy-user", "proxy-pass", true).second;
    bool answered = false;
    for (const auto& request : received) answered = answered || request.header("Proxy-Authorization") == pair;
    EXPECT_TRUE(answered);
    EXPECT_EQ(pages_.receivedCount("/signin"), 0u);
}

}  // namespace
