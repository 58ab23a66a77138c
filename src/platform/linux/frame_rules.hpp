// What frames inside the app's pages may load, as a WebKit content rule list. A theme pack's
// background page runs in a child frame, whether the pack holds it or it comes from the web: it
// reaches no address on this machine or the local network and no local file, and the pack's own
// page (an inline document) reaches nothing outside the app. The app's own pages are top frames,
// which these rules leave alone: covers, local files and the local relay keep working there.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulvo::platform::linux_gtk {

// Rule patterns for the start of a host (after any user info) on this machine, on private, shared
// and link-local networks or in any other block the relay counts as not public.
std::vector<std::string> local_hosts();

// `public_stand_in` is one IPv4 address of this machine that the rules count as public (tests
// under automation only); anything else is ignored.
std::string child_frame_rules(const std::optional<std::string>& public_stand_in);

// Compiles a rule list (`rules`, JSON) under `id` into `store_folder` and hands the filter to
// `ready` on the main thread; on a failure `ready` gets no filter and the reason.
using FrameRulesReady = std::function<void(WebKitUserContentFilter* filter, const std::string& failure)>;
void compile_rule_list(const std::string& store_folder, const char* id, const std::string& rules,
                       FrameRulesReady ready);

// The child frames' rules, compiled as above.
void compile_child_frame_rules(const std::string& store_folder, const std::optional<std::string>& public_stand_in,
                               FrameRulesReady ready);

}  // namespace ulvo::platform::linux_gtk
