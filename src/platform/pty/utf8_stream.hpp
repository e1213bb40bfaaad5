#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// Turns a byte stream into valid UTF-8 text chunk by chunk: a character cut
// between two chunks is held back until it is whole, and bytes that are not
// UTF-8 become U+FFFD.
class Utf8Stream {
 public:
  std::string decode(std::string_view bytes);
  // The end of the stream: a character still incomplete becomes U+FFFD.
  std::string finish();

 private:
  std::string pending_;
};

}  // namespace kestrum
