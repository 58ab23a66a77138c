/*
 * Implements the theme pack commands that the main window may call and the installs behind them.
 * Archive installs read the file or take the request body, check its size, check a download's
 * SHA-256 against the given hex digest, list the zip entries, and then extract them into a fresh
 * PackFolder. Folder installs open the chosen folder and copy its tree through descriptors into
 * such a folder. Both end in finish, which commits the folder or discards it, and answer turns the
 * result into a reply carrying the new path. The file also checks background page addresses and
 * hands out the one-time default-look flag.
 */
#include "commands/main_window/theme_packs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "commands/main_window/theme_archive.hpp"
#include "commands/main_window/theme_pack_folder.hpp"
#include "commands/system/fs_util.hpp"
#include "lib/byte_path.hpp"
#include "lib/host_state.hpp"
#include "lib/regular_file.hpp"
#include "platform/shell.hpp"

namespace ulvo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstallRefusal = "仅主窗口可以安装主题";
constexpr std::string_view kSelectRefusal = "仅主窗口可以切换主题";
constexpr std::string_view kBadBackgroundAddress = "背景页地址必须是 http 或 https 网址";
constexpr std::string_view kBackgroundUnavailable = "背景页无法显示：";
// Longer address text is refused outright.
constexpr size_t kMaxBackgroundAddress = 8192;
// Subfolders deeper than this are not entered. depth starts at 0 for the chosen folder, so five
// nested levels below it are copied, and a folder at the sixth level is skipped with its contents.
constexpr int kMaxCopyDepth = 5;
constexpr const char* kNotAFolder = "Theme pack path is not a folder";

fs::path packs_root(const HostState& host) { return host.paths().user_data / kThemePackFolderName; }

// A pack appears under its name only once it is complete; any failure removes the unfinished
// folder whole.
PackInstall finish(PackFolder& folder, std::optional<std::string> error) {
    if (!error) error = folder.commit();
    if (error) {
        folder.discard();
        return *error;
    }
    return folder.path();
}

// Reads in 64 KiB pieces until end of file and retries interrupted reads. An error from the sink,
// such as the byte budget, stops the copy at once. The caller still owns and closes from.
std::optional<std::string> copy_descriptor(int from, const PackFolder::Sink& sink) {
    std::array<uint8_t, 65536> buffer{};
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string(std::strerror(errno));
        }
        if (n == 0) return std::nullopt;
        if (auto error = sink(std::span(buffer.data(), size_t(n)))) return error;
    }
}

// Walks the source through descriptors, each entry examined with lstat semantics: a link is never
// followed, a FIFO or device is never opened, so the copy holds only what lies below the source.
std::optional<std::string> copy_tree(int source, std::vector<std::string>& prefix, int depth, PackFolder& folder) {
    // fdopendir takes over source, and closedir later closes it. When fdopendir fails, source is
    // closed here, so the caller never closes it.
    DIR* listing = ::fdopendir(source);
    if (!listing) {
        ::close(source);
        return std::string(std::strerror(errno));
    }
    std::optional<std::string> error;
    while (!error) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // An entry that vanished or cannot be examined is skipped instead of failing the install.
        if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // prefix is shared along the recursion and is pushed here and popped after the entry, so
        // it always holds the current entry's path below the source.
        prefix.push_back(name);
        if (S_ISDIR(info.st_mode) && depth < kMaxCopyDepth) {
            // O_NOFOLLOW refuses the entry if it was swapped for a link after fstatat. A folder
            // that cannot be opened is skipped.
            int child = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) error = copy_tree(child, prefix, depth + 1, folder);
        } else if (S_ISREG(info.st_mode)) {
            // O_NONBLOCK keeps open from hanging if the name became a FIFO after fstatat, and
            // fstat on the opened descriptor confirms a regular file before anything is written.
            int file = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat opened {};
            if (file >= 0 && ::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode))
                error = folder.write_file(prefix,
                                          [&](const PackFolder::Sink& sink) { return copy_descriptor(file, sink); });
            if (file >= 0) ::close(file);
        }
        prefix.pop_back();
    }
    ::closedir(listing);
    return error;
}

// A success answers {"path": the new pack folder}; a failure answers the error text.
CommandResult answer(const PackInstall& installed) {
    if (const auto* error = std::get_if<std::string>(&installed)) return CommandResult::failure(*error);
    return CommandResult::success(Json{{"path", std::get<fs::path>(installed).string()}});
}

CommandResult install_archive_file(const Args& args, const CommandContext& ctx) {
    const auto path = resolve_text_path(args.text("path"));
    if (!is_usable_path(path)) return CommandResult::failure(kInvalidPath);
    // read_regular_file is given the archive byte limit and the too-large text.
    const auto read = read_regular_file(path, kMaxArchiveBytes, kArchiveTooLarge);
    if (!read.ok()) return CommandResult::failure(read.error);
    return answer(install_pack_archive(packs_root(ctx.host), read.content));
}

CommandResult install_downloaded_archive(const Args& args, const CommandContext& ctx) {
    const std::string& body = *ctx.body;
    // The size is checked before hashing, so an oversized body is never hashed.
    if (body.size() > kMaxArchiveBytes) return CommandResult::failure(kArchiveTooLarge);
    // No digest, no install: the digest is what ties the archive to the store's index.
    const auto digest = args.text("sha256");
    if (digest.empty()) return CommandResult::failure(kDigestMissing);
    if (!digest_matches(body, digest)) return CommandResult::failure(kDigestMismatch);
    return answer(install_pack_archive(packs_root(ctx.host), body));
}

// Taken once: a reload of the page later in this run keeps the pack the user chose meanwhile.
CommandResult take_default_look(const Args&, const CommandContext& ctx) {
    if (!ctx.host.has<DefaultLookRequest>()) return CommandResult::success(false);
    // exchange returns the old value and clears it in one atomic step, so only the first call
    // after a start with the option gets true, even when two calls race. A host without the
    // request state answers false.
    return CommandResult::success(ctx.host.get<DefaultLookRequest>().pending.exchange(false));
}

bool is_web_page_address(const std::string& address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos || address.size() > kMaxBackgroundAddress) return false;
    std::string scheme = address.substr(0, scheme_end);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

CommandResult show_background_page(const Args& args, const CommandContext& ctx) {
    // Only an address that is given is checked; an absent one is passed to the shell as it is.
    const auto address = args.optional_text("address");
    if (address && !is_web_page_address(*address)) return CommandResult::failure(std::string(kBadBackgroundAddress));
    if (auto error = ctx.host.shell().show_background_page(address))
        return CommandResult::failure(std::string(kBackgroundUnavailable) + *error);
    return CommandResult::success(nullptr);
}

CommandResult install_folder(const Args& args, const CommandContext& ctx) {
    const auto path = resolve_text_path(args.text("path"));
    if (!is_usable_path(path)) return CommandResult::failure(kInvalidPath);
    return answer(install_pack_folder(packs_root(ctx.host), path));
}

}  // namespace

// Applies the size limit to direct callers too. Entries are listed before any folder is made, so a
// damaged archive leaves nothing on disk.
PackInstall install_pack_archive(const fs::path& root, std::string_view archive) {
    if (archive.size() > kMaxArchiveBytes) return std::string(kArchiveTooLarge);
    auto listed = list_zip_entries(archive);
    if (const auto* error = std::get_if<std::string>(&listed)) return *error;
    std::string error;
    auto folder = PackFolder::create(root, error);
    if (!folder) return error;
    // Any extraction error goes to finish, which discards the partial folder.
    return finish(*folder, extract_zip_entries(std::get<ZipListing>(listed), *folder));
}

PackInstall install_pack_folder(const fs::path& root, const fs::path& source) {
    // The folder the user chose may itself be reached through a link; what lies inside it may not.
    int top = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // ENOTDIR becomes the plain not-a-folder text; any other open failure gives its strerror text.
    if (top < 0) return std::string(errno == ENOTDIR ? kNotAFolder : std::strerror(errno));
    std::string error;
    auto folder = PackFolder::create(root, error);
    if (!folder) {
        ::close(top);
        return error;
    }
    // copy_tree takes ownership of top and closes it.
    std::vector<std::string> prefix;
    return finish(*folder, copy_tree(top, prefix, 0, *folder));
}

void on_default_look_option(HostState& host) { host.shell().emit_to("main", kDefaultLookEvent, nullptr); }

// Hashes the whole archive with libsodium, then compares the text two characters per byte, high
// nibble first, lowering only A to Z. The text must be exactly 64 characters long. Example: a
// digest whose first byte is 0xAB matches text beginning "ab" or "AB".
bool digest_matches(std::string_view archive, std::string_view sha256_hex) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
    static constexpr char kHex[] = "0123456789abcdef";
    if (sha256_hex.size() != digest.size() * 2) return false;
    for (size_t i = 0; i < digest.size(); ++i) {
        auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        if (lower(sha256_hex[2 * i]) != kHex[digest[i] >> 4] || lower(sha256_hex[2 * i + 1]) != kHex[digest[i] & 15])
            return false;
    }
    return true;
}

// The three installs run as tasks, and the other two rows keep the row's default for runs. Only
// the download install takes the request body, which its handler reads as the archive.
std::vector<CommandRow> theme_pack_commands() {
    return {
        {.name = "themepack_install_archive",
         .args = {required_arg("path", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kInstallRefusal,
         .runs = Runs::Task,
         .handler = install_archive_file},
        {.name = "themepack_install_download",
         .args = {required_arg("sha256", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kInstallRefusal,
         .runs = Runs::Task,
         .handler = install_downloaded_archive,
         .takes_body = true},
        {.name = "themepack_install_folder",
         .args = {required_arg("path", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kInstallRefusal,
         .runs = Runs::Task,
         .handler = install_folder},
        {.name = "themepack_show_background_page",
         .args = {optional_arg("address", ArgType::Text)},
         .caller = Caller::MainOnly,
         .refusal = kSelectRefusal,
         .handler = show_background_page},
        {.name = "themepack_take_default_look",
         .caller = Caller::MainOnly,
         .refusal = kSelectRefusal,
         .handler = take_default_look},
    };
}

}  // namespace ulvo
