/*
 * Checks the embedded asset table built from Brotli-compressed copies of three small files. The
 * fixture compresses each file and wraps it as an EmbeddedAsset holding its path, the compressed
 * bytes and the original length. The tests then check how request paths resolve, what happens when
 * "/index.html" is absent, that decompress gives back the original text and fails on bad data or a
 * wrong length, and which content type each extension maps to.
 */
#include "platform/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrum {
namespace {

// Sizes the buffer to the encoder's worst-case bound so a single call fits, then trims it to the
// length the encoder reports back through size.
std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

class AssetTableTest : public testing::Test {
 protected:
  // compressed is filled before assets is built, so index i in files, compressed and assets always
  // describes the same file.
  AssetTableTest() {
    for (const auto& [path, text] : files) compressed.push_back(compress(text));
    for (std::size_t i = 0; i < files.size(); ++i)
      assets.push_back({files[i].first, compressed[i], files[i].second.size()});
  }

  // Element 0 must stay "/index.html": NothingToServeWithoutTheDocument removes it by position.
  std::vector<std::pair<std::string, std::string>> files{
      {"/index.html", "<!doctype html><title>Kestrum</title>"},
      {"/about.html", "<p>about</p>"},
      {"/assets/index-abc123.js", "console.log('hi')"},
  };
  std::vector<std::string> compressed;
  std::vector<EmbeddedAsset> assets;
};

TEST_F(AssetTableTest, ResolvesExactThenHtmlThenTheDocument) {
  AssetTable table(assets);
  // Each pair is a request and the path expected to be served. "/about" has no exact entry, so the
  // ".html" form is served. "/", "", a client-side route and a missing script all fall back to the
  // document.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/index.html", "/index.html"},
      {"/assets/index-abc123.js", "/assets/index-abc123.js"},
      {"/about", "/about.html"},
      {"/about.html", "/about.html"},
      {"/", "/index.html"},
      {"/workspaces/42/tasks", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& [request, served] : cases) {
    const EmbeddedAsset* asset = table.resolve(request);
    ASSERT_NE(asset, nullptr) << request;
    EXPECT_EQ(asset->path, served) << request;
  }
}

TEST_F(AssetTableTest, NothingToServeWithoutTheDocument) {
  // Dropping element 0 leaves no document to fall back on, so an unknown path gives null instead
  // of some other asset.
  std::vector<EmbeddedAsset> without_document(assets.begin() + 1, assets.end());
  EXPECT_EQ(AssetTable(without_document).resolve("/unknown"), nullptr);
}

TEST_F(AssetTableTest, DecompressesToTheOriginalBytes) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto text = decompress(assets[i]);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, files[i].second);
  }
}

TEST_F(AssetTableTest, CorruptDataIsAnError) {
  // The bytes are not a Brotli stream. The second case keeps a valid stream but claims one byte
  // more than it holds, so a length mismatch must also count as failure.
  EmbeddedAsset corrupt{"/index.html", "not brotli at all", 40};
  EXPECT_FALSE(decompress(corrupt));
  EmbeddedAsset wrong_size = assets[0];
  wrong_size.size += 1;
  EXPECT_FALSE(decompress(wrong_size));
}

TEST(ContentType, FollowsTheExtension) {
  // "/index-x.CSS" shows that the extension is matched regardless of case. "/assets.d/noextension"
  // has a dot only in a folder name, and it gets the fallback type just as "/" does.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/index.html", "text/html; charset=utf-8"},
      {"/theme-init.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.CSS", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/jazz_crypto_bg.wasm", "application/wasm"},
      {"/fonts/geist.woff2", "font/woff2"},
      {"/data.bin", "application/octet-stream"},
      {"/assets.d/noextension", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace kestrum
