// Reading an Ogg file's pages and packets apart from the tag library, to hold a tag write to what
// it may change. The library rewrites the pages around the comment, renumbers the rest and gives
// every page it saves a fresh checksum: a damaged page would come out looking sound.
#pragma once

#include <cstdint>

namespace ulvo::ogg {

// Whether the file is a run of pages from its first byte to its last, each with a checksum that
// holds.
bool pages_sound(int fd, uint64_t size);

// Whether the two files carry the same packets in the same order, byte for byte, with the same
// granule positions on the pages that end them, but the comment packet (the second of the first
// stream), which a tag write replaces. Also false when either file has a damaged page.
bool same_packets_but_comment(int fd_a, uint64_t size_a, int fd_b, uint64_t size_b);

}  // namespace ulvo::ogg
