// The library backup on a WebDAV server: connection test, upload, download and the lock a sync
// holds while it reads, merges and uploads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace ulvo {

// Why the user's credentials may not go to this address, or nullopt when they may: only http
// and https, and Basic authentication travels in clear over http, so plain http is for the
// user's own machine alone.
std::optional<std::string> webdav_address_refusal(const std::string& url);

// How long one exchange may last in all: an allowance for connecting and the server's own work,
// plus the largest body it may carry at the pace of a slow line. A server that trickles just
// above the stall limit then ends the exchange instead of holding a restore or a sync for good.
// The host's managed WebdavPace, when there is one, replaces these values.
struct WebdavPace {
    std::chrono::milliseconds allowance{std::chrono::seconds(60)};
    uint64_t bytes_per_second = 64 * 1024;
};
std::chrono::milliseconds webdav_deadline(uint64_t body_bytes, const WebdavPace& pace);

// The server address without its trailing slashes and the path without its leading ones, joined
// by one "/".
std::string webdav_join(const std::string& url, const std::string& path);

// The collection MKCOL creates before an upload: the path's parent, one level only; nullopt for a
// path directly below the address.
std::optional<std::string> webdav_parent(const std::string& path);

// The module's command rows, in table order.
std::vector<CommandRow> webdav_commands();

}  // namespace ulvo
