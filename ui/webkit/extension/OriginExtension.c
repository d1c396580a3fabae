/* The web-process extension of the views that carry an Origin value: every
 * request a page of the process sends gets that value as its "Origin" when
 * it has none or one of a file page ("file:"). The value comes as the
 * context's initialization data, one context per value. It runs inside
 * WebKit's web process and uses nothing but WebKitGTK's extension library. */
#include <string.h>
#include <webkit2/webkit-web-extension.h>

static gchar* origin_value = NULL;

static gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                                gpointer data) {
    (void)page;
    (void)redirected;
    (void)data;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (!headers || !origin_value) return FALSE;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (!origin || strstr(origin, "file:")) soup_message_headers_replace(headers, "Origin", origin_value);
    return FALSE; /* the request goes on */
}

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
    (void)extension;
    (void)data;
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    const GVariant* user_data) {
    if (!user_data || !g_variant_is_of_type((GVariant*)user_data, G_VARIANT_TYPE_STRING)) return;
    const char* value = g_variant_get_string((GVariant*)user_data, NULL);
    if (!value || !*value) return;
    origin_value = g_strdup(value);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
