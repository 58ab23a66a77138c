#include "platform/linux/frame_rules.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "lib/special_addresses.hpp"
#include "platform/json.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kRuleListId = "child-frame-reach";

// Local names and every IPv6 literal, as the start of a URL's host (after any user info). The
// local IPv6 addresses have too many spellings to list, and a web page names its servers by name.
const std::vector<std::string> kLocalNames = {
    "[^/:@]*localhost\\.?[:/]",
    "\\[",
};

// Patterns for the decimal numbers from `low` to `high`, both written with the same number of
// digits (leading zeros allowed): WebKit's rules have character classes but no alternatives.
std::vector<std::string> same_width_patterns(const std::string& low, const std::string& high) {
    if (low.empty()) return {""};
    const std::string low_rest = low.substr(1), high_rest = high.substr(1);
    std::vector<std::string> out;
    if (low[0] == high[0]) {
        for (const auto& rest : same_width_patterns(low_rest, high_rest)) out.push_back(low[0] + rest);
        return out;
    }
    const std::string lowest(low_rest.size(), '0'), highest(high_rest.size(), '9');
    char first = low[0], last = high[0];
    if (low_rest != lowest) {
        for (const auto& rest : same_width_patterns(low_rest, highest)) out.push_back(low[0] + rest);
        ++first;
    }
    std::vector<std::string> tail;
    if (high_rest != highest) {
        for (const auto& rest : same_width_patterns(lowest, high_rest)) tail.push_back(high[0] + rest);
        --last;
    }
    if (first <= last) {
        std::string any;
        for (size_t i = 0; i < low_rest.size(); ++i) any += "[0-9]";
        out.push_back((first == last ? std::string(1, first) : "[" + std::string(1, first) + "-" + last + "]") + any);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Patterns for one octet's values from `low` to `high`, as an address writes them.
std::vector<std::string> octet_patterns(unsigned low, unsigned high) {
    std::vector<std::string> out;
    for (unsigned from = 0, to = 9; from <= 255; from = to + 1, to = to * 10 + 9) {
        const unsigned a = std::max(low, from), b = std::min(high, std::min(to, 255u));
        if (a > b) continue;
        auto patterns = same_width_patterns(std::to_string(a), std::to_string(b));
        out.insert(out.end(), patterns.begin(), patterns.end());
    }
    return out;
}

// The start of a host inside `block`, in dotted form: WebKit hands its rules addresses in other
// spellings (decimal, hexadecimal, short forms) already written that way.
std::vector<std::string> block_patterns(const forwarder::Ipv4Block& block) {
    std::string fixed;
    const unsigned whole = std::min(block.length / 8, 4u);
    for (unsigned i = 0; i < whole; ++i) fixed += std::to_string(block.start[i]) + (i < 3 ? "\\." : "[:/]");
    if (whole == 4 || block.length % 8 == 0) return {fixed};
    const unsigned span = 1u << (8 - block.length % 8);
    const unsigned low = block.start[whole] & ~(span - 1);
    std::vector<std::string> out;
    for (const auto& octet : octet_patterns(low, low + span - 1))
        out.push_back(fixed + octet + (whole < 3 ? "\\." : "[:/]"));
    return out;
}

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

// One list with the relay's own address table, so that the two cannot drift apart.
std::vector<std::string> local_hosts() {
    std::vector<std::string> hosts = kLocalNames;
    for (const auto& block : forwarder::ipv4_local_blocks()) {
        auto patterns = block_patterns(block);
        hosts.insert(hosts.end(), patterns.begin(), patterns.end());
    }
    return hosts;
}

std::string child_frame_rules(const std::optional<std::string>& public_stand_in) {
    Json rules = Json::array();
    const auto hosts = local_hosts();
    for (const std::string scheme : {"https?", "wss?"})
        for (const auto& host : hosts)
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
    FrameRulesReady ready;
};

void on_saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Compile> compile(static_cast<Compile*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    const std::string failure = filter ? "" : error ? error->message : "unknown error";
    g_clear_error(&error);
    compile->ready(filter, failure);
    if (filter) webkit_user_content_filter_unref(filter);
    g_object_unref(source);
}

}  // namespace

void compile_rule_list(const std::string& store_folder, const char* id, const std::string& rules,
                       FrameRulesReady ready) {
    if (g_mkdir_with_parents(store_folder.c_str(), 0700) != 0) {
        const int error = errno;
        ready(nullptr, "cannot make " + store_folder + ": " + g_strerror(error));
        return;
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
    GBytes* bytes = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store, id, bytes, nullptr, on_saved, new Compile{std::move(ready)});
    g_bytes_unref(bytes);
}

void compile_child_frame_rules(const std::string& store_folder, const std::optional<std::string>& public_stand_in,
                               FrameRulesReady ready) {
    compile_rule_list(store_folder, kRuleListId, child_frame_rules(public_stand_in), std::move(ready));
}

}  // namespace ulvo::platform::linux_gtk
