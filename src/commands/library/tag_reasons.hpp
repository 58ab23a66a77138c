// The reasons the user reads when the tags of a file could not be read or written: in Chinese,
// each saying what really went wrong, never the text of a library or of the system alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulvo::tag_reasons {

inline constexpr const char* kEmptyFile = "文件为空";
inline constexpr const char* kNoAudio = "文件中没有音频数据";
inline constexpr const char* kNotRegularFile = "不是普通文件";
inline constexpr const char* kId3NestedTooDeep = "ID3v2 标签已损坏：帧嵌套过深";
inline constexpr const char* kMp4NestedTooDeep = "MP4 文件已损坏：结构嵌套过深";
inline constexpr const char* kMp4Damaged = "MP4 文件已损坏";
inline constexpr const char* kUnsupported = "不支持的音频格式，或文件已损坏";
inline constexpr const char* kDamaged = "音频文件已损坏";

// What the system's error number `error` means for a file being read or written.
std::string system(int error);

// Why the MP4 check refused a file, from that check's own failure text.
std::string mp4(const std::string& failure);

// A write that could not even start or finish for a reason of the system's, naming the user's
// file (`path`), not the working copy the error came from.
std::string write_failed(int error, const std::string& path);

// Whether the folder of `fd` has room for `bytes` more, and whether this process may make a file
// of `size` bytes: the reason when not.
std::optional<std::string> room_for(int fd, uint64_t bytes, uint64_t size);

}  // namespace ulvo::tag_reasons
