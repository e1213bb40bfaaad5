/*
 * Looks up, unpacks and labels the interface files compiled into the executable.
 * AssetTable::resolve maps a request path to a table entry, falling back to the HTML page and then
 * the main document. decompress restores that entry's brotli bytes to the original file.
 * content_type_for picks the header from the path's extension. The table is only read, never
 * changed.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kestrum {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // A linear scan in table order: with duplicate paths the first entry wins, and matching is
  // byte-for-byte, so case matters.
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
  return it == assets_.end() ? nullptr : &*it;
}

const EmbeddedAsset* AssetTable::resolve(std::string_view path) const {
  if (auto* exact = find(path)) return exact;
  // Example: "/settings" resolves to an entry "/settings.html" when the build has one.
  if (auto* page = find(std::string(path) + ".html")) return page;
  return find("/index.html");
}

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset) {
  // The buffer is sized from the recorded size; Brotli reports in `size` how much it wrote, so
  // output that is short or does not fit both fail.
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                        &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
    return std::unexpected("corrupt embedded asset " + std::string(asset.path));
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
  }};
  // Only a dot after the last slash counts: "/a.b/file" has none and gets
  // application/octet-stream.
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Lowercased, so "/LOGO.PNG" maps to image/png; "x.tar.gz" looks up only ".gz", which the table
  // lacks.
  std::string extension(path.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : types)
    if (ext == extension) return type;
  return "application/octet-stream";
}

}  // namespace kestrum
