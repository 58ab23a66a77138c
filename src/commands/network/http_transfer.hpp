// Transfers of one client run together on one libcurl multi handle driven by a thread of its
// own, so connections are reused across requests and a cancellation is acted on at once.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ulvo {

class CancelSignal;

struct TransferOutcome {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

class TransferLoop {
  public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    bool usable() const { return multi_ != nullptr; }

    // Runs the transfer to its end and waits for it. With a signal, firing it removes the
    // transfer at once (its connection is abandoned) and the outcome is "cancelled". The
    // handle's callbacks run on the loop's thread while the caller waits.
    TransferOutcome run(CURL* handle, CancelSignal* signal);

  private:
    struct Job;
    void loop();
    void start_pending();
    void drop_cancelled();
    void collect_finished();
    void finish(std::shared_ptr<Job> job, TransferOutcome outcome);

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Job>> to_start_;
    std::deque<std::shared_ptr<Job>> to_cancel_;
    std::deque<std::shared_ptr<Job>> running_;  // touched by the loop thread only
    bool stopping_ = false;
    std::thread thread_;
};

// The bridge's lower-case error code for a libcurl result, from the result code alone.
std::string classify_http_error(CURLcode code);

// A transport failure as the user reads it: the common causes in Chinese, with libcurl's own
// text beside them in brackets for a report ("连接超时（Timeout was reached）").
std::string transport_failure_text(CURLcode code);

}  // namespace ulvo
