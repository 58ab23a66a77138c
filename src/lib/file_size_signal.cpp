/*
 * Installs an empty SIGXFSZ handler, so a write past the size limit fails with EFBIG instead of
 * ending the process.
 */
#include "lib/file_size_signal.hpp"

#include <signal.h>

namespace ulvo {

namespace {

void on_file_size_signal(int) {}

}  // namespace

void catch_file_size_signal() {
    struct sigaction action {};
    action.sa_handler = on_file_size_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace ulvo
