/*
 * Shows pages in a WebKitGTK view, exchanges calls with their scripts and reports load results to
 * the events object given to create(). Before create() succeeds and after destroy() the view
 * pointer is null, and the other operations do nothing or return false. Page calls arrive through
 * an injected script object and a message handler; host calls leave as asynchronous script calls,
 * which runScript() makes blocking by running the main loop. Views with the same Origin value
 * share one counted context. A few flags order the load signals, and a callback to the owner may
 * destroy the view.
 */
#include "ui/webkit/WebKitHtmlView.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "core/AppLog.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"
#include "platform/SystemProxy.h"
#include "ui/webkit/HTMLViewProxyManager.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"

namespace AMBRELUtils {
namespace UIUtils {

namespace {

// Used in the injected script, in the signal's detail and in the handler's registration; the three
// must agree or page calls never arrive.
const char kBridgeHandler[] = "lfHostBridge";
const int kCannotConnectToHost = -1004;
const int kCancelled = -999;
// Rejected answers to one view's proxy before its challenge goes to WebKit's own form.
const int kMaxRejectedProxyAnswers = 3;
// How long a caller waits for a script result or a snapshot.
const guint kAsyncWaitMs = 10000;

// The views share ephemeral contexts, one per Origin value (the installer's
// own views have none): nothing reaches the disk, and the network side's
// cached proxy answers go with the last view of a context.
struct SharedContext {
    WebKitWebContext* context = nullptr;
    // Number of views holding the context; the entry is erased when it drops to zero.
    int users = 0;
    std::string origin;
    // The extension folder checked for the context's web process, kept open
    // so that WebKit reads what was checked.
    int extensionFolder = -1;
};
// Entries are passed by address to a signal handler, which works because a std::map never moves
// its elements. No lock guards the map, so acquireContext and releaseContext must stay on the GTK
// main thread.
std::map<std::string, SharedContext> sharedContexts;

const char kExtensionFile[] = "LfOriginExtension.so";
std::mutex extensionsFolderMutex;
std::string extensionsFolderOverride;

std::string withScheme(const std::string& url) {
    return url.find("://") == std::string::npos ? "http://" + url : url;
}

// Runs once, when a context is created. A later change of the system's proxy reaches the views
// only through a new context, after the last user of this one is gone.
void applySystemProxy(WebKitWebContext* context) {
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    const platform::SystemProxy proxy = platform::SystemProxy::current();
    if (!proxy.http.enabled && !proxy.https.enabled) {
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    std::vector<std::string> hosts;
    std::stringstream list(proxy.noProxy);
    for (std::string host; std::getline(list, host, ',');) {
        // Trims blanks at both ends. For an entry of blanks only, the first erase empties the
        // string; the second search then gives npos, and npos + 1 wraps to 0, which is still a
        // valid position. So " a.example, ,b.example" yields two hosts.
        host.erase(0, host.find_first_not_of(" \t"));
        host.erase(host.find_last_not_of(" \t") + 1);
        if (!host.empty()) hosts.push_back(host);
    }
    // The pointers are taken only after the host list is complete, because a push_back that
    // reallocates would move the strings and leave earlier pointers dangling. WebKit expects the
    // array to end with a null.
    std::vector<const char*> ignore;
    for (const auto& host : hosts) ignore.push_back(host.c_str());
    ignore.push_back(nullptr);
    // No default proxy is given, so a scheme whose proxy is disabled gets no entry of its own
    // below.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, ignore.data());
    if (proxy.http.enabled)
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", withScheme(proxy.http.url).c_str());
    if (proxy.https.enabled)
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", withScheme(proxy.https.url).c_str());
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

// The folder set by setWebExtensionsFolder wins over the one in the application's bundle. An empty
// result means that the bundle was not found, which openExtensionsFolder turns into its first
// reason.
std::string extensionsFolder() {
    {
        std::lock_guard<std::mutex> lock(extensionsFolderMutex);
        if (!extensionsFolderOverride.empty()) return extensionsFolderOverride;
    }
    std::string bundle;
    if (!FileUtils::GetDirectoryPath(FileUtils::kSelfApp, bundle)) return "";
    return bundle + "/Contents/PlugIns/WebExtensions";
}

// Code loaded into WebKit's process: only what root or this process's user
// owns and nobody else may change.
bool trusted(const struct stat& st) {
    // Mode 0755 passes and 0775 does not, because the group may write. The effective user counts,
    // not the real one.
    return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The extension folder opened and checked on its descriptor: no link on its
// way, it and its one file (the extension) of root or this user and writable
// by neither group nor others. -1 with why otherwise.
int openExtensionsFolder(const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "the bundle's folder is unknown";
        return -1;
    }
    std::string error;
    // The owner object closes the descriptor on each early return below; only the release at the
    // end hands it to the caller, who must then close it.
    platform::OwnedFd folder(platform::OpenWithoutLinks(path, O_RDONLY | O_DIRECTORY, error));
    struct stat st {};
    if (folder.get() < 0) {
        why = "its folder " + path + " cannot be opened without links (" + error + ")";
        return -1;
    }
    // Examines the opened descriptor rather than the path, so a folder swapped in under the same
    // name afterwards does not matter.
    if (fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || !trusted(st)) {
        why = "its folder is writable by group or others or owned by another user";
        return -1;
    }
    // closedir also closes the descriptor the listing was made from, so the listing gets a
    // duplicate and the folder's own descriptor stays open for the caller.
    DIR* list = fdopendir(dup(folder.get()));
    if (!list) {
        why = "its folder cannot be listed";
        return -1;
    }
    bool found = false;
    std::string other;
    while (dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Any other name, a subfolder included, rejects the whole folder even when the extension
        // itself passes. The last such name is the one reported.
        if (name != kExtensionFile) {
            other = name;
            continue;
        }
        // The entry is looked up relative to the open folder and without following links, so a
        // symbolic link shows up as a link and fails the regular-file test.
        struct stat file {};
        found = fstatat(folder.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
                trusted(file);
        if (!found) why = "the extension is no plain file, writable by group or others or owned by another user";
    }
    closedir(list);
    if (!other.empty()) {
        why = "its folder holds another file (" + other + ")";
        return -1;
    }
    if (!found) {
        if (why.empty()) why = "its folder holds no extension";
        return -1;
    }
    return folder.release();
}

// Before each web process of a context with an Origin value starts: the
// checked folder and the value for the extension, or the reason why not.
void onInitializeWebExtensions(WebKitWebContext* context, gpointer data) {
    auto* shared = static_cast<SharedContext*>(data);
    // The signal comes again for a later web process of the same context. The folder is opened and
    // checked anew each time, and the previous descriptor is closed first so that it does not
    // leak.
    if (shared->extensionFolder >= 0) close(shared->extensionFolder);
    std::string why;
    shared->extensionFolder = openExtensionsFolder(extensionsFolder(), why);
    if (shared->extensionFolder < 0) {
        LF_APPLOG(40, "HtmlView", "The web-process extension is not used, requests keep their Origin: %s.",
                  why.c_str());
        return;
    }
    // The web process reads the folder through this process's descriptor.
    const std::string folder = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(shared->extensionFolder);
    // The path looks like /proc/1234/fd/27 and resolves only while this process keeps that
    // descriptor open. That is why it is stored in the shared entry and not closed at the end of
    // this function.
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                   g_variant_new_string(shared->origin.c_str()));
}

// Finds or makes the context for an Origin value and counts the caller as a user. Each call needs
// one releaseContext, or the context and its cached proxy answers stay for the life of the
// process.
WebKitWebContext* acquireContext(const std::string& origin) {
    SharedContext& shared = sharedContexts[origin];
    if (!shared.context) {
        shared.context = webkit_web_context_new_ephemeral();
        shared.origin = origin;
        applySystemProxy(shared.context);
        // Without an Origin value there is nothing to tell the extension, so the handler is not
        // connected and no folder is opened.
        if (!origin.empty())
            g_signal_connect(shared.context, "initialize-web-extensions", G_CALLBACK(&onInitializeWebExtensions),
                             &shared);
    }
    ++shared.users;
    return shared.context;
}

// Looks the entry up by its context, since a view keeps that pointer and not its Origin value.
void releaseContext(WebKitWebContext* context) {
    for (auto it = sharedContexts.begin(); it != sharedContexts.end(); ++it) {
        if (it->second.context != context) continue;
        if (--it->second.users == 0) {
            // The handler holds the address of this map entry, so it must be disconnected before
            // the entry is erased; something else may still hold a reference to the context.
            g_signal_handlers_disconnect_by_data(context, &it->second);
            g_object_unref(context);
            if (it->second.extensionFolder >= 0) close(it->second.extensionFolder);
            sharedContexts.erase(it);
        }
        return;
    }
}

// The platform's codes for the failures the callbacks tell apart.
int codeOf(const GError* error) {
    if (!error) return 0;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_NOT_FOUND:
                return kCannotConnectToHost;
            case G_IO_ERROR_CANCELLED:
                return kCancelled;
            default:
                break;
        }
    }
    if (error->domain == G_RESOLVER_ERROR &&
        (error->code == G_RESOLVER_ERROR_NOT_FOUND || error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE))
        return kCannotConnectToHost;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return kCancelled;
    return error->code;
}

// The name is pasted between quotes into the injected script, so a quote or backslash in it would
// break that script. "host_2" passes; "2host", "a'b" and the empty name do not. The casts matter
// because a negative char is undefined input for the ctype functions.
bool isIdentifier(const std::string& name) {
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
    return true;
}

std::string randomToken() {
    std::random_device device;
    std::string token;
    // Eight digits and the terminating null. The zero padding keeps each part at full width, so
    // four parts make 32 characters.
    char hex[9];
    for (int i = 0; i < 4; ++i) {
        snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(device()));
        token += hex;
    }
    return token;
}

// The page's script object: any method call posts the token, the method's
// name and its arguments. The token lives in the closure, out of the page's reach.
std::string bridgeScript(const std::string& objectName, const std::string& token) {
    // Must run before the page's own scripts, so that the post function it binds is still
    // WebKit's. Every string property yields a function, so the page cannot test which methods the
    // host knows, while symbols yield undefined. defineProperty without further flags makes the
    // object read-only and permanent, so the page cannot replace it.
    return "(function () {\n"
           "  var handler = window.webkit.messageHandlers." + std::string(kBridgeHandler) + ";\n"
           "  var post = handler.postMessage.bind(handler);\n"
           "  var token = \"" + token + "\";\n"
           "  var object = new Proxy({}, { get: function (target, method) {\n"
           "    if (typeof method !== 'string') return undefined;\n"
           "    return function () {\n"
           "      post({ token: token, method: method, args: Array.prototype.slice.call(arguments) });\n"
           "    };\n"
           "  } });\n"
           "  Object.defineProperty(window, '" + objectName + "', { value: object });\n"
           "})();\n";
}

// Goes through bytes with a length instead of a C string, so text with an embedded null is not cut
// short. A value that cannot be converted gives an empty string.
std::string textOf(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

bool isWebAddress(const std::string& url) {
    auto starts = [&](const char* prefix) { return g_ascii_strncasecmp(url.c_str(), prefix, strlen(prefix)) == 0; };
    return starts("http://") || starts("https://");
}

// One pending script result or snapshot; shared with the callback, which may
// come after the caller gave up.
struct AsyncResult {
    // Set by the callback on success and on failure alike, to end the wait; the next field tells
    // which of the two it was.
    bool done = false;
    bool ok = false;
    std::string value;
};

// One object drives one web view. It holds its own references to the view and the content manager
// and a counted share of a context, and it passes itself as a raw pointer to the signal handlers;
// destroy() must therefore disconnect them before the object goes.
class WebKitHtmlView : public HtmlViewBackend {
public:
    // Harmless after an explicit destroy(), which returns at once when there is no view.
    ~WebKitHtmlView() override { destroy(); }

    bool create(const HtmlViewInitData& data, HtmlViewEvents* events) override {
        // Checked before anything is built, so a refusal leaves no view and nothing to undo.
        if (!isIdentifier(data.scriptObjectName)) {
            LF_APPLOG(50, "HtmlView", "The script object name of a view is no script identifier.");
            return false;
        }
        events_ = events;
        token_ = randomToken();
        std::string folder;
        // A file of this name in the common folder turns on the developer tools and the context
        // menu. It is looked for once per view, so adding it later affects only views created
        // afterwards.
        debug_ = FileUtils::GetDirectoryPath(FileUtils::kTarvoCommon, folder) &&
                 g_file_test((folder + "/webview.debug").c_str(), G_FILE_TEST_EXISTS);

        content_ = webkit_user_content_manager_new();
        // Injected into the top frame at document start: the script object is there before the
        // page's first script runs, and subframes do not get one.
        WebKitUserScript* script = webkit_user_script_new(
            bridgeScript(data.scriptObjectName, token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            "* { -webkit-user-drag: none; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
            nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content_, sheet);
        webkit_user_style_sheet_unref(sheet);
        // The detail after the colons limits the signal to this one handler. It is connected
        // before the handler is registered, so no message can come in between unheard.
        const std::string signal = std::string("script-message-received::") + kBridgeHandler;
        g_signal_connect(content_, signal.c_str(), G_CALLBACK(&WebKitHtmlView::onScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(content_, kBridgeHandler);

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_tabs_to_links(settings, TRUE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        // A local page of a view with an Origin value: without universal
        // access the network side puts "file://" back on its cross-origin requests.
        webkit_settings_set_allow_universal_access_from_file_urls(settings, !data.originValue.empty());
        webkit_settings_set_enable_developer_extras(settings, debug_);

        context_ = acquireContext(data.originValue);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                             content_, "settings", settings, nullptr));
        g_object_unref(settings);
        // A new widget has a floating reference. Sinking it makes this object an owner, so the
        // pointer stays valid even if the parent container is destroyed first.
        g_object_ref_sink(view_);
        GtkWidget* widget = GTK_WIDGET(view_);
        // Stops the widget from accepting drops, so that a file dragged onto it is not taken by
        // the page or opened in its place.
        gtk_drag_dest_unset(widget);
        gtk_widget_set_hexpand(widget, TRUE);
        gtk_widget_set_vexpand(widget, TRUE);

        g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitHtmlView::onLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitHtmlView::onLoadFailed), this);
        g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebKitHtmlView::onTlsErrors), this);
        g_signal_connect(view_, "resource-load-started", G_CALLBACK(&WebKitHtmlView::onResourceStarted), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitHtmlView::onDecidePolicy), this);
        g_signal_connect(view_, "create", G_CALLBACK(&WebKitHtmlView::onCreate), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitHtmlView::onContextMenu), this);
        g_signal_connect(view_, "authenticate", G_CALLBACK(&WebKitHtmlView::onAuthenticate), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitHtmlView::onWebProcessEnded), this);

        if (data.parentView) gtk_container_add(GTK_CONTAINER(data.parentView), widget);
        if (data.isVisible) gtk_widget_show(widget);

        // Runs last because it needs the view: it also registers the view with
        // HTMLViewProxyManager, even for empty credentials. The pair is shared by the process, so
        // these values replace those that earlier views set.
        setProxyCredentials(data.proxyUserName, data.proxyPassword);
        return true;
    }

    bool load(const std::string& url) override {
        if (!view_) return false;
        // Each requested load gets one repeat after a certificate error. That repeat calls WebKit
        // directly and not this method, so the flag stays set during it.
        tlsRetried_ = false;
        if (!url.empty() && url[0] == '/') {
            gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr);
            if (!uri) return false;
            webkit_web_view_load_uri(view_, uri);
            g_free(uri);
        } else {
            webkit_web_view_load_uri(view_, url.c_str());
        }
        return true;
    }

    void postMessage(const std::string& function, const std::string& name, const std::string& data) override {
        if (!view_) return;
        // The three texts travel as named arguments of the script function and are not pasted into
        // its source, so quotes and line breaks in them need no escaping.
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert_value(&args, "f", utf8Variant(function));
        g_variant_dict_insert_value(&args, "n", utf8Variant(name));
        g_variant_dict_insert_value(&args, "d", utf8Variant(data));
        // A page without the function loses the message.
        webkit_web_view_call_async_javascript_function(
            view_, "if (typeof window[f] === 'function') window[f](n, d);", -1, g_variant_dict_end(&args), nullptr,
            nullptr, cancellable(), &WebKitHtmlView::onPostDone, nullptr);
    }

    void setVisible(bool visible) override {
        if (view_) gtk_widget_set_visible(GTK_WIDGET(view_), visible);
    }

    void setProxyCredentials(const std::string& user, const std::string& password) override {
        if (view_) HTMLViewProxyManager::setCredentialsForView(view_, user, password);
    }

    void destroy() override {
        if (!view_) return;
        *alive_ = false;
        // Ends pending script calls and snapshots. Their callbacks may still come afterwards,
        // which is fine: they use only their own state and never this object.
        if (cancellable_) {
            g_cancellable_cancel(cancellable_);
            g_clear_object(&cancellable_);
        }
        // The handlers point at the list's elements, so they are disconnected, and the references
        // taken in onResourceStarted dropped, before the list is cleared.
        for (Resource& resource : resources_) {
            g_signal_handlers_disconnect_by_data(resource.resource, &resource);
            g_object_unref(resource.resource);
        }
        resources_.clear();
        // Needs the view's pointer as its key, so it comes before the pointer is cleared. For the
        // last registered view it also discards the stored credentials.
        HTMLViewProxyManager::removeWebViewReference(view_);
        // Tearing down the widget can emit signals; disconnecting first keeps them from reaching
        // an object that is half taken apart.
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_user_content_manager_unregister_script_message_handler(content_, kBridgeHandler);
        webkit_user_content_manager_remove_all_scripts(content_);
        webkit_user_content_manager_remove_all_style_sheets(content_);
        // Destroying takes the widget out of its parent; clearing the pointer then drops this
        // object's own reference. The context is released after the view that uses it.
        gtk_widget_destroy(GTK_WIDGET(view_));
        g_clear_object(&view_);
        g_clear_object(&content_);
        releaseContext(context_);
        context_ = nullptr;
        events_ = nullptr;
    }

    bool runScript(const std::string& script, int index, std::string& result) override {
        if (!view_) return false;
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert_value(&args, "s", utf8Variant(script));
        // The indirect eval runs in the page's global scope, so variables the script declares
        // become the page's own. Any index other than 0 selects the first subframe; if there is
        // none, or it belongs to another origin, the call throws and the result is false.
        const char* body = index == 0 ? "return (0, eval)(s);" : "return window.frames[0].eval(s);";
        // The callback gets its own shared reference on the heap and deletes it when it runs. If
        // the wait times out first, it still writes to live memory.
        auto* state = new std::shared_ptr<AsyncResult>(std::make_shared<AsyncResult>());
        std::shared_ptr<AsyncResult> pending = *state;
        webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                       cancellable(), &WebKitHtmlView::onScriptDone, state);
        // The nested main loop can run handlers that destroy this view, so nothing of the object
        // is used after the wait, only locals and the caller's string.
        if (!waitFor(pending)) return false;
        result = pending->value;
        return true;
    }

    bool snapshot(std::string& image) override {
        if (!view_) return false;
        auto* state = new std::shared_ptr<AsyncResult>(std::make_shared<AsyncResult>());
        std::shared_ptr<AsyncResult> pending = *state;
        // Captures the part of the page that is visible now; onSnapshotDone delivers it as the
        // bytes of a PNG image.
        webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     cancellable(), &WebKitHtmlView::onSnapshotDone, state);
        if (!waitFor(pending)) return false;
        image = pending->value;
        return true;
    }

    void resize(int x, int y, int width, int height) override {
        if (!view_) return;
        GtkWidget* widget = GTK_WIDGET(view_);
        GtkWidget* parent = gtk_widget_get_parent(widget);
        // Margins place it in any container that gives its child the whole area.
        const int parentWidth = parent ? gtk_widget_get_allocated_width(parent) : 0;
        const int parentHeight = parent ? gtk_widget_get_allocated_height(parent) : 0;
        auto atLeastZero = [](int v) { return v > 0 ? v : 0; };
        gtk_widget_set_margin_start(widget, atLeastZero(x));
        gtk_widget_set_margin_top(widget, atLeastZero(y));
        gtk_widget_set_margin_end(widget, atLeastZero(parentWidth - x - width));
        gtk_widget_set_margin_bottom(widget, atLeastZero(parentHeight - y - height));
        gtk_widget_set_size_request(widget, atLeastZero(width), atLeastZero(height));
    }

private:
    // Tracks one running resource load. Signal handlers hold the address of the element, so these
    // are kept in a std::list, where adding or removing others does not move it.
    struct Resource {
        WebKitHtmlView* owner;
        WebKitWebResource* resource;
        bool main;
        bool failed;
    };

    static GVariant* utf8Variant(const std::string& text) {
        // A GVariant string must be valid UTF-8 without embedded nulls. Other text is repaired,
        // with a replacement character for what does not decode, rather than refused.
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return g_variant_new_string(text.c_str());
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        // The variant takes over the repaired buffer, so it must not be freed here.
        GVariant* variant = g_variant_new_take_string(valid);
        return variant;
    }

    GCancellable* cancellable() {
        if (!cancellable_) cancellable_ = g_cancellable_new();
        return cancellable_;
    }

    // Runs the main loop until the result came or the wait ended; inside a
    // call on the main thread, so nested.
    static bool waitFor(const std::shared_ptr<AsyncResult>& pending) {
        // The timer writes to this local, so it must not outlive the call. It also guarantees that
        // the blocking iteration wakes up when no result comes.
        bool timedOut = false;
        guint timer = g_timeout_add(
            kAsyncWaitMs,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut);
        while (!pending->done && !timedOut) g_main_context_iteration(nullptr, TRUE);
        // A timer that fired has already removed itself, and removing it a second time would make
        // GLib complain.
        if (!timedOut) g_source_remove(timer);
        return pending->done && pending->ok;
    }

    // Gets no object pointer, so it may run after the view is destroyed. The cancellation that
    // destroy() causes is expected and not logged.
    static void onPostDone(GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                LF_APPLOG(40, "HtmlView", "A message to the page failed: %s", error->message);
            g_error_free(error);
        }
    }

    static void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap reference made by runScript and frees it on return, whether or not
        // the caller is still waiting.
        std::unique_ptr<std::shared_ptr<AsyncResult>> state(static_cast<std::shared_ptr<AsyncResult>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        AsyncResult& out = **state;
        out.done = true;
        if (value) {
            out.ok = true;
            out.value = textOf(value);
            g_object_unref(value);
        }
        if (error) {
            LF_APPLOG(40, "HtmlView", "A script in the page failed: %s", error->message);
            g_error_free(error);
        }
    }

    static cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
        // Cairo delivers the image in pieces, which are joined in order in the result's string.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    static void onSnapshotDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<AsyncResult>> state(static_cast<std::shared_ptr<AsyncResult>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        AsyncResult& out = **state;
        out.done = true;
        if (surface) {
            out.ok = cairo_surface_write_to_png_stream(surface, &appendPng, &out.value) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
        }
        if (error) g_error_free(error);
    }

    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        // Borrowed from the message and not released here; the properties read from it below are
        // owned references, and each needs its unref.
        JSCValue* post = webkit_javascript_result_get_js_value(message);
        if (!self->events_ || !jsc_value_is_object(post)) return;
        auto property = [&](const char* name) { return jsc_value_object_get_property(post, name); };
        JSCValue* token = property("token");
        JSCValue* method = property("method");
        JSCValue* args = property("args");
        // Every frame reaches the handler; only the top frame's script object knows the token.
        if (jsc_value_is_string(token) && textOf(token) == self->token_ && jsc_value_is_string(method) &&
            jsc_value_is_array(args)) {
            std::vector<PageArgument> list;
            JSCValue* length = jsc_value_object_get_property(args, "length");
            const int count = jsc_value_to_int32(length);
            g_object_unref(length);
            for (int i = 0; i < count; ++i) {
                JSCValue* arg = jsc_value_object_get_property_at_index(args, static_cast<guint>(i));
                if (jsc_value_is_string(arg)) {
                    list.push_back(PageArgument{true, textOf(arg)});
                } else {
                    // An argument that is no string keeps its place as an empty entry marked
                    // false, so positions still match: ("a", 5) arrives as a text and a
                    // placeholder.
                    list.push_back(PageArgument{false, std::string()});
                }
                g_object_unref(arg);
            }
            // After this call only the local script values are used, so the callback may destroy
            // the view.
            self->events_->pageCall(textOf(method), list);
        }
        g_object_unref(token);
        g_object_unref(method);
        g_object_unref(args);
    }

    std::string pageUrl() const {
        // WebKit gives null before the first load, which becomes an empty string. Callers must
        // still have a view.
        const char* uri = webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            // A new load starts from a clean state, so nothing left by an interrupted one can
            // suppress or fake its completion.
            self->failed_ = false;
            self->completePending_ = false;
            self->mainResourceSeen_ = false;
            self->mainResourcePending_ = false;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // The count of rejected proxy answers covers one load, whether that load succeeded or
            // not.
            self->rejectedProxyAnswers_ = 0;
            // The finished event also follows a failure, which onLoadFailed has already reported
            // or onTlsErrors is repeating, so it must not count as a loaded page.
            if (self->failed_) {
                self->failed_ = false;
            } else if (self->mainResourcePending_) {
                // The page's own status is reported first.
                self->completePending_ = true;
            } else if (self->events_) {
                self->events_->frameLoaded(self->pageUrl());
            }
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        // Set before the callback, so that the finished event that follows is swallowed by
        // onLoadChanged. The page is reported as both the page and the failing resource.
        self->failed_ = true;
        self->completePending_ = false;
        const std::string url = failingUri ? failingUri : "";
        if (self->events_) self->events_->resourceFailed(url, url, codeOf(error));
        return TRUE;  // no built-in error page
    }

    static gboolean onTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate,
                                GTlsCertificateFlags, gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        const std::string caFile = platform::PlatformSettings::get().caBundle();
        // Without a CA file of its own, or after one repeat, the certificate error is left to
        // WebKit, which then reports the load as failed. This also prevents an endless loop if the
        // repeat fails in the same way.
        if (caFile.empty() || self->tlsRetried_) return FALSE;
        GUri* uri = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
        if (!uri) return FALSE;
        const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
        g_uri_unref(uri);
        GTlsDatabase* database = g_tls_file_database_new(caFile.c_str(), nullptr);
        if (!database) return FALSE;
        // With the identity given, the certificate must also be issued for this host; a valid
        // chain for another name sets a flag and is refused below.
        GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
        const GTlsCertificateFlags flags =
            g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                        nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
        g_object_unref(identity);
        g_object_unref(database);
        if (flags != 0) return FALSE;  // load-failed reports it
        self->tlsRetried_ = true;
        // The load that ends now is no load complete: the repeated one is.
        self->failed_ = true;
        // The exception covers this certificate on this host only, but it belongs to the context,
        // so other views with the same Origin value have it too.
        webkit_web_context_allow_tls_certificate_for_host(self->context_, certificate, host.c_str());
        webkit_web_view_load_uri(view, failingUri);
        return TRUE;
    }

    static void onResourceStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                  gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        // Only the first match in a load counts as the page itself; onLoadChanged clears the flag
        // for the next one.
        const bool main = !self->mainResourceSeen_ && webkit_web_view_get_main_resource(view) == resource;
        if (main) {
            self->mainResourceSeen_ = true;
            self->mainResourcePending_ = true;
        }
        // The extra reference keeps the resource alive until onResourceFinished or destroy() drops
        // it.
        self->resources_.push_back(Resource{self, WEBKIT_WEB_RESOURCE(g_object_ref(resource)), main, false});
        Resource* tracked = &self->resources_.back();
        g_signal_connect(resource, "failed", G_CALLBACK(&WebKitHtmlView::onResourceFailed), tracked);
        g_signal_connect(resource, "finished", G_CALLBACK(&WebKitHtmlView::onResourceFinished), tracked);
    }

    static void onResourceFailed(WebKitWebResource* resource, GError* error, gpointer data) {
        auto* tracked = static_cast<Resource*>(data);
        // WebKit emits finished after failed too, so the element stays in the list, and this mark
        // keeps onResourceFinished from reporting a status.
        tracked->failed = true;
        WebKitHtmlView* self = tracked->owner;
        // The page's own failure is load-failed's to report.
        if (tracked->main || !self->events_) return;
        const char* uri = webkit_web_resource_get_uri(resource);
        self->events_->resourceFailed(self->pageUrl(), uri ? uri : "", codeOf(error));
    }

    static void onResourceFinished(WebKitWebResource* resource, gpointer data) {
        auto* tracked = static_cast<Resource*>(data);
        WebKitHtmlView* self = tracked->owner;
        // Copied out because the removal below frees the element they are read from.
        const bool main = tracked->main, failed = tracked->failed;
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        const int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
        const char* uri = webkit_web_resource_get_uri(resource);
        const std::string url = uri ? uri : "";
        g_signal_handlers_disconnect_by_data(resource, tracked);
        g_object_unref(resource);
        self->resources_.remove_if([tracked](const Resource& r) { return &r == tracked; });
        bool complete = false;
        if (main) {
            self->mainResourcePending_ = false;
            // If the load finished before its main resource did, onLoadChanged left the completion
            // here. The owner then gets the status first, for example 200, and the loaded page
            // after it.
            complete = self->completePending_;
            self->completePending_ = false;
        }
        // A callback may delete the view, and this object with it.
        std::shared_ptr<bool> alive = self->alive_;
        const std::string page = self->pageUrl();
        // The status is 0 without an HTTP response, as for a local file, and is then not reported.
        if (!failed && status > 0 && self->events_) self->events_->httpResponse(page, url, status);
        // The copied flag is tested before any member is read, because the status callback may
        // have deleted this object.
        if (complete && *alive && self->events_) self->events_->frameLoaded(page);
    }

    static void openNewWindow(const char* uri) {
        const std::string url = uri ? uri : "";
        // Only web addresses go to the system's opener, so a page cannot make it open local files
        // or start other programs through their schemes. A missing address counts as empty and is
        // refused as well.
        if (!isWebAddress(url)) {
            LF_APPLOG(40, "HtmlView", "A page asked for a new window on an address that is not a web address; not opened.");
            return;
        }
        if (!ProcessUtils::OpenURL(url, false)) LF_APPLOG(40, "HtmlView", "The system opener did not open a page's new window.");
    }

    static const char* actionUri(WebKitNavigationAction* action) {
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        return request ? webkit_uri_request_get_uri(request) : nullptr;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
        // Returning FALSE leaves ordinary navigation and response decisions to WebKit; only
        // requests for a new window are taken over.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        openNewWindow(actionUri(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // window.open comes here without a policy decision.
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        openNewWindow(actionUri(action));
        // No view is returned, so WebKit opens no window of its own.
        return nullptr;
    }

    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) {
        // TRUE suppresses the menu, so it appears only when debugging is on.
        return static_cast<WebKitHtmlView*>(data)->debug_ ? FALSE : TRUE;
    }

    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        // A server's own login is WebKit's to ask for.
        if (!webkit_authentication_request_is_for_proxy(request)) return FALSE;
        // Only a retry means that the last answer was rejected. The first challenge and two
        // retries are answered with the stored pair; the third retry raises the count to 3 and
        // goes to WebKit.
        if (webkit_authentication_request_is_retry(request) &&
            ++self->rejectedProxyAnswers_ >= kMaxRejectedProxyAnswers) {
            LF_APPLOG(40, "HtmlView", "The proxy rejected the stored credentials %d times; passing its challenge on.",
                      kMaxRejectedProxyAnswers);
            return FALSE;
        }
        std::string user, password;
        // Read anew for each challenge, so credentials changed during a load are used for the next
        // retry. Without an instance both texts stay empty.
        HTMLViewProxyManager::currentCredentials(user, password);
        WebKitCredential* credential =
            webkit_credential_new(user.c_str(), password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(request, credential);
        webkit_credential_free(credential);
        return TRUE;
    }

    static void onWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WebKitHtmlView*>(data);
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                ? "it crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                               : "it was ended";
        LF_APPLOG(50, "HtmlView", "The web process of a view ended: %s.", why);
        // What was loading is gone with it; the owner decides what comes next.
        self->failed_ = false;
        self->completePending_ = false;
        // Comes last, because the owner may destroy the view in it.
        if (self->events_) self->events_->webProcessEnded(self->pageUrl());
    }

    HtmlViewEvents* events_ = nullptr;
    // False once the view is destroyed; handlers keep a copy across callbacks.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Made anew by each create(); onScriptMessage compares the token of every message with it.
    std::string token_;
    bool debug_ = false;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::list<Resource> resources_;
    bool failed_ = false;
    // Set when the load has finished but the page's own resource has not, so the report of the
    // loaded page is still owed.
    bool completePending_ = false;
    bool mainResourceSeen_ = false;
    bool mainResourcePending_ = false;
    bool tlsRetried_ = false;
    int rejectedProxyAnswers_ = 0;
};

}  // namespace

// The object returned has no web view yet; create() must succeed before the other calls have any
// effect.
std::unique_ptr<HtmlViewBackend> makeWebKitHtmlView() { return std::make_unique<WebKitHtmlView>(); }

void setWebExtensionsFolder(const std::string& folder) {
    // The lock lets this be called from another thread while a web process is starting. The folder
    // is read at each such start, so running web processes keep what they have; an empty value
    // brings back the bundle's folder.
    std::lock_guard<std::mutex> lock(extensionsFolderMutex);
    extensionsFolderOverride = folder;
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
