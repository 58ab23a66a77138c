#include "commands/network/http_transfer.hpp"

#include <algorithm>
#include <vector>

#include "commands/network/active_http.hpp"

namespace ulvo {

namespace {

constexpr int kIdlePollMs = 1000;

}  // namespace

struct TransferLoop::Job {
    CURL* handle;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool cancelled = false;  // guarded by TransferLoop::mutex_
    TransferOutcome outcome;
};

TransferLoop::TransferLoop() : multi_(curl_multi_init()) {
    if (multi_) thread_ = std::thread([this] { loop(); });
}

TransferLoop::~TransferLoop() {
    if (!multi_) return;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
}

TransferOutcome TransferLoop::run(CURL* handle, CancelSignal* signal) {
    auto job = std::make_shared<Job>();
    job->handle = handle;
    {
        std::lock_guard guard(mutex_);
        to_start_.push_back(job);
    }
    if (signal) {
        signal->attach([this, job] {
            {
                std::lock_guard guard(mutex_);
                job->cancelled = true;
                to_cancel_.push_back(job);
            }
            curl_multi_wakeup(multi_);
        });
    }
    curl_multi_wakeup(multi_);
    std::unique_lock lock(job->mutex);
    job->done_cv.wait(lock, [&] { return job->done; });
    lock.unlock();
    // Detach before returning so that a late cancel never queues a finished job.
    if (signal) signal->attach(nullptr);
    return job->outcome;
}

// Takes the job by value: it is often an element of running_, which this erases.
void TransferLoop::finish(std::shared_ptr<Job> job, TransferOutcome outcome) {
    curl_multi_remove_handle(multi_, job->handle);
    std::erase(running_, job);
    std::lock_guard guard(job->mutex);
    job->outcome = outcome;
    job->done = true;
    job->done_cv.notify_one();
}

void TransferLoop::start_pending() {
    std::deque<std::shared_ptr<Job>> jobs;
    std::vector<bool> cancelled;
    {
        std::lock_guard guard(mutex_);
        jobs.swap(to_start_);
        for (const auto& job : jobs) cancelled.push_back(job->cancelled);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        auto& job = jobs[i];
        // Cancelled before it ever started: its cancel may already have been passed over.
        if (cancelled[i]) {
            finish(job, {CURLE_OK, true});
            continue;
        }
        running_.push_back(job);
        if (CURLMcode added = curl_multi_add_handle(multi_, job->handle); added != CURLM_OK)
            finish(job, {CURLE_OUT_OF_MEMORY, false});
    }
}

void TransferLoop::drop_cancelled() {
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard guard(mutex_);
        jobs.swap(to_cancel_);
    }
    // A job that already finished answered normally: the cancel came too late.
    for (auto& job : jobs)
        if (std::find(running_.begin(), running_.end(), job) != running_.end()) finish(job, {CURLE_OK, true});
}

void TransferLoop::collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        auto found = std::find_if(running_.begin(), running_.end(),
                                  [&](const auto& job) { return job->handle == message->easy_handle; });
        if (found != running_.end()) finish(*found, {message->data.result, false});
    }
}

void TransferLoop::loop() {
    while (true) {
        {
            std::lock_guard guard(mutex_);
            if (stopping_) break;
        }
        start_pending();
        drop_cancelled();
        int active = 0;
        curl_multi_perform(multi_, &active);
        collect_finished();
        curl_multi_poll(multi_, nullptr, 0, kIdlePollMs, nullptr);
    }
    // Nothing should be left (every caller holds the client until its answer), but never
    // leave a caller waiting.
    for (auto& job : std::deque(running_)) finish(job, {CURLE_ABORTED_BY_CALLBACK, false});
    start_pending();
    for (auto& job : std::deque(running_)) finish(job, {CURLE_ABORTED_BY_CALLBACK, false});
}

std::string classify_http_error(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "timeout";
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_OUT_OF_MEMORY:
            return "invalid-request";
        // The first address passed the same parser, so an unusable address came from a Location.
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return "redirect";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return "tls";
        case CURLE_FILESIZE_EXCEEDED:
            return "response-too-large";
        // A name that does not resolve is told apart from a refused or broken connection: the
        // user can check the address rather than the network.
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "dns";
        default:
            return "network";
    }
}

namespace {

const char* transport_reason(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "找不到服务器，请检查地址";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "找不到代理服务器，请检查代理设置";
        case CURLE_COULDNT_CONNECT:
            return "无法连接到服务器，连接被拒绝";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return "连接中断";
        default:
            break;
    }
    const std::string kind = classify_http_error(code);
    if (kind == "timeout") return "连接超时，服务器长时间没有响应";
    if (kind == "tls") return "安全连接失败，服务器证书无效或不受信任";
    if (kind == "redirect") return "服务器的重定向无效或次数过多";
    if (kind == "response-too-large") return "服务器返回的内容过大";
    return "网络错误";
}

}  // namespace

std::string transport_failure_text(CURLcode code) {
    return std::string(transport_reason(code)) + "（" + curl_easy_strerror(code) + "）";
}

}  // namespace ulvo
