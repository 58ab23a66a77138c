// Open and save dialogs through GtkFileChooserNative (the desktop portal where there is one).
// The dialog is shown without a nested main loop: its "response" signal finishes the request.
#include "platform/linux/file_dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>

#include "platform/linux/gtk_shell.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

// Owns the request and its callback from show_file_dialog until on_response deletes it. `native`
// holds the one reference from gtk_file_chooser_native_new.
struct PendingDialog {
    FileDialogRequest request;
    std::function<void(FileDialogOutcome)> done;
    GtkFileChooserNative* native = nullptr;
};

// GTK 3 matches glob patterns case-sensitively; "*.[mM][pP]3" takes "A.MP3" as well.
std::string extension_pattern(const std::string& extension) {
    // Each letter becomes a two-case class, so "Json" gives "*.[jJ][sS][oO][nN]".
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += char(std::tolower(c));
            pattern += char(std::toupper(c));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            // Glob metacharacters are wrapped in a one-character class so that they match only
            // themselves: "?" becomes "[?]". Any other byte, such as a digit, is copied as it is.
            pattern += '[';
            pattern += char(c);
            pattern += ']';
        } else {
            pattern += char(c);
        }
    }
    return pattern;
}

// `data` is the vector that add_filters allocated for this filter. A null filename counts as no
// match.
gboolean raw_name_matches(const GtkFileFilterInfo* info, gpointer data) {
    const auto* extensions = static_cast<const std::vector<std::string>*>(data);
    return info->filename && file_name_has_extension(info->filename, *extensions);
}

void free_extensions(gpointer data) { delete static_cast<std::vector<std::string>*>(data); }

// A pattern matches the name as shown, and GIO shows a name that is not UTF-8 with a note after
// it ("x.json (invalid encoding)"), so such a file would never be offered. The file's own bytes
// are matched as well; the patterns stay for the desktop portal, which takes no function.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        // Each filter gets its own copy of the extensions. GTK calls free_extensions when the
        // filter is dropped.
        gtk_file_filter_add_custom(gtk_filter, GTK_FILE_FILTER_FILENAME, raw_name_matches,
                                   new std::vector<std::string>(filter.extensions), free_extensions);
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

GtkFileChooserAction action_of(const FileDialogRequest& request) {
    // A save dialog ignores `folders`.
    if (request.kind == FileDialogKind::Save) return GTK_FILE_CHOOSER_ACTION_SAVE;
    return request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        // A file without a local path gives null and is skipped, so an accepted dialog can yield
        // fewer paths than were picked.
        char* path = g_file_get_path(G_FILE(item->data));
        if (path) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

// Runs once per dialog. Any response other than accept, such as cancel, yields an outcome with
// nothing chosen. The paths are read before the dialog is destroyed. The callback is moved out and
// run last, after `pending` is freed, so it never touches this request's state.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    FileDialogOutcome outcome;
    if (response == GTK_RESPONSE_ACCEPT) outcome.chosen = chosen_paths(GTK_FILE_CHOOSER(dialog));
    gtk_native_dialog_destroy(dialog);
    g_object_unref(pending->native);
    auto done = std::move(pending->done);
    delete pending;
    done(std::move(outcome));
}

void present(PendingDialog* pending) {
    const FileDialogRequest& request = pending->request;
    const bool save = request.kind == FileDialogKind::Save;
    // An empty title passes null, which leaves the title to GTK. There is no parent window.
    pending->native = gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), nullptr,
                                                  action_of(request), save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Multiple selection applies only to opening. Overwrite confirmation and a suggested name
    // apply only to saving.
    if (!save) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (save && !request.file_name.empty()) gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    add_filters(chooser, request.filters);
    g_signal_connect(pending->native, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->native), FALSE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->native));
}

}  // namespace

// Example: "/a/x.MP3" with {"mp3"} gives the name "x.MP3". Then dot = 5 - 3 - 1 = 1, name[1] is
// '.', and "MP3" equals "mp3" ignoring case, so the result is true. A name no longer than the
// extension is skipped.
bool file_name_has_extension(std::string_view path, const std::vector<std::string>& extensions) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto same_letters = [](std::string_view a, std::string_view b) {
        // Both views have the same length here, because `a` is exactly the last extension.size()
        // bytes of the name.
        return g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
    };
    for (const auto& extension : extensions) {
        if (name.size() <= extension.size()) continue;
        const auto dot = name.size() - extension.size() - 1;
        if (name[dot] == '.' && same_letters(name.substr(dot + 1), extension)) return true;
    }
    return false;
}

void GtkShell::show_file_dialog(FileDialogRequest request, std::function<void(FileDialogOutcome)> done) {
    // The pending request is heap-allocated. Ownership passes to present on the main thread and
    // then to on_response.
    auto* pending = new PendingDialog{std::move(request), std::move(done)};
    post_to_main([pending] { present(pending); });
}

}  // namespace ulvo::platform::linux_gtk
