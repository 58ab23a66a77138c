#include "platform/linux/window_setup.hpp"

#include <cmath>
#include <cstring>

#include "platform/linux/session_bus.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

const ShellError kNoWaylandPlacement = std::string("the Wayland compositor places and stacks windows itself");

Position to_physical(Position logical, double scale) {
    return {int(std::lround(logical.x * scale)), int(std::lround(logical.y * scale))};
}

Size to_physical(Size logical, double scale) {
    return {int(std::lround(logical.width * scale)), int(std::lround(logical.height * scale))};
}

Position to_logical(Position physical, double scale) {
    return {int(std::lround(physical.x / scale)), int(std::lround(physical.y / scale))};
}

Size to_logical(Size physical, double scale) {
    return {int(std::lround(physical.width / scale)), int(std::lround(physical.height / scale))};
}

GdkPixbuf* pixbuf_from_png(const std::vector<uint8_t>& png) {
    if (png.empty()) return nullptr;
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), gssize(png.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    return pixbuf;
}

// A window that paints itself keeps whatever its last frame left where nothing paints again, and
// the web view blends its page over that: a line that changed would stay under the new one, and a
// translucent background would darken with every frame. Each frame starts from fully clear pixels
// in the area it repaints; the page is drawn on top by the window's own handler afterwards.
gboolean clear_before_drawing(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

void use_rgba_visual(GtkWindow* window) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_before_drawing), nullptr);
}

bool opens_externally(const char* uri) {
    if (!uri) return false;
    for (const char* scheme : {"http:", "https:", "mailto:", "tel:"})
        if (g_ascii_strncasecmp(uri, scheme, std::strlen(scheme)) == 0) return true;
    return false;
}

void open_with_default_app(const char* uri) {
    GError* error = nullptr;
    GAppLaunchContext* context = new_launch_context();
    const gboolean launched = g_app_info_launch_default_for_uri(uri, context, &error);
    g_object_unref(context);
    if (!launched) {
        g_warning("[shell] cannot open %s: %s", uri, error ? error->message : "unknown error");
        g_clear_error(&error);
    }
}

bool is_app_page(const char* uri) { return uri && std::strncmp(uri, "ulvo://localhost/", 17) == 0; }

bool is_frame_document(const char* uri) {
    return std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0;
}

// Only the response tells the top frame's own document from a sub-frame's: WebKit's navigation
// actions carry a target name, never the frame they load into, and a frame made by script has no
// name either. The top frame only ever holds the app's pages (or a blank one while a view starts).
gboolean decide_response(WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    if (uri && (is_app_page(uri) || is_frame_document(uri))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Links with target "_blank", or clicked with Ctrl or Shift, open outside the app; the app's own
// windows never navigate away from their pages. Sub-frames (a theme pack's background page) load
// where their address says: a click or a form sent anywhere but an app page goes nowhere (the
// background page takes no pointer and is sandboxed without forms), and the top frame's document
// is checked again when its response arrives. Without the rules that keep a frame's documents off
// this machine and the local network in force, nothing but the app's own documents loads at all
// (until they are ready, a load waits for them): the top frame never holds anything else, so only
// frames lose what they would show.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return decide_response(decision);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    const bool user_click =
        kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && webkit_navigation_action_get_mouse_button(action) == 1;
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool wants_outside = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (user_click && opens_externally(uri)) open_with_default_app(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (user_click && wants_outside && opens_externally(uri)) {
        open_with_default_app(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const bool sends_away = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    if (!uri || (sends_away && !is_app_page(uri))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_app_page(uri) || std::strcmp(uri, "about:blank") == 0) return FALSE;
    return static_cast<GtkShell*>(data)->decide_child_frame(decision, uri);
}

// A top-frame load the policy stopped, or one to an address that never answered, would otherwise
// put WebKit's error page in place of the app's page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer) {
    return !is_app_page(uri);
}

void emit_window_event(GtkAppWindow& window, WindowEventKind kind) {
    window.shell().on_window_event(WindowEvent{window.label(), kind});
}

}  // namespace

void configure_gtk_window(GtkWindow* window, const WindowConfig& config, const std::vector<uint8_t>& icon_png) {
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_default_size(window, config.size.width, config.size.height);
    if (config.min_size) {
        GdkGeometry hints{};
        hints.min_width = config.min_size->width;
        hints.min_height = config.min_size->height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!config.resizable) {
        gtk_widget_set_size_request(GTK_WIDGET(window), config.size.width, config.size.height);
        gtk_window_set_resizable(window, FALSE);
    }
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(window, config.focus);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    if (!config.maximizable && !config.minimizable) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (config.transparent) use_rgba_visual(window);
    if (config.background) {
        GdkRGBA color{config.background->red / 255.0, config.background->green / 255.0, config.background->blue / 255.0,
                      config.background->alpha / 255.0};
        gtk_widget_override_background_color(GTK_WIDGET(window), GTK_STATE_FLAG_NORMAL, &color);
    }
    if (GdkPixbuf* icon = pixbuf_from_png(icon_png)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
}

void connect_window_signals(GtkShell&, GtkAppWindow& window) {
    GtkWindow* gtk_window = window.gtk_window();
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* window = static_cast<GtkAppWindow*>(data);
                         // A window without a close button still hears the window manager's close
                         // request (Alt+F4), but it never closes because of one.
                         auto decision = window->shell().on_window_event(
                             WindowEvent{window->label(), WindowEventKind::CloseRequested});
                         return !window->config().closable || decision == CloseDecision::Prevent;
                     }),
                     &window);
    g_signal_connect(gtk_window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                         static_cast<GtkAppWindow*>(data)->note_state(event->new_window_state);
                         return FALSE;
                     }),
                     &window);
    g_signal_connect(gtk_window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer data) -> gboolean {
                         emit_window_event(*static_cast<GtkAppWindow*>(data), WindowEventKind::Moved);
                         return FALSE;
                     }),
                     &window);
    g_signal_connect(gtk_window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         emit_window_event(*static_cast<GtkAppWindow*>(data), WindowEventKind::Focused);
                         return FALSE;
                     }),
                     &window);
    g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         emit_window_event(*static_cast<GtkAppWindow*>(data), WindowEventKind::Unfocused);
                         return FALSE;
                     }),
                     &window);
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* window = static_cast<GtkAppWindow*>(data);
                         emit_window_event(*window, WindowEventKind::Destroyed);
                         window->shell().forget_window(window);
                     }),
                     &window);
}

// The mouse's back and forward buttons reach a page as a press of the primary button, which would
// click whatever lies under the pointer: they move through the view's history instead, as a
// browser's do.
constexpr guint kMouseBack = 8;
constexpr guint kMouseForward = 9;

gboolean on_history_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != kMouseBack && event->button != kMouseForward) return FALSE;
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    if (event->type == GDK_BUTTON_PRESS) {
        if (event->button == kMouseBack && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
        if (event->button == kMouseForward && webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
    }
    return TRUE;
}

// With the developer tools switched on, the menu keeps its one way into them.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = webkit_context_menu_get_items(menu);
    std::vector<WebKitContextMenuItem*> others;
    for (GList* item = items; item; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_get_stock_action(entry) != WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
            others.push_back(entry);
    }
    for (WebKitContextMenuItem* entry : others) webkit_context_menu_remove(menu, entry);
    return webkit_context_menu_get_n_items(menu) == 0;
}

void refuse_builtin_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void connect_view_signals(GtkShell& shell, GtkAppWindow& window) {
    WebKitWebView* view = window.view();
    refuse_builtin_context_menu(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_history_button), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_history_button), nullptr);
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         auto* window = static_cast<GtkAppWindow*>(data);
                         window->shell().on_page_process_ended(*window, reason);
                     }),
                     &window);
    // WebKitWebDriver closes browsing contexts through the view's "close" signal.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         gtk_widget_destroy(GTK_WIDGET(static_cast<GtkAppWindow*>(data)->gtk_window()));
                     }),
                     &window);
}

// ---------------------------------------------------------------------------------------------

GtkAppWindow::GtkAppWindow(GtkShell& shell, const WindowConfig& config, GtkWindow* window, WebKitWebView* view,
                           bool bridged)
    : shell_(shell), config_(config), window_(window), view_(view), bridged_(bridged) {}

void GtkAppWindow::navigate(const std::string& address) {
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(view_));
    shell_.post_to_main([view, address] {
        webkit_web_view_load_uri(view, address.c_str());
        g_object_unref(view);
    });
}

void GtkAppWindow::destroy() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void GtkAppWindow::show() {
    if (!is_visible()) shell_.bring_back_page(*this);
    gtk_widget_show(GTK_WIDGET(window_));
    if (config_.focus) gtk_window_present(window_);
}

void GtkAppWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool GtkAppWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void GtkAppWindow::focus() { gtk_window_present(window_); }

void GtkAppWindow::minimize() { gtk_window_iconify(window_); }

void GtkAppWindow::unminimize() { gtk_window_deiconify(window_); }

bool GtkAppWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

void GtkAppWindow::toggle_maximize() {
    if (!config_.maximizable) return;
    if (gtk_window_is_maximized(window_))
        gtk_window_unmaximize(window_);
    else
        gtk_window_maximize(window_);
}

ShellError GtkAppWindow::set_always_on_top(bool on) {
    if (shell_.uses_wayland()) return kNoWaylandPlacement;
    gtk_window_set_keep_above(window_, on);
    return std::nullopt;
}

void GtkAppWindow::set_skip_taskbar(bool skip) {
    gtk_window_set_skip_taskbar_hint(window_, skip);
    gtk_window_set_skip_pager_hint(window_, skip);
}

ShellError GtkAppWindow::set_ignore_cursor_events(bool ignore) {
    // An empty input shape lets every pointer event fall through to what lies below. Set on the
    // widget, GTK keeps the shape and puts it back whenever the window is realised again.
    if (ignore) {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
        cairo_region_destroy(empty);
    } else {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
    }
    return std::nullopt;
}

// GTK 3 counts in logical pixels; a window's scale factor is a whole number there.
double GtkAppWindow::scale_factor() const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return scale > 0 ? scale : 1;
}

std::optional<Position> GtkAppWindow::outer_position() const {
    // Wayland never tells a client where its window is: GTK would answer 0,0.
    if (shell_.uses_wayland()) return std::nullopt;
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return to_physical(Position{x, y}, scale_factor());
}

std::optional<Size> GtkAppWindow::inner_size() const {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    if (width <= 0 || height <= 0) return std::nullopt;
    return to_physical(Size{width, height}, scale_factor());
}

ShellError GtkAppWindow::set_outer_position(Position to) {
    if (shell_.uses_wayland()) return kNoWaylandPlacement;
    const Position logical = to_logical(to, scale_factor());
    gtk_window_move(window_, logical.x, logical.y);
    return std::nullopt;
}

ShellError GtkAppWindow::set_inner_size(Size to) {
    const Size logical = to_logical(to, scale_factor());
    if (logical.width <= 0 || logical.height <= 0) return std::string("invalid window size");
    gtk_window_resize(window_, logical.width, logical.height);
    return std::nullopt;
}

void GtkAppWindow::begin_move_drag() {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int root_x = 0, root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    begin_move_drag_from(Position{root_x, root_y});
}

// The window manager moves the window by how far the pointer is from the press point, and ends
// the move when the button comes up.
void GtkAppWindow::begin_move_drag_from(Position press) {
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, press.x, press.y, GDK_CURRENT_TIME);
}

void GtkAppWindow::clear_web_cache() {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
    webkit_website_data_manager_clear(
        data, WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0, nullptr,
        nullptr, nullptr);
}

}  // namespace ulvo::platform::linux_gtk
