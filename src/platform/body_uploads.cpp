/*
 * Holds calls whose content arrives as numbered parts until every part is in. open stores the
 * command's name and arguments under a random ticket with a one-minute expiry; admit lets a
 * request be checked before its bytes are read; add_part puts each part in its slot and, once all
 * have arrived, returns the joined body and removes the entry. The first accepted part fixes the
 * part count for the whole upload.
 */
#include "platform/body_uploads.hpp"

#include "platform/random_ticket.hpp"

namespace ulvo::platform {

// Each side is 1 to 6 decimal digits: "3/10" gives (3, 10); "1/2/3" fails because "2/3" holds a
// slash, and "/4" fails because its index is empty.
std::optional<std::pair<size_t, size_t>> BodyUploads::parse_part(std::string_view text) {
    auto number = [](std::string_view digits) -> std::optional<size_t> {
        if (digits.empty() || digits.size() > 6) return std::nullopt;
        size_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + size_t(c - '0');
        }
        return n;
    };
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto index = number(text.substr(0, slash));
    auto count = number(text.substr(slash + 1));
    if (!index || !count) return std::nullopt;
    return std::pair{*index, *count};
}

std::optional<std::string> BodyUploads::open(const std::string& caller, std::string name, Json args, int64_t now_us) {
    // Expired uploads are swept only here, when a new one opens; admit removes only the one it is
    // shown.
    std::erase_if(open_, [now_us](const auto& entry) { return entry.second.expires_us < now_us; });
    // A page that opens calls and never sends them cannot make the table grow without bound.
    if (open_.size() >= kMaxOpen) open_.erase(open_.begin());
    auto ticket = random_ticket();
    // Without randomness nothing is stored, and the empty optional is returned to the caller.
    if (ticket) open_[*ticket] = Upload{caller, std::move(name), std::move(args), now_us + kLifetimeUs, {}};
    return ticket;
}

bool BodyUploads::admit(const std::string& ticket, const std::string& caller, int64_t now_us) {
    const auto upload = open_.find(ticket);
    // Shown by another window, the ticket stays for the one that opened the call.
    if (upload == open_.end() || upload->second.caller != caller) return false;
    // The expiry is inclusive: a part arriving exactly at expires_us is still admitted.
    if (upload->second.expires_us >= now_us) return true;
    open_.erase(upload);
    return false;
}

BodyUploads::Outcome BodyUploads::add_part(const std::string& ticket, const std::string& caller, size_t index,
                                           size_t count, std::string part, int64_t now_us) {
    // Parts that do not fit spend the ticket: the content can no longer be trusted whole.
    auto refuse = [&](std::string reason) {
        open_.erase(ticket);
        return Refused{std::move(reason)};
    };
    if (!admit(ticket, caller, now_us)) return Refused{"invalid ticket"};
    Upload& upload = open_.at(ticket);
    // A count of 0 or above kMaxParts leaves the slots empty, so the check below refuses it (for
    // 0, any index fails index >= count).
    if (upload.parts.empty() && count >= 1 && count <= kMaxParts) upload.parts.resize(count);
    // A count that differs from the first part's, an index out of range, or a slot already filled
    // all end the upload.
    if (count != upload.parts.size() || index >= count || upload.parts[index]) return refuse("invalid part");
    if (upload.bytes + part.size() > max_bytes_) return refuse("request body too large");
    upload.bytes += part.size();
    upload.parts[index] = std::move(part);
    // Duplicates are refused above, so received counts distinct slots.
    if (++upload.received < count) return NeedMore{};

    auto body = std::make_shared<std::string>();
    body->reserve(upload.bytes);
    // Parts are joined in index order, whatever order they arrived in.
    for (auto& piece : upload.parts) body->append(*piece);
    Complete complete{upload.caller, std::move(upload.name), std::move(upload.args), std::move(body)};
    open_.erase(ticket);
    return complete;
}

}  // namespace ulvo::platform
