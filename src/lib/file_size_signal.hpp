// The file-size limit (RLIMIT_FSIZE, "ulimit -f") as a failed write rather than the end of the app.
#pragma once

namespace ulvo {

// A write past the limit sends SIGXFSZ, whose default ends the process, losing every change still
// in memory. Caught by a handler that does nothing, the write fails with EFBIG instead and is told
// as any other failed save. A caught signal goes back to its default in a program this process
// starts, so the programs it opens for the user keep the behaviour they expect.
void catch_file_size_signal();

}  // namespace ulvo
