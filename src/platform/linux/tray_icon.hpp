// The tray icon as a StatusNotifierItem (libayatana-appindicator), with its menu.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.hpp"

typedef struct _AppIndicator AppIndicator;

namespace ulvo::platform::linux_gtk {

// Owns the indicator and its menu, and builds one menu widget per spec item; an activation reaches
// on_item_ with the item's id through on_activate, and copies are deleted because each Entry
// points back at this object.
class TrayIcon {
  public:
    TrayIcon(const TraySpec& spec, const std::vector<uint8_t>& icon_png, TrayItemHandler on_item);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    ShellError set_checked(const std::string& item_id, bool checked);

  private:
    // Each Entry lives on the heap so that its address, given to the "activate" signal as user
    // data, stays fixed while entries_ grows.
    struct Entry {
        TrayIcon* owner;
        std::string id;
        GtkWidget* widget;
        // Id of the "activate" connection, which set_mark blocks while it changes the mark.
        gulong handler = 0;
        bool checkable;
    };
    static void on_activate(GtkMenuItem* item, gpointer data);
    void set_mark(Entry& entry, bool checked);

    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::vector<std::unique_ptr<Entry>> entries_;
    TrayItemHandler on_item_;
};

}  // namespace ulvo::platform::linux_gtk
