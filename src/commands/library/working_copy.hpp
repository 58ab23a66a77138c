// The private copy a tag write works on before it replaces the audio file, and the clean-up of
// copies that a killed process left behind.
#pragma once

#include <string>
#include <string_view>

namespace ulvo {

// The name a working copy for an audio file with `extension` (".m4a", or empty) is made from:
// mkostemps fills in the six X.
std::string working_copy_template(const std::string& extension);

// Whether `name` is exactly what working_copy_template makes: the prefix, six letters or digits,
// then the extension (a dot and up to 16 letters or digits) or nothing.
bool is_working_copy_name(std::string_view name);

// A writer holds an exclusive lock on its working copy (`fd`, just made) until it is done, so the
// copy outlives it by no more than the next clean-up. False when the copy was removed before the
// lock was taken: the writer makes another.
bool lock_working_copy(int fd);

// Removes the working copy `name` in the open folder `folder_fd` when it is a regular file whose
// writer is gone (nobody holds its lock; on a file system without locks, when it is older than any
// write takes). Any failure is ignored.
void remove_stale_working_copy(int folder_fd, const std::string& name);

// remove_stale_working_copy for every entry of the folder at `folder` (bytes) that has a
// working-copy name.
void remove_stale_working_copies(const std::string& folder);

}  // namespace ulvo
