// http_request against a local fixture server, compared with curl's command-line client in the
// same run: 1,000 small GETs at 16 concurrent, and one 4 MiB body. Prints ratios, not verdicts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge_fixture_server.hpp"
#include "commands/network/network.hpp"
#include "fake_shell.hpp"
#include "lib/dispatcher.hpp"
#include "lib/host_state.hpp"
#include "startup/command_table.hpp"

namespace {

using namespace ulvo;
using Clock = std::chrono::steady_clock;

// kRequests and kConcurrency drive both the bridge and the curl load runs, kBigRounds the 4 MiB
// runs, and kSequential the one-at-a-time runs.
constexpr int kRequests = 1000;
constexpr int kConcurrency = 16;
constexpr int kBigRounds = 5;
constexpr int kSequential = 200;

// seconds is the wall time of the whole run; latencies_ms holds one entry per request.
struct Run {
    double seconds = 0;
    std::vector<double> latencies_ms;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An empty list gives 0, which happens when curl printed no timing lines; otherwise the
    // upper-middle element after sorting.
    return values.empty() ? 0 : values[values.size() / 2];
}

double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Blocks the calling thread until the dispatcher's reply callback fills the promise, which is what
// lets the promise live on this stack frame.
platform::CommandReply call(Dispatcher& dispatcher, const Json& args) {
    std::promise<platform::CommandReply> promise;
    auto future = promise.get_future();
    dispatcher.dispatch({"http_request", args, "main"},
                        [&promise](platform::CommandReply r) { promise.set_value(std::move(r)); });
    return future.get();
}

// Sixteen threads pull request numbers from one shared counter; fetch_add returns the old value,
// so exactly numbers 0 to 999 pass the check and 1,000 requests run in total, however they fall
// across workers.
Run bridge_small(Dispatcher& dispatcher, const std::string& url) {
    Run run;
    // Each worker appends only to its own list, so no lock is needed; the lists are merged after
    // every thread has joined.
    std::vector<std::vector<double>> per_worker(kConcurrency);
    std::atomic<int> next{0};
    auto begun = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < kConcurrency; ++w) {
        workers.emplace_back([&, w] {
            while (next.fetch_add(1) < kRequests) {
                auto start = Clock::now();
                auto reply = call(dispatcher, {{"url", url}});
                if (!reply.ok) std::fprintf(stderr, "bridge request failed: %s\n", reply.error.c_str());
                per_worker[w].push_back(elapsed_ms(start));
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // The wall time includes starting and joining the threads.
    run.seconds = elapsed_ms(begun) / 1000;
    for (auto& list : per_worker) run.latencies_ms.insert(run.latencies_ms.end(), list.begin(), list.end());
    return run;
}

// Each line is one curl -w time_total in seconds, scaled to milliseconds: "0.000412" becomes
// 0.412.
std::vector<double> read_times(FILE* pipe) {
    std::vector<double> times;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) times.push_back(std::atof(line) * 1000);
    return times;
}

std::vector<double> bridge_sequential(Dispatcher& dispatcher, const std::string& url) {
    std::vector<double> times;
    for (int i = 0; i < kSequential; ++i) {
        auto start = Clock::now();
        call(dispatcher, {{"url", url}});
        times.push_back(elapsed_ms(start));
    }
    return times;
}

// parallel_max 0: one transfer after the other over one reused connection.
Run curl_small(const std::string& url, int requests = kRequests, int parallel_max = kConcurrency) {
    // The config is named by process id so that two benchmark runs at once do not share a file; it
    // repeats one url/output pair per request.
    const std::string config = "/tmp/ulvo-bench-curl-" + std::to_string(::getpid()) + ".cfg";
    {
        std::ofstream out(config);
        for (int i = 0; i < requests; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    // The --parallel options appear only when parallel_max is above zero, so 0 leaves curl running
    // transfers one after the other.
    const std::string parallel =
        parallel_max > 0 ? "--parallel --parallel-max " + std::to_string(parallel_max) + " " : std::string();
    // --noproxy '*' keeps any proxy from the environment out of the way of the loopback fixture.
    const std::string command = "curl -s " + parallel + "--noproxy '*' -w '%{time_total}\\n' -K " + config;
    Run run;
    auto begun = Clock::now();
    // Latencies come from curl's own -w lines, while seconds also counts starting the curl
    // process.
    FILE* pipe = ::popen(command.c_str(), "r");
    run.latencies_ms = read_times(pipe);
    ::pclose(pipe);
    run.seconds = elapsed_ms(begun) / 1000;
    std::remove(config.c_str());
    return run;
}

double bridge_big(Dispatcher& dispatcher, const std::string& url) {
    std::vector<double> times;
    for (int i = 0; i < kBigRounds; ++i) {
        auto start = Clock::now();
        auto reply = call(dispatcher, {{"url", url}});
        // A reply is counted bad when it failed or its body is not exactly 4,194,304 bytes (4 ×
        // 1024 × 1024).
        if (!reply.ok || reply.value["body"].get_ref<const std::string&>().size() != 4194304)
            std::fprintf(stderr, "bridge big body failed: %s\n", reply.error.c_str());
        times.push_back(elapsed_ms(start));
    }
    return median(times);
}

double curl_big(const std::string& url) {
    std::vector<double> times;
    for (int i = 0; i < kBigRounds; ++i) {
        const std::string command = "curl -s --noproxy '*' -o /dev/null -w '%{time_total}\\n' '" + url + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        auto one = read_times(pipe);
        ::pclose(pipe);
        // A run that printed no timing line is left out, so the median is over however many rounds
        // answered.
        if (!one.empty()) times.push_back(one.front());
    }
    return median(times);
}

}  // namespace

int main() {
    const std::string small(256, 's');
    const std::string big(4194304, 'b');
    testing::BridgeServer server([&](const testing::BridgeRequest& request) {
        // /big is answered with the 4 MiB body and every other target with the 256-byte one.
        return testing::BridgeResponse{200, {{"Content-Type", "text/plain"}}, request.target == "/big" ? big : small};
    });
    testing::FakeShell shell;
    HostState host(shell, AppPaths{});
    // The host is given an HttpBridgeState before the dispatcher is built over it.
    host.manage<HttpBridgeState>();
    Dispatcher dispatcher(command_table(), host);

    call(dispatcher, {{"url", server.url("/small")}});  // warm the shared client
    auto bridge = bridge_small(dispatcher, server.url("/small"));
    auto direct = curl_small(server.url("/small"));
    // Requests per second is 1,000 over the run's seconds, for example 1000 / 0.5 s = 2,000 req/s.
    const double bridge_rps = kRequests / bridge.seconds, direct_rps = kRequests / direct.seconds;
    const double bridge_median = median(bridge.latencies_ms), direct_median = median(direct.latencies_ms);

    std::printf("1000 small GETs, 16 concurrent\n");
    std::printf("  bridge: %.0f req/s, median latency %.3f ms\n", bridge_rps, bridge_median);
    std::printf("  curl:   %.0f req/s, median latency %.3f ms (%zu transfers)\n", direct_rps, direct_median,
                direct.latencies_ms.size());
    // Above 1.0 means the bridge moved more requests per second than curl.
    std::printf("  throughput ratio bridge/curl: %.2f (target >= 0.80)\n", bridge_rps / direct_rps);
    std::printf("  median latency under load: overhead %.3f ms\n", bridge_median - direct_median);

    const double bridge_alone = median(bridge_sequential(dispatcher, server.url("/small")));
    // Same 200 requests through curl with parallel_max 0, so one transfer at a time like the
    // bridge loop above.
    const double direct_alone = median(curl_small(server.url("/small"), kSequential, 0).latencies_ms);
    std::printf("%d small GETs one after the other\n", kSequential);
    std::printf("  median latency bridge %.3f ms, curl %.3f ms, overhead %.3f ms (target < 1 ms)\n", bridge_alone,
                direct_alone, bridge_alone - direct_alone);

    call(dispatcher, {{"url", server.url("/big")}});  // first use of 4 MiB buffers costs page faults
    const double bridge_4m = bridge_big(dispatcher, server.url("/big"));
    const double direct_4m = curl_big(server.url("/big"));
    std::printf("one 4 MiB body (median of %d)\n", kBigRounds);
    // These are times, so the throughput ratio is curl's over the bridge's: curl 10 ms against
    // bridge 12.5 ms gives 0.80.
    std::printf("  bridge: %.2f ms, curl: %.2f ms, throughput ratio bridge/curl: %.2f (target >= 0.80)\n", bridge_4m,
                direct_4m, direct_4m / bridge_4m);
    return 0;
}
