#include "startup/public_address_policy.hpp"

#include "commands/playback/forwarder_address.hpp"

namespace ulvo {

namespace {

bool public_bytes(const AddressPolicy::Bytes& bytes, bool v6) {
    forwarder::IpAddress address;
    address.bytes = bytes;
    address.v6 = v6;
    return forwarder::is_public_ip(address);
}

// Credentials, local names and any resolved address that is not public are refused; a name that
// does not resolve here is left to the connection, whose address is checked in turn.
bool public_target(const std::string& url) {
    auto target = forwarder::parse_target(url);
    if (!target) return true;
    bool unresolved = false;
    forwarder::Resolver resolve = [&unresolved](const std::string& host, uint16_t port) {
        auto found = forwarder::system_resolve(host, port);
        if (!found || found->empty()) unresolved = true;
        return found;
    };
    return forwarder::resolve_public_target(*target, resolve, forwarder::is_public_ip) || unresolved;
}

}  // namespace

AddressPolicy public_address_policy() { return AddressPolicy{public_target, public_bytes}; }

}  // namespace ulvo
