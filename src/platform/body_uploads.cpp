#include "platform/body_uploads.hpp"

#include <sys/random.h>

#include <cerrno>

namespace ulvo::platform {

namespace {

std::optional<std::string> random_ticket() {
    unsigned char bytes[16];
    for (size_t done = 0; done < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n < 0 && errno != EINTR) return std::nullopt;
        if (n > 0) done += size_t(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string ticket;
    for (unsigned char byte : bytes) {
        ticket += kHex[byte >> 4];
        ticket += kHex[byte & 15];
    }
    return ticket;
}

}  // namespace

std::optional<std::string> BodyUploads::issue(const std::string& caller, int64_t now_us) {
    std::erase_if(open_, [now_us](const auto& entry) { return entry.second.expires_us < now_us; });
    // A page that takes tickets and never uses them cannot make the table grow without bound.
    if (open_.size() >= kMaxOpen) open_.erase(open_.begin());
    auto ticket = random_ticket();
    if (ticket) open_[*ticket] = Upload{caller, now_us + kLifetimeUs, {}};
    return ticket;
}

bool BodyUploads::accepts(const std::string& ticket, const std::string& caller, int64_t now_us) const {
    const auto upload = open_.find(ticket);
    return upload != open_.end() && upload->second.caller == caller && upload->second.expires_us >= now_us;
}

BodyUploads::Outcome BodyUploads::add_part(const std::string& ticket, const std::string& caller, std::string_view part,
                                           bool last, int64_t now_us) {
    if (!accepts(ticket, caller, now_us)) {
        // A ticket shown by the wrong window is spent too: it has been seen where it should not be.
        open_.erase(ticket);
        return Refused{"invalid ticket"};
    }
    auto upload = open_.find(ticket);
    if (upload->second.received.size() + part.size() > max_bytes_) {
        open_.erase(upload);
        return Refused{"request body too large"};
    }
    upload->second.received.append(part);
    if (!last) return NeedMore{};
    Complete complete{upload->second.caller, std::make_shared<const std::string>(std::move(upload->second.received))};
    open_.erase(upload);
    return complete;
}

}  // namespace ulvo::platform
