// What the player asks its tag workers, and how a worker answers: the readers and the writer of
// local_tags and tag_write, each run on the far side of the process boundary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/library/local_tags.hpp"
#include "commands/library/tag_workers.hpp"
#include "commands/library/tag_write.hpp"

namespace ulvo::local {

// The player's side: `path` is the file's bytes, as the system names it.
MetaOutcome ask_audio_meta(TagWorkers& workers, const std::string& path);
// The tags of several files (at most kMaxFilesPerRequest) in one exchange, each answered as by
// ask_audio_meta: a scan pays for the trip to the worker once per batch. When the batch brings its
// worker down, each file is asked alone, so that only the file that did it fails.
inline constexpr size_t kMaxFilesPerRequest = 32;
std::vector<MetaOutcome> ask_audio_metas(TagWorkers& workers, const std::vector<std::string>& paths);
LyricOutcome ask_embedded_lyric(TagWorkers& workers, const std::string& path);
PictureOutcome ask_embedded_picture(TagWorkers& workers, const std::string& path);
// tag_write::write_and_check on the working copy, inside a worker.
std::optional<std::string> ask_tag_write(TagWorkers& workers, const std::string& working, const std::string& path,
                                         const tag_wire::Field& lyrics, const std::optional<tag_write::Cover>& cover,
                                         uint64_t original_size);

// The worker's side: answers requests on `fd` until the player closes it. The exit status.
int serve_tag_requests(int fd);

}  // namespace ulvo::local
