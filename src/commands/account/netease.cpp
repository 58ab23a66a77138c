#include "commands/account/netease.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "commands/account/netease_request.hpp"
#include "commands/account/netease_site.hpp"
#include "commands/network/http_proxy.hpp"
#include "lib/data_folder.hpp"
#include "lib/host_state.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace {

constexpr const char* kLoginLabel = "netease-login";
constexpr const char* kLoginTitle = "网易云音乐账号登录";
constexpr const char* kFirstAddress = "about:blank";
constexpr const char* kSignInCookie = "MUSIC_U";
constexpr const char* kCsrfCookie = "__csrf";
constexpr const char* kTrustedCertEnv = "ULVO_AUTOMATION_TRUSTED_CERT";
// The session is the account's: a lyric or mini-mode page has no business with it.
constexpr std::string_view kAccountRefusal = "仅主窗口可以使用网易云账号";
constexpr auto kPollInterval = std::chrono::milliseconds(1500);
// The main thread may be held by a long folder scan; past this the shell is taken to be gone
// (the loop has ended), so that no task waits on it for ever.
constexpr auto kMainThreadWait = std::chrono::seconds(30);
constexpr const char* kNoAnswer = "the window system did not answer";

// Runs `work` on the main thread and waits for its value; none when the main thread did not
// take it in time.
template <class T>
std::optional<T> on_main(platform::Shell& shell, std::function<T()> work) {
    if (shell.on_main_thread()) return work();
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    shell.post_to_main([answer, work = std::move(work)] { answer->set_value(work()); });
    if (future.wait_for(kMainThreadWait) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// Starts a shell operation that answers on the main thread and waits for its outcome.
platform::ShellError shell_outcome(const std::function<void(std::function<void(platform::ShellError)>)>& start) {
    auto answer = std::make_shared<std::promise<platform::ShellError>>();
    auto future = answer->get_future();
    start([answer](platform::ShellError error) { answer->set_value(std::move(error)); });
    if (future.wait_for(kMainThreadWait) != std::future_status::ready) return std::string(kNoAnswer);
    return future.get();
}

NeteaseSite site_of(const CommandContext& ctx) { return effective_netease_site(ctx.host.shell().under_automation()); }

platform::CookiesOutcome read_cookies(platform::Shell& shell, const NeteaseSite& site) {
    auto answer = std::make_shared<std::promise<platform::CookiesOutcome>>();
    auto future = answer->get_future();
    shell.read_remote_cookies(site.origin + "/",
                              [answer](platform::CookiesOutcome outcome) { answer->set_value(std::move(outcome)); });
    if (future.wait_for(kMainThreadWait) != std::future_status::ready) return std::string(kNoAnswer);
    return future.get();
}

bool signed_in(const std::vector<platform::Cookie>& cookies) {
    for (const auto& cookie : cookies)
        if (cookie.name == kSignInCookie && !cookie.value.empty()) return true;
    return false;
}

Json csrf_of(const std::vector<platform::Cookie>& cookies) {
    for (const auto& cookie : cookies)
        if (cookie.name == kCsrfCookie && !cookie.value.empty()) return cookie.value;
    return nullptr;
}

std::string cookie_header(const std::vector<platform::Cookie>& cookies) {
    std::string header;
    for (const auto& cookie : cookies) {
        if (!header.empty()) header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

bool login_window_open(platform::Shell& shell) {
    return on_main<bool>(shell, [&shell] { return shell.window(kLoginLabel) != nullptr; }).value_or(false);
}

std::optional<platform::Monitor> main_window_monitor(platform::Shell& shell) {
    auto* main = shell.window("main");
    if (!main) return std::nullopt;
    auto at = main->outer_position();
    if (!at) return shell.primary_monitor();
    return platform::monitor_containing(shell.monitors(), *at);
}

// Main thread. An error text, or none once the window shows (or was already there).
std::optional<std::string> open_login_window(platform::Shell& shell, const NeteaseSite& site,
                                             const std::optional<platform::WebViewProxy>& proxy) {
    if (auto* window = shell.window(kLoginLabel)) {
        window->show();
        window->focus();
        return std::nullopt;
    }
    const platform::Size size = login_window_size(main_window_monitor(shell));
    platform::RemoteWindowSpec spec;
    spec.window.label = kLoginLabel;
    spec.window.title = kLoginTitle;
    spec.window.size = size;
    spec.window.min_size = platform::Size{480, 420};
    spec.window.centered = true;
    spec.first_address = kFirstAddress;
    spec.allowed = [site](const std::string& address) { return site.allows(address); };
    spec.failure_page = login_failure_page;
    if (auto error = shell.create_remote_window(std::move(spec))) return error;
    auto* window = shell.window(kLoginLabel);
    if (!window) return std::string("window not found: ") + kLoginLabel;
    if (auto error = window->set_network_proxy(proxy)) {
        window->destroy();
        return error;
    }
    window->navigate(site.login_page());
    return std::nullopt;
}

CommandResult netease_login_open(const Args&, const CommandContext& ctx) {
    auto& shell = ctx.host.shell();
    const NeteaseSite site = site_of(ctx);
    // Read here: the proxy's password may come from the keyring, never waited for on the main thread.
    const auto proxy = web_view_proxy(current_proxy_settings(ctx.host));
    auto outcome = on_main<std::optional<std::string>>(
        shell, [&shell, site, proxy] { return open_login_window(shell, site, proxy); });
    if (!outcome) return CommandResult::failure(kNoAnswer);
    if (*outcome) return CommandResult::failure(**outcome);
    return CommandResult::success();
}

CommandResult netease_login_wait(const Args&, const CommandContext& ctx) {
    auto& shell = ctx.host.shell();
    const NeteaseSite site = site_of(ctx);
    for (;;) {
        if (!login_window_open(shell)) return CommandResult::success(false);
        auto cookies = read_cookies(shell, site);
        // A failed read counts as "not yet".
        if (auto* list = std::get_if<std::vector<platform::Cookie>>(&cookies); list && signed_in(*list))
            return CommandResult::success(true);
        std::this_thread::sleep_for(kPollInterval);
    }
}

CommandResult netease_session(const Args&, const CommandContext& ctx) {
    auto& shell = ctx.host.shell();
    auto cookies = read_cookies(shell, site_of(ctx));
    if (auto* error = std::get_if<std::string>(&cookies)) return CommandResult::failure(*error);
    const auto& list = std::get<std::vector<platform::Cookie>>(cookies);
    return CommandResult::success(
        Json{{"loggedIn", signed_in(list)}, {"csrf", csrf_of(list)}, {"loginWindowOpen", login_window_open(shell)}});
}

CommandResult netease_login_close(const Args&, const CommandContext& ctx) {
    if (auto* window = ctx.host.shell().window(kLoginLabel)) window->destroy();
    return CommandResult::success();
}

CommandResult netease_logout(const Args&, const CommandContext& ctx) {
    auto& shell = ctx.host.shell();
    const NeteaseSite site = site_of(ctx);
    on_main<bool>(shell, [&shell] {
        if (auto* window = shell.window(kLoginLabel)) window->destroy();
        return true;
    });
    // A session that may still be there is not reported as ended.
    if (auto error = shell_outcome([&](auto done) {
            shell.delete_remote_cookies([site](const std::string& domain) { return site.owns_cookie_domain(domain); },
                                        std::move(done));
        }))
        return CommandResult::failure(*error);
    // The login pages' cached answers and storage hold the session's values too.
    if (auto error = shell_outcome([&](auto done) { shell.clear_remote_storage(std::move(done)); }))
        return CommandResult::failure(*error);
    // WebKit writes its files with the process's default rights, inside folders that are the
    // user's alone; what the sign-in left there is tightened now rather than at the next start.
    tighten_tree(ctx.host.paths().web_data);
    tighten_tree(ctx.host.paths().web_cache);
    return CommandResult::success();
}

CommandResult netease_request(const Args& args, const CommandContext& ctx) {
    auto& shell = ctx.host.shell();
    const NeteaseSite site = site_of(ctx);
    auto url = site.resolve_path(args.text("path"));
    if (!url) return CommandResult::failure("invalid path");
    auto cookies = read_cookies(shell, site);
    if (auto* error = std::get_if<std::string>(&cookies)) return CommandResult::failure(*error);

    ServiceCall call{site.origin,
                     args.text("method"),
                     *url,
                     args.optional_text("body"),
                     cookie_header(std::get<std::vector<platform::Cookie>>(cookies)),
                     [&site](const std::string& address) { return site.allows(address); }};
    const ProxySettings proxy = current_proxy_settings(ctx.host);
    const char* test_certificate = shell.under_automation() ? std::getenv(kTrustedCertEnv) : nullptr;
    const std::string certificate = test_certificate ? test_certificate : "";
    auto sent = send_service_call(call, [&proxy, &certificate](CURL* handle) {
        apply_proxy_settings_to_curl(handle, proxy);
        if (!certificate.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, certificate.c_str());
    });
    if (auto* error = std::get_if<std::string>(&sent)) return CommandResult::failure(*error);
    auto& answer = std::get<ServiceAnswer>(sent);
    // A list of a hundred thousand songs is tens of megabytes: asked so, it goes back as raw bytes
    // for a worker to read, never escaped into the reply that the window itself must parse.
    if (args.optional_boolean("bodyApart").value_or(false))
        return CommandResult::success_with_body(Json{{"statusCode", answer.status}, {"bodyKind", "text"}},
                                                std::make_shared<const std::string>(std::move(answer.body)));
    return CommandResult::success(Json{{"statusCode", answer.status}, {"body", std::move(answer.body)}});
}

std::optional<std::string> check_netease_method(const Json& value) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "GET" || text == "POST") return std::nullopt;
    return "unknown variant `" + text + "`, expected `GET` or `POST`";
}

}  // namespace

std::vector<CommandRow> netease_commands() {
    return {
        {.name = "netease_login_open",
         .caller = Caller::MainOnly,
         .refusal = kAccountRefusal,
         .runs = Runs::Task,
         .handler = netease_login_open},
        {.name = "netease_login_wait",
         .caller = Caller::MainOnly,
         .refusal = kAccountRefusal,
         .runs = Runs::Task,
         .handler = netease_login_wait},
        {.name = "netease_login_close",
         .caller = Caller::MainOnly,
         .refusal = kAccountRefusal,
         .handler = netease_login_close},
        {.name = "netease_session",
         .caller = Caller::MainOnly,
         .refusal = kAccountRefusal,
         .runs = Runs::Task,
         .handler = netease_session},
        {.name = "netease_request",
         .args = {required_arg("method", ArgType::Text, check_netease_method), required_arg("path", ArgType::Text),
                  optional_arg("body", ArgType::Text), optional_arg("bodyApart", ArgType::Boolean)},
         .caller = Caller::MainOnly,
         .refusal = kAccountRefusal,
         .runs = Runs::Task,
         .handler = netease_request},
        {.name = "netease_logout",
         .caller = Caller::MainOnly,
         .refusal = kAccountRefusal,
         .runs = Runs::Task,
         .handler = netease_logout},
    };
}

}  // namespace ulvo
