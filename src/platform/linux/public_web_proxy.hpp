// A small HTTP proxy on 127.0.0.1 through which a theme's background page reaches the web. It
// decides on the address it connects to itself, after the name is resolved, for every request,
// redirect and tunnel the page's network session makes: only public addresses are reached, so a
// redirect to this machine, a name that resolves to it, or the local network are refused whatever
// the page does. Only a client that knows this run's credentials may use it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ulvo::platform::linux_gtk {

struct ProxyTarget {
    std::string host;  // without brackets
    uint16_t port = 0;
};

// The host and port of a CONNECT request's target ("host:port", "[v6]:port"), or of an absolute
// http address; nullopt for anything else (another scheme, no host, a bad port).
std::optional<ProxyTarget> connect_target(const std::string& authority);
std::optional<ProxyTarget> http_target(const std::string& address, std::string& origin_form);

// Whether the proxy may connect to this address: a public one, or the stand-in a test names.
struct PublicAddressRule {
    std::optional<std::array<uint8_t, 4>> stand_in;
    bool allows(const uint8_t* bytes, bool v6) const;
};

// The proxy the user chose for the app's web traffic: the proxy then makes its connections
// through it. A name that does not resolve here is left to it (its network is the user's choice);
// one that does must still resolve to public addresses only.
struct UpstreamProxy {
    std::string host;
    uint16_t port = 0;
    std::string username;  // empty: no credentials
    std::string password;
};

class PublicWebProxy {
  public:
    // Listens on a port of 127.0.0.1 chosen by the system; nullptr when it cannot (no socket, or
    // no randomness for the credentials), and the caller shows no background page then.
    static std::unique_ptr<PublicWebProxy> start(PublicAddressRule rule, std::string& failure);
    ~PublicWebProxy();
    PublicWebProxy(const PublicWebProxy&) = delete;
    PublicWebProxy& operator=(const PublicWebProxy&) = delete;

    uint16_t port() const { return port_; }
    // Any thread; connections opened later use it.
    void set_upstream(std::optional<UpstreamProxy> upstream);
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }

    // What the connections share with the proxy; each holds it, so one still open outlives it.
    struct Shared;

  private:
    PublicWebProxy(int listener, uint16_t port, std::shared_ptr<Shared> shared);
    void accept_loop();

    int listener_;
    int wake_[2] = {-1, -1};
    uint16_t port_;
    std::string username_ = "ulvo-background";
    std::string password_;
    std::shared_ptr<Shared> shared_;
    std::thread acceptor_;
};

}  // namespace ulvo::platform::linux_gtk
