// The loopback relay against a fixture server in the same process, every figure as a ratio to
// fetching the fixture directly:
//   1. throughput of one 256 MiB body,
//   2. time to first byte, median of 200 requests,
//   3. 64 concurrent 8 MiB streams,
//   4. peak resident memory while relaying the 256 MiB body.
// Run: cmake --build build --target relay_bench && ./build/bench/relay_bench
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "commands/playback/forwarder_server.hpp"
#include "http_fixture.hpp"
#include "raw_http.hpp"

namespace {

using namespace ulvo;
using Clock = std::chrono::steady_clock;

// 256 << 20 is 268,435,456 bytes (256 MiB); 8 << 20 is 8 MiB.
constexpr uint64_t kLargeBody = 256ull << 20;
constexpr uint64_t kStreamBody = 8ull << 20;
constexpr int kStreams = 64;
constexpr int kFirstByteSamples = 200;
// The same token is set in the relay's config and carried in every relay URL.
constexpr const char* kToken = "benchmark-token-0123456789abcdef";

// Both times are in milliseconds, measured by curl itself.
struct Fetch {
    long status = 0;
    uint64_t bytes = 0;
    double first_byte_ms = 0;
    double total_ms = 0;
};

// Discards the body and only counts it; returning the full size*count tells libcurl every byte was
// taken, anything less would abort the transfer.
size_t count_bytes(char*, size_t size, size_t count, void* user) {
    *static_cast<uint64_t*>(user) += size * count;
    return size * count;
}

// An empty CURLOPT_PROXY turns off proxies, including ones from the environment; CURLOPT_NOSIGNAL
// keeps libcurl from using signals, which matters with threads.
CURL* make_handle(const std::string& url, uint64_t* bytes) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, count_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, bytes);
    return handle;
}

Fetch fetch(const std::string& url) {
    Fetch result;
    CURL* handle = make_handle(url, &result.bytes);
    // The result of the transfer is not checked here; a failed fetch shows as status 0 and as
    // fewer bytes than expected.
    curl_easy_perform(handle);
    curl_off_t first = 0, total = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &first);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total);
    // The _TIME_T values are microseconds, so 2,500 becomes 2.5 ms.
    result.first_byte_ms = double(first) / 1000.0;
    result.total_ms = double(total) / 1000.0;
    curl_easy_cleanup(handle);
    return result;
}

// Runs all fetches at once; answers the seconds taken and how many ended with 200 and every byte.
std::pair<double, int> fetch_together(const std::vector<std::string>& urls, uint64_t expected_bytes) {
    CURLM* multi = curl_multi_init();
    std::vector<uint64_t> bytes(urls.size(), 0);
    std::vector<CURL*> handles;
    for (size_t i = 0; i < urls.size(); ++i) {
        handles.push_back(make_handle(urls[i], &bytes[i]));
        curl_multi_add_handle(multi, handles.back());
    }
    const auto start = Clock::now();
    int running = 1;
    while (running) {
        // Loops until no handle is still running, waiting up to 1,000 ms in poll for socket
        // activity between passes.
        curl_multi_perform(multi, &running);
        if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int complete = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        long status = 0;
        curl_easy_getinfo(handles[i], CURLINFO_RESPONSE_CODE, &status);
        // A stream counts only with status 200 and exactly expected_bytes received.
        if (status == 200 && bytes[i] == expected_bytes) ++complete;
        curl_multi_remove_handle(multi, handles[i]);
        curl_easy_cleanup(handles[i]);
    }
    curl_multi_cleanup(multi);
    return {seconds, complete};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper middle after sorting; with the 7 throughput rounds that is index 3.
    return values[values.size() / 2];
}

uint64_t status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    return 0;
}

// Peak resident memory grown while `work` ran, in KiB.
template <class Work>
uint64_t peak_growth_kib(Work work) {
    // Writing 5 to clear_refs resets the kernel's peak resident figure (VmHWM) to the current one,
    // so the peak read after `work` belongs to that work alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t before = status_kib("VmRSS");
    work();
    const uint64_t peak = status_kib("VmHWM");
    // Growth is the peak minus the resident size before, clamped at 0 when memory shrank.
    return peak > before ? peak - before : 0;
}

std::string relay_url(uint16_t port, const std::string& target) {
    // The target is form-encoded so that its own ? and & do not split the relay URL's query.
    return "http://127.0.0.1:" + std::to_string(port) + "/?url=" + testing::form_encode(target) + "&token=" + kToken;
}

// Prints the label with met or NOT MET and returns the condition, so results can be folded into
// `intact`.
bool verdict(const char* label, bool met) {
    std::printf("  %-58s %s\n", label, met ? "met" : "NOT MET");
    return met;
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::FixtureServer upstream([](const testing::FixtureRequest& request) {
        testing::FixtureReply reply;
        reply.headers = {{"Content-Type", "audio/mpeg"}};
        // /large gets 256 MiB, /stream 8 MiB, and any other target, /small here, 1,024 bytes.
        reply.pattern_bytes = request.target == "/large"    ? kLargeBody
                              : request.target == "/stream" ? kStreamBody
                                                            : 1024;
        return reply;
    });

    // The relay writes its diagnostic records as the app does: one append per record.
    const std::string log_path = "/tmp/relay-bench-" + std::to_string(::getpid()) + ".log";
    // The lock serializes appends so two records never interleave in the file.
    std::mutex log_mutex;
    forwarder::RelayConfig config;
    config.token = kToken;
    config.record = [&](LogLevel, std::string_view event, const Json& fields) {
        const std::string line = Json{{"event", event}, {"fields", fields}}.dump() + "\n";
        std::lock_guard lock(log_mutex);
        std::ofstream(log_path, std::ios::app) << line;
    };
    // The relay's upstream side also gets no proxy, matching the direct fetches.
    config.apply_proxy = [](CURL* handle) { curl_easy_setopt(handle, CURLOPT_PROXY, ""); };
    config.proxy_active = [] { return false; };
    forwarder::Relay relay(std::move(config));
    // std::get throws if start() answered anything but a port.
    const uint16_t port = std::get<uint16_t>(relay.start());
    // A 200 ms pause between phases lets the previous phase's connections wind down before the
    // next measurement.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };

    // 1. Throughput: rounds alternate direct and relayed fetches so that both see the same machine
    // load; the figure is the median of the rounds' ratios.
    std::vector<double> direct_rates, relayed_rates, ratios;
    bool large_complete = true;
    for (int round = 0; round < 7; ++round) {
        const Fetch direct = fetch(upstream.url("/large"));
        const Fetch relayed = fetch(relay_url(port, upstream.url("/large")));
        large_complete = large_complete && direct.bytes == kLargeBody && relayed.bytes == kLargeBody;
        // Rates are MiB per second, for example 256 MiB in 500 ms gives 512 MiB/s.
        const double mib = double(kLargeBody >> 20);
        direct_rates.push_back(mib / (direct.total_ms / 1000));
        relayed_rates.push_back(mib / (relayed.total_ms / 1000));
        ratios.push_back(relayed_rates.back() / direct_rates.back());
    }
    const double throughput_ratio = median(ratios);
    settle();

    // 2. Time to first byte.
    std::vector<double> direct_first, relayed_first;
    for (int i = 0; i < kFirstByteSamples; ++i) {
        // Each sample takes one direct fetch then one relayed one, so both see the same moments of
        // load.
        direct_first.push_back(fetch(upstream.url("/small")).first_byte_ms);
        relayed_first.push_back(fetch(relay_url(port, upstream.url("/small"))).first_byte_ms);
    }
    const double direct_median = median(direct_first), relayed_median = median(relayed_first);
    settle();

    // 3. Concurrent streams.
    const auto [direct_seconds, direct_complete] =
        fetch_together(std::vector<std::string>(kStreams, upstream.url("/stream")), kStreamBody);
    settle();
    const auto [relayed_seconds, relayed_complete] =
        fetch_together(std::vector<std::string>(kStreams, relay_url(port, upstream.url("/stream"))), kStreamBody);
    settle();

    // 4. Peak memory while one large body streams through, against fetching it directly.
    const uint64_t direct_growth = peak_growth_kib([&] { fetch(upstream.url("/large")); });
    const uint64_t relayed_growth = peak_growth_kib([&] { fetch(relay_url(port, upstream.url("/large"))); });

    std::printf("relay benchmark (fixture server and relay in this process, loopback)\n");
    std::printf(
        "1. %llu MiB body, median of %zu rounds: direct %.0f MiB/s, relayed %.0f MiB/s, throughput ratio %.2f\n",
        (unsigned long long)(kLargeBody >> 20), ratios.size(), median(direct_rates), median(relayed_rates),
        throughput_ratio);
    std::printf("2. first byte, median of %d: direct %.3f ms, relayed %.3f ms, overhead %.3f ms, ratio %.2f\n",
                kFirstByteSamples, direct_median, relayed_median, relayed_median - direct_median,
                relayed_median / direct_median);
    std::printf(
        "3. %d x %llu MiB streams: direct %d complete in %.2f s, relayed %d complete in %.2f s, "
        "time ratio %.2f\n",
        kStreams, (unsigned long long)(kStreamBody >> 20), direct_complete, direct_seconds, relayed_complete,
        relayed_seconds, relayed_seconds / direct_seconds);
    std::printf(
        "4. peak resident growth over a %llu MiB body: direct %.1f MiB, relayed %.1f MiB, "
        "relayed growth / body size %.4f\n",
        (unsigned long long)(kLargeBody >> 20), double(direct_growth) / 1024, double(relayed_growth) / 1024,
        double(relayed_growth) / double(kLargeBody >> 10));
    // Timing targets are reported; only a relay that loses bytes or streams fails the run.
    bool intact = verdict("every large body arrived whole", large_complete);
    verdict("throughput ratio >= 0.80", throughput_ratio >= 0.8);
    verdict("first-byte overhead < 2 ms", relayed_median - direct_median < 2.0);
    intact &= verdict("64 concurrent streams complete without error", relayed_complete == kStreams);
    // growth × 20 below the body's KiB means under 5%: 262,144 / 20 ≈ 13,107 KiB, about 12.8 MiB.
    verdict("peak memory flat (growth < 5% of the body)", relayed_growth * 20 < (kLargeBody >> 10));
    std::remove(log_path.c_str());
    curl_global_cleanup();
    // Exit status 1 only when a large body or a relayed stream came up short.
    return intact ? 0 : 1;
}
