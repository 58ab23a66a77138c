// ulvo-tag-worker: runs the tag library for the player, on the channel the player hands it as
// descriptor 3. A separate program, so a damaged file can crash, starve or stall only this
// process, and so nothing of the player's toolkit state lives in it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "commands/library/tag_requests.hpp"

namespace {

constexpr int kChannel = 3;
// Far above what the tags of any real file need, low enough that a file declaring gigabytes of
// frames fails its allocations here instead of taking the machine's memory.
constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;

void limit_self() {
    const rlimit memory{kAddressSpaceBytes, kAddressSpaceBytes};
    ::setrlimit(RLIMIT_AS, &memory);
    // A crash ends a worker quietly: a core of it would only hold the damaged file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Past the system's file size limit a write then fails like any other, and the write is
    // refused with that reason, instead of the worker being ended.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main() {
    // Whatever the player had open and did not mark close-on-exec stays out of reach.
    ::close_range(kChannel + 1, ~0U, 0);
    limit_self();
    return ulvo::local::serve_tag_requests(kChannel);
}
