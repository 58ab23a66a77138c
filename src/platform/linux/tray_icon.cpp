#include "platform/linux/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kIconName = "ulvo-player-tray";

// The indicator names its icon by theme name; the window icon becomes one by being written into
// a folder that the indicator adds to the theme's search path. An empty name when there is none.
std::string write_icon(const std::string& folder, const std::vector<uint8_t>& png) {
    if (folder.empty() || png.empty()) return {};
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return {};
    gchar* path = g_build_filename(folder.c_str(), (std::string(kIconName) + ".png").c_str(), nullptr);
    // The app's cache is its user's alone, this file included: the indicator runs as that user.
    const gboolean written =
        g_file_set_contents_full(path, reinterpret_cast<const gchar*>(png.data()), gssize(png.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    g_free(path);
    return written ? kIconName : std::string();
}

}  // namespace

TrayIcon::TrayIcon(const TraySpec& spec, const std::vector<uint8_t>& icon_png, TrayItemHandler on_item)
    : on_item_(std::move(on_item)) {
    const std::string icon = write_icon(spec.icon_folder, icon_png);
    indicator_ = app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!icon.empty()) app_indicator_set_icon_theme_path(indicator_, spec.icon_folder.c_str());
    // The indicator protocol has no tooltip; its title is what hosts show on hover.
    app_indicator_set_title(indicator_, spec.tooltip.c_str());

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& item : spec.items) {
        GtkWidget* widget = item.checkable ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                           : gtk_menu_item_new_with_label(item.text.c_str());
        if (item.checkable) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        auto entry = std::make_unique<Entry>(Entry{this, item.id, widget, 0, item.checkable});
        entry->handler = g_signal_connect(widget, "activate", G_CALLBACK(on_activate), entry.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
        // The indicator has no signal for a click on the icon itself; its secondary (middle) click
        // is the closest there is.
        if (item.id == spec.click_item) app_indicator_set_secondary_activate_target(indicator_, widget);
        entries_.push_back(std::move(entry));
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) g_object_unref(menu_);
}

void TrayIcon::on_activate(GtkMenuItem*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    TrayIcon* self = entry->owner;
    if (entry->checkable) {
        // GTK has flipped the mark already; it goes back until the stored value says otherwise.
        const bool flipped = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entry->widget));
        self->set_mark(*entry, !flipped);
    }
    if (self->on_item_) self->on_item_(entry->id);
}

void TrayIcon::set_mark(Entry& entry, bool checked) {
    // Setting a check item's state activates it: the handler stays out of it, or marking would
    // toggle the switch again.
    g_signal_handler_block(entry.widget, entry.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry.widget), checked);
    g_signal_handler_unblock(entry.widget, entry.handler);
}

ShellError TrayIcon::set_checked(const std::string& item_id, bool checked) {
    for (auto& entry : entries_) {
        if (entry->id != item_id) continue;
        if (!entry->checkable) return "not a check item: " + item_id;
        set_mark(*entry, checked);
        return std::nullopt;
    }
    return "no tray item " + item_id;
}

}  // namespace ulvo::platform::linux_gtk
