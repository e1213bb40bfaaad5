#include "platform/pty/utf8_stream.hpp"

#include <glib.h>

#include "base/process.hpp"

namespace kestrum {

namespace {

// How many bytes the sequence led by this byte has, or 0 for a byte that
// cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether these bytes, a lead byte and fewer continuation bytes than it
// announces, can still become a valid character.
bool valid_prefix(std::string_view tail) {
  auto lead = static_cast<unsigned char>(tail[0]);
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;  // no surrogates
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  for (std::size_t i = 1; i < tail.size(); ++i) {
    auto byte = static_cast<unsigned char>(tail[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
  }
  return true;
}

// Where an unfinished character at the end of `bytes` starts, or bytes.size().
// Only the last three bytes can hold one.
std::size_t incomplete_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back for the lead
    auto tail = bytes.substr(bytes.size() - back);
    return sequence_length(byte) > back && valid_prefix(tail) ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace

std::string Utf8Stream::decode(std::string_view bytes) {
  std::string joined;
  if (!pending_.empty()) {
    joined = std::move(pending_) + std::string(bytes);
    bytes = joined;
  }
  std::size_t cut = incomplete_tail(bytes);
  auto complete = bytes.substr(0, cut);
  pending_ = std::string(bytes.substr(cut));
  // Terminal output is nearly always valid already: one check, one copy.
  if (g_utf8_validate_len(complete.data(), complete.size(), nullptr)) return std::string(complete);
  return utf8_lossy(complete);
}

std::string Utf8Stream::finish() {
  std::string text = utf8_lossy(pending_);
  pending_.clear();
  return text;
}

}  // namespace kestrum
