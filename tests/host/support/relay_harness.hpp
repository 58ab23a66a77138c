// A relay started for one test, with the diagnostic records it writes collected in memory.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/playback/forwarder_server.hpp"
#include "raw_http.hpp"

namespace ulvo::testing {

// The fixed token every harness gives its relay; target() appends it unless a test passes another.
inline constexpr const char* kRelayToken = "0123456789abcdef0123456789abcdef";

// One call of the relay's record hook, copied so the test can inspect it after the call returns.
struct RecordedEntry {
    LogLevel level;
    std::string event;
    Json fields;
};

// Owns one relay, started in the constructor on the port stored in port. Every record the relay
// writes is kept in entries_ for the test to read or wait on.
class RelayHarness {
  public:
    explicit RelayHarness(forwarder::RelayConfig config = {}) {
        config.token = kRelayToken;
        // Records are appended under mutex_, because entries(), events() and wait_for() read
        // entries_ from the test thread. notify_all wakes any wait_for so it rescans.
        config.record = [this](LogLevel level, std::string_view event, const Json& fields) {
            std::lock_guard lock(mutex_);
            entries_.push_back({level, std::string(event), fields});
            changed_.notify_all();
        };
        // An empty CURLOPT_PROXY tells libcurl to use no proxy, even one set in the environment,
        // so upstream requests go direct.
        config.apply_proxy = [](CURL* handle) { curl_easy_setopt(handle, CURLOPT_PROXY, ""); };
        config.proxy_active = [] { return false; };
        relay_ = std::make_unique<forwarder::Relay>(std::move(config));
        auto bound = relay_->start();
        // std::get throws if start() returned the other alternative, failing the test at
        // construction.
        port = std::get<uint16_t>(bound);
    }

    // "/?name=value&..." with the token appended.
    static std::string target(const std::vector<std::pair<std::string, std::string>>& params,
                              const std::string& token = kRelayToken) {
        // Example: {{"q", "a b"}} gives "/?q=a+b&token=" followed by the token.
        std::string out = "/?";
        for (const auto& [name, value] : params) out += form_encode(name) + "=" + form_encode(value) + "&";
        return out + "token=" + token;
    }

    // Builds only a request head, with a Host line always sent. Each extra line must end in its
    // own CRLF; the final CRLF closes the head, and no body follows.
    std::string request(const std::string& target, const std::string& extra_lines = "",
                        const std::string& method = "GET", const std::string& version = "HTTP/1.1") const {
        return method + " " + target + " " + version + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
               extra_lines + "\r\n";
    }

    RawReply get(const std::string& target, const std::string& extra_lines = "", const std::string& method = "GET",
                 const std::string& version = "HTTP/1.1") const {
        // Uses one new connection per call and returns only once the server closes it.
        return parse_reply(raw_exchange(port, request(target, extra_lines, method, version)));
    }

    std::vector<RecordedEntry> entries() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers can iterate while new records keep arriving.
        return entries_;
    }

    std::vector<RecordedEntry> events(const std::string& name) const {
        std::vector<RecordedEntry> found;
        // Filters the copy from entries(), so the lock is not held while comparing.
        for (auto& entry : entries())
            if (entry.event == name) found.push_back(entry);
        return found;
    }

    // The first record of that event, waiting for it up to a few seconds.
    std::optional<RecordedEntry> wait_for(const std::string& name) const {
        std::unique_lock lock(mutex_);
        std::optional<RecordedEntry> found;
        // The predicate runs once before any wait, so a record already present returns at once. It
        // rescans all of entries_ after each notify; after 10 seconds without a match, found stays
        // empty.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& entry : entries_)
                if (entry.event == name) found = entry;
            return found.has_value();
        });
        return found;
    }

    uint16_t port = 0;

  private:
    // The mutex and condition variable are mutable so the const readers can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEntry> entries_;
    // Declared last, so it is destroyed first. Any record made while the relay shuts down still
    // finds mutex_ and entries_ alive.
    std::unique_ptr<forwarder::Relay> relay_;
};

}  // namespace ulvo::testing
