#include "commands/network/pictures.hpp"

#include "commands/network/http_exchange.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/host_state.hpp"

namespace ulvo {

namespace {

// A picture a page waits for: a slow server leaves the fallback picture in place instead.
constexpr uint64_t kPictureTimeoutMs = 20000;

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

CommandResult picture_fetch(const Args& args, const CommandContext& ctx) {
    HttpOptions options;
    options.method = "GET";
    options.headers = {{"Accept", "image/avif,image/webp,image/png,image/jpeg,image/gif,image/*;q=0.8"}};
    options.response_type = "arraybuffer";
    options.body_apart = true;
    options.timeout_ms = kPictureTimeoutMs;
    // Covers come from the same places as source scripts' answers: a picture on the user's own
    // machine or network is fetched only where the user allowed scripts to reach it.
    options.address_allowed = script_address_rule(ctx.host);
    const ClientSource clients = [&ctx](ClientKind kind) {
        return ctx.host.get<HttpBridgeState>().clients.get(kind, current_proxy_settings(ctx.host));
    };
    // Bodies over the exchange's cap (kBodyCap) end as "response-too-large".
    std::string body;
    auto result = perform_http_request(args.text("url"), options, clients, nullptr, &body);
    if (auto* code = std::get_if<std::string>(&result)) return CommandResult::failure(*code);
    const auto status = std::get<Json>(result).value("statusCode", 0L);
    if (status < 200 || status > 299) return CommandResult::failure("http-status-" + std::to_string(status));
    auto type = picture_type(body);
    if (!type) return CommandResult::failure("not-a-picture");
    return CommandResult::success_with_body(Json{{"contentType", *type}},
                                            std::make_shared<const std::string>(std::move(body)));
}

}  // namespace

std::optional<std::string> picture_type(std::string_view bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (starts_with(bytes, "BM") && bytes.size() >= 26) return "image/bmp";
    if (starts_with(bytes, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp" &&
        (bytes.substr(8, 4) == "avif" || bytes.substr(8, 4) == "avis"))
        return "image/avif";
    return std::nullopt;
}

std::vector<CommandRow> picture_commands() {
    return {
        {.name = "picture_fetch",
         .args = {required_arg("url", ArgType::Text)},
         .runs = Runs::Task,
         .handler = picture_fetch},
    };
}

}  // namespace ulvo
