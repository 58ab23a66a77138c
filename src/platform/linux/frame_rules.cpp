#include "platform/linux/frame_rules.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/json.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kRuleListId = "child-frame-reach";

// Hosts of this machine and of private, shared and link-local networks, as the start of a URL's
// host (after any user info). Addresses in other spellings (decimal, hexadecimal, short forms)
// reach WebKit's rules already written in dotted form. Every IPv6 literal is refused: the local
// ones have too many spellings to list, and a web page names its servers by name.
const std::vector<std::string> kLocalHosts = {
    "[^/:@]*localhost\\.?[:/]",
    "127\\.",
    "0\\.",
    "10\\.",
    "169\\.254\\.",
    "192\\.168\\.",
    "172\\.1[6-9]\\.",
    "172\\.2[0-9]\\.",
    "172\\.3[01]\\.",
    "100\\.6[4-9]\\.",
    "100\\.[7-9][0-9]\\.",
    "100\\.1[01][0-9]\\.",
    "100\\.12[0-7]\\.",
    "\\[",
};

// Schemes whose loads leave the app: the web, its sockets, and local files through the app.
const std::vector<std::string> kOutsideSchemes = {"https?:", "wss?:", "ftp:"};

Json block(Json trigger) { return Json{{"trigger", std::move(trigger)}, {"action", Json{{"type", "block"}}}}; }

bool is_dotted_ipv4(const std::string& text) {
    return !text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
}

std::string escaped_dots(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '.' ? std::string("\\.") : std::string(1, c);
    return out;
}

}  // namespace

std::string child_frame_rules(const std::optional<std::string>& public_stand_in) {
    Json rules = Json::array();
    for (const std::string scheme : {"https?", "wss?"})
        for (const auto& host : kLocalHosts)
            rules.push_back(block({{"url-filter", "^" + scheme + "://([^/@]*@)?" + host},
                                   {"load-context", Json::array({"child-frame"})}}));
    if (public_stand_in && is_dotted_ipv4(*public_stand_in))
        rules.push_back({{"trigger", {{"url-filter", "^https?://" + escaped_dots(*public_stand_in) + "[:/]"}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    // Local files are the app's pages' alone.
    rules.push_back(block({{"url-filter", "^asset:"}, {"load-context", Json::array({"child-frame"})}}));
    // A pack's own page is an inline document: it loads only what it holds inline, and cannot take
    // itself elsewhere (a refresh or a script changing its address).
    for (const auto& scheme : kOutsideSchemes)
        rules.push_back(block({{"url-filter", "^" + scheme}, {"if-frame-url", Json::array({"^about:srcdoc"})}}));
    return rules.dump();
}

namespace {

struct Compile {
    std::function<void(WebKitUserContentFilter*)> ready;
};

void on_saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Compile> compile(static_cast<Compile*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (!filter) {
        g_warning("[shell] the frame rules did not compile: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    compile->ready(filter);
    if (filter) webkit_user_content_filter_unref(filter);
    g_object_unref(source);
}

}  // namespace

void compile_child_frame_rules(const std::string& store_folder, const std::optional<std::string>& public_stand_in,
                               std::function<void(WebKitUserContentFilter*)> ready) {
    g_mkdir_with_parents(store_folder.c_str(), 0700);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
    const std::string rules = child_frame_rules(public_stand_in);
    GBytes* bytes = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store, kRuleListId, bytes, nullptr, on_saved, new Compile{std::move(ready)});
    g_bytes_unref(bytes);
}

}  // namespace ulvo::platform::linux_gtk
