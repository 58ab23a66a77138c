// The baseline of the start-up benchmark: the shell recipe of the player (an application registered
// on the session bus, a web context with its own persistent storage, the page served from a custom
// scheme) with nothing of the player in it. Its one undecorated window of the main window's size
// loads a page that only posts a message; the time it arrives is printed in the same form as the
// player's own start-up report. Given a folder, it serves that folder's built page instead (the
// benchmark's floor: the UI stack alone), which posts the same message when its frame is up.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"background:#121212\"><script>"
    "requestAnimationFrame(() => window.webkit.messageHandlers.ready.postMessage(Date.now()));"
    "</script></body></html>";

// The same start-up stages as the player notes for its breakdown.
void note_stage(const char* name) {
    std::fprintf(stderr, "ulvo-stage %s %lld\n", name, static_cast<long long>(g_get_real_time() / 1000));
    std::fflush(stderr);
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::fprintf(stderr, "ulvo-ready epochMs=%.0f\n", jsc_value_to_double(value));
    std::fflush(stderr);
}

const char* g_page_folder = nullptr;

const char* type_of(const std::string& path) {
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    return "text/html";
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const bool page = path == "/bare.html";
    if (page) note_stage("page-served");
    if (!g_page_folder) {
        GInputStream* body = g_memory_input_stream_new_from_data(kPage, gssize(std::strlen(kPage)), nullptr);
        webkit_uri_scheme_request_finish(request, body, gint64(std::strlen(kPage)), "text/html");
        g_object_unref(body);
        return;
    }
    const std::string file = std::string(g_page_folder) + (page ? "/index.html" : path);
    gchar* data = nullptr;
    gsize length = 0;
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &data, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* body = g_memory_input_stream_new_from_data(data, gssize(length), g_free);
    webkit_uri_scheme_request_finish(request, body, gint64(length), type_of(path));
    g_object_unref(body);
}

void on_activate(GtkApplication* app, gpointer) {
    note_stage("activate");
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/com.ulvo.bare-shell";
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/com.ulvo.bare-shell";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, "ulvo", serve_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ulvo");

    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1020, 690);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    note_stage("first-window");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "ulvo://localhost/bare.html");
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_page_folder = argv[1];
    GtkApplication* app = gtk_application_new("com.ulvo.bare-shell", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}
