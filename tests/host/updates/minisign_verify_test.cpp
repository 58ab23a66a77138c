/*
 * Tests verify_minisign, which answers nullopt for a good signature and otherwise an error. The
 * error's text is the message for the window and its detail is the technical cause for the log. A
 * test key from the fixture signs the package. with_line rewrites a single line of a signature
 * file so that a trusted comment can be altered without re-signing it. The version check is also
 * tested alone through trusted_comment_names_version.
 */
#include "commands/updates/minisign_verify.hpp"

#include <gtest/gtest.h>

#include "minisign_fixture.hpp"

namespace ulvo {
namespace {

using testing::MinisignKey;
using testing::to_base64;

const std::string kPackage = "#!/bin/sh\necho new program\n";
// Fields are tab-separated, and the version field is what the expected version must match.
const std::string kComment = "timestamp:1700000000\tfile:ulvo-player\tversion:1.2.0";

// Replaces the line `index` of a signature file.
std::string with_line(const std::string& signature, size_t index, const std::string& line) {
    std::string text = MinisignKey::decoded(signature);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return to_base64(out);
}

TEST(MinisignVerify, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
    MinisignKey key;
    // Both signing variants of the key must verify.
    EXPECT_EQ(verify_minisign(kPackage, key.sign(kPackage, kComment), key.public_key(), "1.2.0"), std::nullopt);
    EXPECT_EQ(verify_minisign(kPackage, key.sign(kPackage, kComment, true), key.public_key(), "1.2.0"), std::nullopt);
}

TEST(MinisignVerify, RefusesEveryAlteration) {
    MinisignKey key, other;
    const std::string good = key.sign(kPackage, kComment);
    const std::string tampered_comment = with_line(good, 2, "trusted comment: timestamp:1\tversion:1.2.0");
    // The undecoded file text, for the case where raw text is given instead of base64.
    std::string raw_file = MinisignKey::decoded(good);
    // Each refusal reads in Chinese for the window and keeps the technical cause for the log.
    struct Case {
        // Names the case in failure output.
        const char* what;
        std::string package, signature, public_key, version, text, detail;
    } cases[] = {
        {"a changed package", kPackage + " ", good, key.public_key(), "1.2.0", "更新包与它的签名不符",
         "does not match"},
        {"another key's signature", kPackage, other.sign(kPackage, kComment), key.public_key(), "1.2.0",
         "不是由本程序信任的密钥签署的", "key id"},
        {"an altered trusted comment", kPackage, tampered_comment, key.public_key(), "1.2.0", "受信任注释已被改动",
         "trusted comment"},
        {"a signature for another version", kPackage, key.sign(kPackage, "version:1.1.0"), key.public_key(), "1.2.0",
         "签名不是为版本 1.2.0 签署的", "another version"},
        {"a version only as a prefix", kPackage, key.sign(kPackage, "version:1.2.0-beta"), key.public_key(), "1.2.0",
         "签名不是为版本 1.2.0 签署的", "another version"},
        {"no signature file", kPackage, to_base64("not a signature"), key.public_key(), "1.2.0",
         "不是有效的 minisign 签名", "not a minisign"},
        {"text that is not base64", kPackage, "%%%", key.public_key(), "1.2.0", "不是有效的 minisign 签名",
         "not a minisign"},
        {"the signature file's own text", kPackage, raw_file, key.public_key(), "1.2.0",
         "发布信息中的签名是 .minisig 文件的原文，而不是它的 base64 编码", "raw .minisig"},
        {"a key that is not a key", kPackage, good, to_base64("untrusted comment: x\nAAAA\n"), "1.2.0",
         "更新签名公钥无效", "public key"},
    };
    for (const auto& c : cases) {
        auto error = verify_minisign(c.package, c.signature, c.public_key, c.version);
        ASSERT_TRUE(error.has_value()) << c.what;
        // Matches substrings, so the messages may carry more than the fragment checked.
        EXPECT_NE(error->text.find(c.text), std::string::npos) << c.what << ": " << error->text;
        EXPECT_NE(error->detail.find(c.detail), std::string::npos) << c.what << ": " << error->detail;
    }
}

TEST(MinisignVerify, FindsTheVersionAmongTheCommentsFields) {
    EXPECT_TRUE(trusted_comment_names_version("timestamp:1\tversion:1.2.0\tfile:x", "1.2.0"));
    EXPECT_TRUE(trusted_comment_names_version("version:1.2.0", "1.2.0"));
    // The version must start its own tab-separated field, so "file:version:1.2.0" does not count.
    EXPECT_FALSE(trusted_comment_names_version("timestamp:1\tfile:version:1.2.0", "1.2.0"));
    // The whole field must be equal; a longer version with the same start is refused.
    EXPECT_FALSE(trusted_comment_names_version("version:1.2.01", "1.2.0"));
    EXPECT_FALSE(trusted_comment_names_version("", "1.2.0"));
}

}  // namespace
}  // namespace ulvo
