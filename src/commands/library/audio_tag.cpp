#include "commands/library/audio_tag.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "commands/library/tag_reasons.hpp"
#include "commands/library/tag_requests.hpp"
#include "commands/library/tag_target.hpp"
#include "commands/library/working_copy.hpp"
#include "commands/network/http_proxy.hpp"
#include "commands/network/network.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"
#include "lib/regular_file.hpp"

namespace ulvo {

namespace {

constexpr size_t kCoverLimit = 20 * 1024 * 1024;
constexpr long kCoverTimeoutSeconds = 15;

using tag_write::Cover;
using tag_write::TagChange;

std::string lower(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool has_visible_text(const std::string& text) {
    for (unsigned char c : text)
        if (!std::isspace(c)) return true;
    return false;
}

struct CoverDownload {
    std::string body;
    std::string content_type;
    bool too_large = false;
};

size_t cover_body(char* data, size_t size, size_t count, void* self) {
    auto& download = *static_cast<CoverDownload*>(self);
    if (download.body.size() + size * count > kCoverLimit) {
        download.too_large = true;
        return 0;
    }
    download.body.append(data, size * count);
    return size * count;
}

size_t cover_header(char* data, size_t size, size_t count, void* self) {
    std::string line(data, size * count);
    if (lower(line.substr(0, 13)) == "content-type:")
        static_cast<CoverDownload*>(self)->content_type = trim(line.substr(13));
    if (line.rfind("HTTP/", 0) == 0) static_cast<CoverDownload*>(self)->content_type.clear();
    return size * count;
}

std::string picture_mime(const std::string& content_type, const std::string& bytes, const std::string& url) {
    std::string declared = lower(trim(content_type.substr(0, content_type.find(';'))));
    if (declared.rfind("image/", 0) == 0) return declared;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8) return "image/jpeg";
    if (bytes.rfind("\x89PNG\r\n\x1A\n", 0) == 0) return "image/png";
    const std::string address = lower(url.substr(0, url.find('?')));
    return address.ends_with(".png") ? "image/png" : "image/jpeg";
}

// The picture, or nothing: a cover that cannot be had never stops the lyric from being written.
std::optional<Cover> fetch_cover(const std::string& url, HostState& host) {
    auto client = host.get<HttpBridgeState>().clients.get(ClientKind::Probe, current_proxy_settings(host));
    if (!client) return std::nullopt;
    CURL* handle = client->new_handle();
    if (!handle) return std::nullopt;
    CoverDownload download;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kCoverTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, cover_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, cover_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &download);
    const auto outcome = client->run(handle, nullptr);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    if (outcome.code != CURLE_OK || download.too_large || status < 200 || status > 299 || download.body.empty())
        return std::nullopt;
    return Cover{download.body, picture_mime(download.content_type, download.body, url)};
}

constexpr const char* kTooLargeText = "音频文件过大，未写入标签：";
constexpr const char* kReplacedText = "文件在写入标签期间被其他程序改动或替换，未写入标签：";
constexpr const char* kFolderRefusedText =
    "写入标签失败（没有在文件所在文件夹中新建文件的权限，写入标签要先在文件旁建立副本），未写入标签：";

// No downloaded track comes near this; it keeps the working copy (which doubles the space the
// file takes for a moment) from filling a disk.
constexpr uint64_t kMaxTaggedFileBytes = 4ull * 1024 * 1024 * 1024;

bool copy_contents(int from, int to) {
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put <= 0) return false;
            done += put;
        }
    }
}

// The copy beside the file, locked while this write lasts; removed with the object unless it has
// replaced the file, so no path out of a write (an error, an exception) leaves one behind.
class WorkingCopy {
  public:
    WorkingCopy() = default;
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;
    ~WorkingCopy() { drop(); }
    void keep() { path.clear(); }
    // Through the folder it was made in: moved during the write, the folder keeps no copy either.
    void drop() {
        if (!path.empty()) ::unlinkat(folder_fd, name().c_str(), 0);
        path.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::string name() const { return std::filesystem::path(path).filename().string(); }

    std::string path;
    int fd = -1;
    int folder_fd = -1;  // owned by the write's record entry
    uint64_t original_size = 0;
};

// The copy is made and renamed in the file's folder: a folder the user may not write refuses the
// write even when the file itself may be written, and the reason names the folder.
std::string folder_refused(int error, const std::string& path) {
    if (error == EACCES || error == EPERM) return kFolderRefusedText + path;
    return tag_reasons::write_failed(error, path);
}

// What a write adds to the file at most, as the worker bounds it: the lyric, the cover in base64,
// and room for the formats' own headers and padding.
uint64_t added_bytes(const TagChange& change) {
    uint64_t added = change.lyrics ? change.lyrics->size() : 0;
    if (change.cover) added += (change.cover->bytes.size() + 2) / 3 * 4;
    return added + added / 32 + 64 * 1024;
}

// A copy beside the file (same folder, so the rename stays on one file system), keeping the
// extension the tag library recognises the format by. `added`: what the write may add to it.
std::optional<std::string> make_working_copy(const TagTarget& target, const std::string& path, uint64_t added,
                                             WorkingCopy& copy, WorkingCopies& record, uint64_t ticket) {
    const std::filesystem::path original(target.path);
    const std::string extension = original.extension().string();
    const std::string name_template = (original.parent_path() / working_copy_template(extension)).string();
    const RegularFile& from = target.file;
    if (uint64_t(from.info.st_size) > kMaxTaggedFileBytes) return kTooLargeText + path;
    for (int attempt = 0;; ++attempt) {
        std::string name = name_template;
        copy.fd = record.make_copy(ticket, name, int(extension.size()));
        if (copy.fd < 0) return folder_refused(errno, path);
        copy.path = name;
        if (lock_working_copy(copy.fd)) break;
        copy.drop();
        if (attempt == 2) return tag_reasons::write_failed(EAGAIN, path);
    }
    copy.original_size = uint64_t(from.info.st_size);
    // Said before the copy fills the disk, rather than found out from a damaged result after it.
    const uint64_t largest = copy.original_size + added;
    if (auto reason = tag_reasons::room_for(copy.fd, largest, largest))
        return "写入标签失败（" + *reason + "），未写入标签：" + path;
    if (!copy_contents(from.fd, copy.fd) || ::fchmod(copy.fd, from.info.st_mode & 07777) != 0 || ::fsync(copy.fd) != 0)
        return tag_reasons::write_failed(errno, path);
    return std::nullopt;
}

bool sync_path(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string folder_of(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The tags go into a copy that then replaces the file, so a crash or a failed save at any moment
// leaves either the untouched file or the tagged one.
// The tag library itself runs in a worker on the copy: when the worker dies, the copy is dropped here
// and the file was never touched.
std::optional<std::string> write_tags_safely(TagState& tags, const std::string& path, const TagChange& change) {
    std::string real;
    if (auto failure = real_location(path, real)) return failure;
    const auto turn = tags.writes.wait_for(real);
    remove_stale_working_copies(folder_of(real));
    const auto ticket = tags.copies.begin(folder_of(real), path);
    if (ticket.id == 0) return tag_reasons::write_failed(errno, path);
    // Declared before the copy, so the copy goes (or its record ends) before the folder closes.
    struct Ended {
        WorkingCopies& record;
        uint64_t id;
        ~Ended() { record.end(id); }
    } ended{tags.copies, ticket.id};
    TagTarget target;
    WorkingCopy copy;
    copy.folder_fd = ticket.folder_fd;
    std::optional<std::string> refusal;
    try {
        // A FIFO or a device under an audio name would hold the worker thread in open or read for good.
        if (auto failure = claim_tag_target(real, path, target)) return failure;
        if (auto failure = make_working_copy(target, path, added_bytes(change), copy, tags.copies, ticket.id))
            return failure;
        refusal = local::ask_tag_write(tags.workers, copy.path, path, change.lyrics, change.cover, copy.original_size);
    } catch (const std::exception&) {
        // Whatever this side could not cope with (memory for the copy or the request), the file
        // itself has not been touched.
        return "写入标签失败：" + path;
    }
    // Another program's save in the meantime is the user's newer file: the copy holds the older one.
    // It comes first: the worker compared the copy with that other file, and its refusal would
    // name the wrong cause.
    if (!still_as_claimed(target)) return kReplacedText + path;
    if (refusal) return refusal;
    if (::fsync(copy.fd) != 0) return tag_reasons::write_failed(errno, path);
    if (::rename(copy.path.c_str(), real.c_str()) != 0) return folder_refused(errno, path);
    copy.keep();
    sync_path(folder_of(real), O_RDONLY | O_DIRECTORY);
    return std::nullopt;
}

CommandResult write_audio_meta(const Args& args, const CommandContext& ctx) {
    TagChange change;
    if (auto lyrics = args.optional_text("lyrics"); lyrics && has_visible_text(*lyrics)) change.lyrics = lyrics;
    // Refused before anything is copied: the lyric would be held several times over on its way
    // into the file, and the reader cuts longer ones anyway.
    if (change.lyrics && change.lyrics->size() > local::kMaxLyricBytes)
        return CommandResult::failure("歌词过长（超过 " + std::to_string(local::kMaxLyricBytes / (1024 * 1024)) +
                                      " MB），未写入标签：" + args.text("filePath"));
    auto& tags = ctx.host.get<TagState>();
    ++tags.writes_running;
    struct Done {
        std::atomic<size_t>& running;
        ~Done() { --running; }
    } done{tags.writes_running};
    auto cover_url = args.optional_text("coverUrl");
    if (cover_url && cover_url->size() >= 4 && cover_url->rfind("http", 0) == 0)
        change.cover = fetch_cover(*cover_url, ctx.host);
    if (!change.lyrics && !change.cover) return CommandResult::success();
    if (auto failure = write_tags_safely(tags, resolve_text_path(args.text("filePath")), change))
        return CommandResult::failure(*failure);
    return CommandResult::success();
}

}  // namespace

std::vector<CommandRow> audio_tag_commands() {
    return {
        {.name = "write_audio_meta",
         .args = {required_arg("filePath", ArgType::Text), optional_arg("coverUrl", ArgType::Text),
                  optional_arg("lyrics", ArgType::Text)},
         .runs = Runs::Task,
         .handler = write_audio_meta},
    };
}

}  // namespace ulvo
