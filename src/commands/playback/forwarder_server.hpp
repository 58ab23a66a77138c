// The relay's listener on 127.0.0.1: accepts connections, reads their request heads itself,
// checks the Host header and the token, and only then gives a request a thread of its own (or
// refuses it when every one is busy).
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "commands/playback/forwarder_heads.hpp"
#include "commands/playback/forwarder_relay.hpp"
#include "commands/playback/forwarder_workers.hpp"

namespace ulvo::forwarder {

class Relay {
  public:
    explicit Relay(RelayConfig config);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Binds 127.0.0.1 on a port the system chooses and starts listening: the port, or the error.
    std::variant<uint16_t, std::string> start();
    uint16_t port() const { return port_; }
    // The status of the latest upstream reply relayed for a diagnostic id, while it is remembered.
    std::optional<int> upstream_status(const std::string& diagnostic_id) const {
        return statuses_.lookup(diagnostic_id);
    }

  private:
    void listen_loop();
    void accept_one();
    void admit(int fd, std::variant<RequestHead, HeadError> head);
    std::optional<std::string> refusal(const RequestHead& request) const;
    void handle_connection(int fd, const RequestHead& request);
    void route(int fd, const RequestHead& request);
    bool track_client(int fd);
    void untrack_client(int fd);

    const RelayConfig config_;
    RelayHooks hooks_{config_};
    std::atomic<uint64_t> next_request_id_{0};
    std::atomic<bool> stopping_{false};
    UpstreamStatuses statuses_;
    RequestContext context_{config_, hooks_, next_request_id_, stopping_, statuses_};
    RequestWorkers workers_;
    PendingHeads heads_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::thread listener_;
    std::mutex clients_mutex_;
    std::set<int> clients_;
};

// Equal texts, compared in a time that does not depend on where they differ.
bool token_matches(std::string_view given, std::string_view expected);

}  // namespace ulvo::forwarder
