/*
 * Checks an update package against a minisign signature with libsodium: the key and the signature
 * arrive as base64 of their file text, are decoded, split into lines and checked by length and
 * tag. verify_minisign then requires, in order, a matching key id, a valid signature over the
 * package or its BLAKE2b digest, a valid global signature over the trusted comment, and a version
 * field in that comment naming the expected version. Each refusal is an UpdateReason with a
 * user-facing text and a log detail.
 */
#include "commands/updates/minisign_verify.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace ulvo {

namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Base64 yields 3 bytes per 4 characters; the 3 spare bytes cover input whose length is not a
    // multiple of 4, and the vector is cut to the decoded length afterwards.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    // Spaces, tabs and line breaks are skipped anywhere in the text, so wrapped or
    // newline-terminated values still decode.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final newline adds no empty line: "a", newline, "b", newline gives two lines, while two
    // newlines in a row keep the empty line between them.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdBytes> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// A key file's text: an untrusted comment line, then the key line; the bare key line is accepted.
std::optional<PublicKey> parse_public_key(std::string_view encoded) {
    auto text = from_base64(encoded);
    if (!text) return std::nullopt;
    auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    std::string_view key_line;
    // The first non-empty line not starting with the untrusted prefix is the key; with none,
    // key_line stays empty, decodes to nothing and fails the length check.
    for (auto line : lines)
        if (!line.empty() && line.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
            key_line = line;
            break;
        }
    auto bytes = from_base64(key_line);
    // The decoded key line is two tag bytes Ed, an 8-byte key id and the 32-byte Ed25519 public
    // key, 42 bytes in all.
    if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, kKeyIdBytes);
    std::memcpy(key.key.data(), bytes->data() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES);
    return key;
}

std::optional<Signature> parse_signature(std::string_view encoded) {
    auto text = from_base64(encoded);
    if (!text) return std::nullopt;
    auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    // Expected layout: untrusted comment, signature line, trusted comment, global signature line;
    // anything after the fourth line must be blank.
    if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
        lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
        return std::nullopt;
    for (size_t i = 4; i < lines.size(); ++i)
        if (!lines[i].empty()) return std::nullopt;
    auto body = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    // The signature line decodes to 74 bytes (tag, key id, 64-byte signature); the global line to
    // a bare 64-byte signature.
    if (!body || body->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return std::nullopt;
    if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
    Signature signature;
    if ((*body)[0] != 'E') return std::nullopt;
    // Tag ED marks a signature over the package's digest, Ed one over the package bytes
    // themselves; any other second byte is refused.
    if ((*body)[1] == 'D')
        signature.prehashed = true;
    else if ((*body)[1] != 'd')
        return std::nullopt;
    std::memcpy(signature.key_id.data(), body->data() + 2, kKeyIdBytes);
    std::memcpy(signature.signature.data(), body->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), crypto_sign_BYTES);
    return signature;
}

bool signature_matches(const Signature& signature, const PublicKey& key, std::string_view package) {
    const auto* data = reinterpret_cast<const unsigned char*>(package.data());
    if (!signature.prehashed)
        return crypto_sign_verify_detached(signature.signature.data(), data, package.size(), key.key.data()) == 0;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    // An unkeyed 64-byte BLAKE2b digest of the whole package is what a prehashed signature covers.
    crypto_generichash(digest.data(), digest.size(), data, package.size(), nullptr, 0);
    return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
}

bool global_signature_matches(const Signature& signature, const PublicKey& key) {
    // The global signature covers the 64 signature bytes followed by the trusted comment text, so
    // changing either makes it fail.
    std::vector<unsigned char> signed_text(signature.signature.begin(), signature.signature.end());
    signed_text.insert(signed_text.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return crypto_sign_verify_detached(signature.global_signature.data(), signed_text.data(), signed_text.size(),
                                       key.key.data()) == 0;
}

}  // namespace

bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
    constexpr std::string_view kField = "version:";
    size_t start = 0;
    // Fields are split on spaces and tabs, and one must read exactly "version:" plus the version:
    // for 1.2.3, the comment timestamp:1 version:1.2.3 passes while version:1.2.30 does not.
    while (start <= comment.size()) {
        size_t end = comment.find_first_of(" \t", start);
        std::string_view field =
            comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (field.substr(0, kField.size()) == kField && field.substr(kField.size()) == version) return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

namespace {

// A field that holds the signature file's own text instead of its base64 (its first line reads
// "untrusted comment:") is the usual slip when a release is published by hand.
bool is_raw_signature_file(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text.substr(start).starts_with(kUntrustedPrefix);
}

UpdateReason reason(std::string text, std::string detail) { return {std::move(text), std::move(detail)}; }

}  // namespace

std::optional<UpdateReason> verify_minisign(std::string_view package, std::string_view signature_text,
                                            std::string_view public_key_text, std::string_view version) {
    // A negative result means libsodium could not start; a repeat call after a first success still
    // returns a non-negative value.
    if (sodium_init() < 0)
        return reason("签名校验组件无法启动", "signature check unavailable: libsodium could not start");
    auto key = parse_public_key(public_key_text);
    if (!key) return reason("此构建的更新签名公钥无效", "the update public key is not a minisign public key");
    auto signature = parse_signature(signature_text);
    if (!signature) {
        // The raw-file case is told apart only once parsing has failed, so the reason can name the
        // likely slip.
        if (is_raw_signature_file(signature_text))
            return reason("发布信息中的签名是 .minisig 文件的原文，而不是它的 base64 编码",
                          "the signature is not a minisign signature (the raw .minisig text instead of its base64)");
        return reason("发布信息中的签名不是有效的 minisign 签名", "the signature is not a minisign signature");
    }
    // Key ids are compared before any signature check, so a package signed with another key gets
    // its own reason.
    if (signature->key_id != key->key_id)
        return reason("更新包的签名不是由本程序信任的密钥签署的",
                      "the signature was made with another key (key id mismatch)");
    if (!signature_matches(*signature, *key, package))
        return reason("更新包与它的签名不符，可能已损坏或被篡改", "the package does not match its signature");
    if (!global_signature_matches(*signature, *key))
        return reason("签名中的受信任注释已被改动", "the signature's trusted comment has been altered");
    // The version is checked last, against a comment the global signature has just shown to be
    // unchanged.
    if (!trusted_comment_names_version(signature->trusted_comment, version))
        return reason("签名不是为版本 " + std::string(version) + " 签署的",
                      "the signature was made for another version than " + std::string(version));
    return std::nullopt;
}

}  // namespace ulvo
