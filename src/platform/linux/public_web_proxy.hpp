// A small HTTP proxy on 127.0.0.1 through which a theme's background page reaches the web. It
// decides on the address it connects to itself, after the name is resolved, for every request,
// redirect and tunnel the page's network session makes: only public addresses are reached, so a
// redirect to this machine, a name that resolves to it, or the local network are refused whatever
// the page does. Only a client that knows the current page's credentials may use it, and
// connections that have not shown them yet cannot take the places the page's connections use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// through it, naming the address it checked rather than the name, so that the user's proxy cannot
// resolve the name again to somewhere else. A name that does not resolve here is left to it (its
// network is the user's choice).
struct UpstreamProxy {
    std::string host;
    uint16_t port = 0;
    std::string username;  // empty: no credentials
    std::string password;
};

// The addresses a name resolves to, as text ("93.184.216.34", "2606:4700::1"); empty when it does
// not resolve. The system's resolver unless a test gives its own.
using NameResolver = std::function<std::vector<std::string>(const std::string& host)>;
std::vector<std::string> system_resolver(const std::string& host);

class PublicWebProxy {
  public:
    // Listens on a port of 127.0.0.1 chosen by the system; nullptr when it cannot (no socket, or
    // no randomness for the credentials), and the caller shows no background page then.
    static std::unique_ptr<PublicWebProxy> start(PublicAddressRule rule, std::string& failure,
                                                 NameResolver resolver = system_resolver);
    ~PublicWebProxy();
    PublicWebProxy(const PublicWebProxy&) = delete;
    PublicWebProxy& operator=(const PublicWebProxy&) = delete;

    uint16_t port() const { return port_; }
    // Any thread; connections opened later use it.
    void set_upstream(std::optional<UpstreamProxy> upstream);

    // The user name and password of a new page: every connection of the pages before it ends now,
    // and their credentials no longer let anyone in. nullopt when there is no randomness for them.
    std::optional<std::pair<std::string, std::string>> new_page();
    // Ends every page's connections; nobody holds credentials that let them in after.
    void end_pages();
    // Called (on a thread of the proxy) when a slot frees after the proxy turned a connection away
    // because it was full, so that a page whose load failed then can be loaded again.
    void on_room(std::function<void()> handler);

    // What the connections share with the proxy; each holds it, so one still open outlives it.
    struct Shared;

  private:
    PublicWebProxy(int listener, uint16_t port, std::shared_ptr<Shared> shared);
    void accept_loop();

    int listener_;
    int wake_[2] = {-1, -1};
    uint16_t port_;
    std::shared_ptr<Shared> shared_;
    std::thread acceptor_;
};

}  // namespace ulvo::platform::linux_gtk
