#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kestrum {

// One file of the interface's production build, brotli-compressed into the
// executable at build time.
struct EmbeddedAsset {
  std::string_view path;    // request path, e.g. "/index.html"
  std::string_view brotli;  // compressed content
  std::size_t size;         // decompressed size in bytes
};

// The table generated from the interface build (see src/tools/embed_assets.cpp).
std::span<const EmbeddedAsset> embedded_assets();

// The content security policy the interface build wrote for its document
// (ui/contentPolicy.ts), generated with the table.
std::string_view embedded_content_policy();

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  // The exact path, else the path with ".html" appended, else "/index.html",
  // so every in-app route of the single-page interface loads the document.
  // Null only when the table holds no document at all.
  const EmbeddedAsset* resolve(std::string_view path) const;

 private:
  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const EmbeddedAsset> assets_;
};

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset);

// The Content-Type for a path, from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace kestrum
