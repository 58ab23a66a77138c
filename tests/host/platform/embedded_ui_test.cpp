/*
 * Checks the table of compressed UI files built into the program: each entry inflates to its
 * recorded raw size and can be found by its own path, the three window pages are present, lookups
 * match paths exactly, damaged or misrecorded entries are refused, the inline-script list carries
 * a hash source, and MIME types follow the file extension.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/embedded_files.hpp"

namespace ulvo::platform {
namespace {

TEST(EmbeddedUi, EveryFileDecompressesToItsRawSize) {
    const auto& table = embedded_ui();
    ASSERT_FALSE(table.files().empty());
    for (const auto& file : table.files()) {
        auto body = decompress(file);
        ASSERT_TRUE(body) << file.path;
        EXPECT_EQ(body->size(), file.raw_size) << file.path;
        // find must return the table's own entry, not a copy, so addresses are compared.
        EXPECT_EQ(table.find(file.path), &file) << file.path;
    }
}

TEST(EmbeddedUi, HasTheThreeWindowPages) {
    for (const char* page : {"/mainWindow.html", "/lyricWindow.html", "/minimodeWindow.html"})
        EXPECT_NE(embedded_ui().find(page), nullptr) << page;
}

// Lookups need the leading slash and the exact case, and accept no trailing slash, no directory
// and no dot segment.
TEST(EmbeddedUi, UnknownPathsAreNotFound) {
    for (const char* path : {"/", "", "mainWindow.html", "/mainWindow.html/", "/assets/", "/../mainWindow.html",
                             "/MAINWINDOW.HTML", "/assets/nope.js"})
        EXPECT_EQ(embedded_ui().find(path), nullptr) << path;
}

// A raw size that is off by one in either direction must make decompress fail.
TEST(EmbeddedUi, DamagedOrMisrecordedStreamsAreRefused) {
    const EmbeddedFile& real = *embedded_ui().find("/mainWindow.html");
    EmbeddedFile short_size = real;
    short_size.raw_size -= 1;
    EXPECT_FALSE(decompress(short_size));
    EmbeddedFile long_size = real;
    long_size.raw_size += 1;
    EXPECT_FALSE(decompress(long_size));
    std::vector<uint8_t> broken(real.data, real.data + real.size);
    // Flipping a middle byte of a copy of the stream may still inflate; the only demand is that no
    // body of the wrong size comes back.
    broken[broken.size() / 2] ^= 0xff;
    EmbeddedFile damaged = real;
    damaged.data = broken.data();
    auto body = decompress(damaged);
    EXPECT_TRUE(!body || body->size() == real.raw_size);
}

// The inline-script sources must contain at least one sha256 hash entry.
TEST(EmbeddedUi, PagesAllowTheirInlineGuardByHash) {
    EXPECT_NE(std::string(embedded_ui().inline_script_sources()).find("'sha256-"), std::string::npos);
}

TEST(MimeTypes, ByExtension) {
    EXPECT_EQ(mime_type_for("/assets/a.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mime_type_for("/mainWindow.html"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type_for("/assets/a.css"), "text/css; charset=utf-8");
    EXPECT_EQ(mime_type_for("/assets/cover.jpg"), "image/jpeg");
    // An unknown extension, or no extension, falls back to a generic binary type.
    EXPECT_EQ(mime_type_for("/assets/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace ulvo::platform
