/*
 * Drives the three update commands over one AppUpdateState. check_for_update asks the feed through
 * every candidate prefix in parallel and stores the highest newer release as pending,
 * download_update tries the candidates in turn until one yields a package that passes
 * verify_minisign, and install_update verifies that package again before handing it to the
 * installer. Each command takes state.busy with try_to_lock and fails at once with kUpdateBusy
 * when another holds it. Download and install name a version that must still be the pending one,
 * so a check that changes or drops the pending release turns away a later request for the old
 * version.
 */
#include "commands/updates/update_service.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <exception>
#include <thread>
#include <variant>

#include "commands/updates/minisign_verify.hpp"
#include "commands/updates/update_http.hpp"
#include "commands/updates/update_version.hpp"

namespace ulvo {

namespace {

constexpr auto kNoticeInterval = std::chrono::milliseconds(100);

bool key_configured(const UpdateSettings& settings) {
    // A key of only whitespace counts as missing.
    return settings.public_key.find_first_not_of(" \t\r\n") != std::string::npos;
}

void log_reason(const UpdateSettings& settings, std::string_view step, std::string_view candidate,
                const UpdateReason& reason) {
    if (settings.log_reason) settings.log_reason(step, candidate, reason);
}

std::optional<UpdateReason> address_refusal(const std::string& address) {
    CURLU* url = curl_url();
    // Only whether libcurl can parse the whole address matters; CURLU_PATH_AS_IS stops it from
    // normalising dot segments first, and the handle is freed at once.
    const CURLUcode code = curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_PATH_AS_IS);
    curl_url_cleanup(url);
    if (code == CURLUE_OK) return std::nullopt;
    return UpdateReason{"地址「" + address + "」格式无效", curl_url_strerror(code)};
}

Json update_info(const AppUpdateState& state, const UpdateSettings& settings) {
    Json info = Json::object();
    info["version"] = settings.running_version;
    if (state.pending) {
        Json details = Json::object();
        details["version"] = state.pending->release.version;
        details["changeLog"] = change_log_lines(state.pending->release.notes);
        // `ready` is true only while a package is held for the pending release.
        details["ready"] = state.package != nullptr;
        info["update"] = std::move(details);
    }
    return info;
}

std::optional<std::string> selected_refusal(const AppUpdateState& state, const std::string& version) {
    // The named version must equal the pending one exactly as text.
    if (!state.pending || state.pending->release.version != version) return std::string(kUpdateChanged);
    return std::nullopt;
}

// One candidate's answer to the check.
struct NoUpdate {};
using FeedAnswer = std::variant<UpdateReason, NoUpdate, Release>;

FeedAnswer ask_feed(const UpdateSettings& settings, const std::string& address) {
    // The request goes to the routed address, and plain http is allowed only while the stand_ins
    // map has entries.
    UpdateRequest request{.address = settings.addresses.routed(address),
                          .headers = {"Cache-Control: no-cache", "Accept: application/json"},
                          .proxy = settings.proxy,
                          .connect_timeout = settings.connect_timeout,
                          .silence_timeout = settings.silence_timeout,
                          .total_timeout = settings.check_timeout,
                          .max_body_bytes = settings.max_manifest_bytes,
                          .plain_http_allowed = !settings.addresses.stand_ins.empty()};
    std::string document;
    auto error = fetch_for_update(
        request, [](const UpdateResponseHead&) {}, [&document](std::string_view piece) { document.append(piece); });
    if (error) return error->reason;
    auto parsed = parse_release_manifest(document);
    if (auto* reason = std::get_if<UpdateReason>(&parsed)) return *reason;
    auto& release = std::get<Release>(parsed);
    if (!parse_semantic_version(release.version))
        return UpdateReason{"发布信息中的版本号「" + release.version + "」不是有效的语义化版本",
                            "the release manifest's version \"" + release.version + "\" is not a semantic version"};
    // A valid release not above the running version is still an answer, which keeps
    // check_for_update from treating this candidate as failed.
    if (!version_is_higher(release.version, settings.running_version)) return NoUpdate{};
    return std::move(release);
}

void drop_all(AppUpdateState& state) {
    state.pending.reset();
    state.package.reset();
}

Json notice(const std::string& version, const char* stage, uint64_t downloaded, std::optional<uint64_t> total,
            size_t attempt) {
    Json payload = Json::object();
    payload["version"] = version;
    payload["stage"] = stage;
    payload["downloadedBytes"] = downloaded;
    payload["totalBytes"] = total ? Json(*total) : Json(nullptr);
    payload["attempt"] = attempt;
    return payload;
}

// One download candidate: the verified package, or why the candidate failed.
std::variant<std::shared_ptr<const std::string>, UpdateReason> download_from(const UpdateSettings& settings,
                                                                             const PendingUpdate& pending,
                                                                             const std::string& address, size_t attempt,
                                                                             const ProgressSink& progress) {
    const std::string& version = pending.release.version;
    // Each attempt opens with a zero notice so progress restarts per candidate; `attempt` is the
    // candidate's index.
    progress(notice(version, "downloading", 0, std::nullopt, attempt));
    auto last_notice = std::chrono::steady_clock::now();
    UpdateRequest request{.address = settings.addresses.routed(address),
                          .headers = pending.headers,
                          .proxy = settings.proxy,
                          .connect_timeout = settings.connect_timeout,
                          .silence_timeout = settings.silence_timeout,
                          .total_timeout = settings.download_timeout,
                          .max_body_bytes = settings.max_package_bytes,
                          .plain_http_allowed = !settings.addresses.stand_ins.empty()};
    bool has_accept = false;
    for (const auto& header : request.headers)
        if (header.size() >= 7 && strncasecmp(header.c_str(), "Accept:", 7) == 0) has_accept = true;
    // An Accept header already in the pending headers, matched by name in any case, is kept;
    // otherwise one is added.
    if (!has_accept) request.headers.push_back("Accept: application/octet-stream");
    auto buffer = std::make_shared<std::string>();
    std::optional<uint64_t> total;
    auto error = fetch_for_update(
        request, [&total](const UpdateResponseHead& head) { total = head.content_length; },
        [&](std::string_view piece) {
            buffer->append(piece);
            const auto now = std::chrono::steady_clock::now();
            const bool complete = total && buffer->size() >= *total;
            // Notices come at most once per kNoticeInterval, but reaching the announced length
            // always sends one, so the final count is shown.
            if (now - last_notice >= kNoticeInterval || complete) {
                progress(notice(version, "downloading", buffer->size(), total, attempt));
                last_notice = now;
            }
        });
    if (error) return error->reason;
    progress(notice(version, "verifying", 0, std::nullopt, attempt));
    // Verification runs on the whole buffer after the download ends; a package that fails it is
    // discarded as this candidate's failure.
    if (auto refusal = verify_minisign(*buffer, pending.release.signature, settings.public_key, version))
        return *refusal;
    return std::shared_ptr<const std::string>(std::move(buffer));
}

}  // namespace

CommandResult check_for_update(AppUpdateState& state, const UpdateSettings& settings) {
    // The key test comes before the lock and before any request.
    if (!key_configured(settings)) return CommandResult::failure(std::string(kKeyMissing));
    std::unique_lock lock(state.busy, std::try_to_lock);
    if (!lock.owns_lock()) return CommandResult::failure(std::string(kUpdateBusy));

    const auto& candidates = settings.addresses.candidates;
    std::vector<std::string> addresses;
    for (const auto& prefix : candidates) {
        std::string address = prefix + settings.addresses.feed;
        // All candidate addresses are checked before any request is sent; one that libcurl cannot
        // parse fails the whole check.
        if (auto refusal = address_refusal(address)) {
            log_reason(settings, "check", prefix, *refusal);
            return CommandResult::failure("更新源配置错误：" + refusal->text);
        }
        addresses.push_back(std::move(address));
    }
    std::vector<FeedAnswer> answers(addresses.size());
    {
        // Each thread writes only its own answer slot; the jthreads join as this block ends, so
        // every answer is filled before it is read and the check lasts as long as the slowest
        // candidate.
        std::vector<std::jthread> requests;
        for (size_t i = 0; i < addresses.size(); ++i)
            requests.emplace_back([&, i] { answers[i] = ask_feed(settings, addresses[i]); });
    }

    std::string last_error;
    bool answered = false;
    std::optional<Release> best;
    // Failures are logged and only the last one's text is kept. Among releases the highest version
    // wins, and the earlier candidate stays unless a later one is higher.
    for (size_t i = 0; i < answers.size(); ++i) {
        if (auto* reason = std::get_if<UpdateReason>(&answers[i])) {
            log_reason(settings, "check", candidates[i], *reason);
            last_error = candidates[i] + ": " + reason->text;
            continue;
        }
        answered = true;
        if (auto* release = std::get_if<Release>(&answers[i]))
            if (!best || version_is_higher(release->version, best->version)) best = *release;
    }
    if (best) {
        // A held package survives only when the new best release has the same version; the pending
        // headers are reset to the no-cache header.
        if (!state.pending || state.pending->release.version != best->version) state.package.reset();
        state.pending = PendingUpdate{*best, {"Cache-Control: no-cache"}};
        return CommandResult::success(update_info(state, settings));
    }
    if (answered) {
        // Some candidate answered without a newer release, so any pending release and package are
        // dropped.
        drop_all(state);
        return CommandResult::success(update_info(state, settings));
    }
    // When every candidate failed, a held package whose version is still above the running one is
    // reported as ready instead of failing.
    if (state.package && state.pending && version_is_higher(state.pending->release.version, settings.running_version))
        return CommandResult::success(update_info(state, settings));
    drop_all(state);
    // The message carries the last failure as its candidate prefix, ": " and its text.
    return CommandResult::failure("无法获取已发布的更新信息，请检查网络后重试：" + last_error);
}

CommandResult download_update(AppUpdateState& state, const UpdateSettings& settings, const std::string& version,
                              const ProgressSink& progress) {
    std::unique_lock lock(state.busy, std::try_to_lock);
    if (!lock.owns_lock()) return CommandResult::failure(std::string(kUpdateBusy));
    if (auto refusal = selected_refusal(state, version)) return CommandResult::failure(*refusal);
    // A held package is reused without a new request.
    if (state.package) return CommandResult::success();
    // selected_refusal has ensured state.pending is set; the copy lets the loop work without
    // reading state again.
    const PendingUpdate pending = *state.pending;
    // The manifest's address is checked before any mirror prefix is added; only whether it is
    // refused matters, not the refusal's text.
    if (release_asset_refusal(pending.release.package_address, settings.addresses.asset_prefix))
        return CommandResult::failure("更新包地址不是本项目的 HTTPS 发布资产，已拒绝下载");
    std::string last_error;
    const auto& candidates = settings.addresses.candidates;
    for (size_t attempt = 0; attempt < candidates.size(); ++attempt) {
        // Candidates are tried in order and the first verified package ends the loop; each prefix
        // goes directly before the full package address.
        const std::string address = candidates[attempt] + pending.release.package_address;
        if (auto refusal = address_refusal(address)) {
            log_reason(settings, "download", candidates[attempt], *refusal);
            return CommandResult::failure("下载地址错误：" + refusal->text);
        }
        auto outcome = download_from(settings, pending, address, attempt, progress);
        if (auto* package = std::get_if<std::shared_ptr<const std::string>>(&outcome)) {
            state.package = *package;
            return CommandResult::success();
        }
        const auto& reason = std::get<UpdateReason>(outcome);
        log_reason(settings, "download", candidates[attempt], reason);
        // Every failure is logged; only the last one's text reaches the user.
        last_error = reason.text;
    }
    return CommandResult::failure("更新包下载或签名校验失败，未安装任何文件。请重试：" + last_error);
}

CommandResult install_update(AppUpdateState& state, const UpdateSettings& settings, const std::string& version,
                             const ProgramInstaller& put_in_place) {
    std::unique_lock lock(state.busy, std::try_to_lock);
    if (!lock.owns_lock()) return CommandResult::failure(std::string(kUpdateBusy));
    if (auto refusal = selected_refusal(state, version)) return CommandResult::failure(*refusal);
    if (!state.package) return CommandResult::failure("请先下载并校验更新包");
    try {
        // The held package is verified again, against the current key and the named version, right
        // before the installer receives it.
        auto refusal = verify_minisign(*state.package, state.pending->release.signature, settings.public_key, version);
        // The installer runs only when verification passed, and its refusal is reported the same
        // way.
        if (!refusal) refusal = put_in_place(*state.package);
        if (refusal) {
            log_reason(settings, "install", "", *refusal);
            return CommandResult::failure("无法启动更新安装程序：" + refusal->text);
        }
    } catch (const std::exception& error) {
        const UpdateReason reason{"程序内部出错", error.what()};
        log_reason(settings, "install", "", reason);
        return CommandResult::failure("安装任务失败：" + reason.text);
    }
    return CommandResult::success();
}

}  // namespace ulvo
