#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "terminal/conversations.hpp"
#include "terminal/types.hpp"

namespace kestrum {

// What the agent programs write of every model response they get: Claude
// Code one transcript line per response (two for a response with text and a
// tool call), Codex a usage record per response and a running count with its
// context window. Each file is read on from where the last read stopped, so
// a refresh costs what was appended, not the file's size.

// Tokens as they are priced: `input` excludes what was read from or written
// to the cache (Codex counts those inside its input, Claude Code beside it).
struct TokenCounts {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_write = 0;
  std::uint64_t cache_read = 0;

  TokenCounts& operator+=(const TokenCounts& other);
  TokenCounts& operator-=(const TokenCounts& other);
  bool operator==(const TokenCounts&) const = default;
};

// The responses of one local day (YYYY-MM-DD, empty when the line had no
// time) and one model.
struct UsageEntry {
  std::string day;
  std::string model;
  TokenCounts tokens;
  std::uint64_t responses = 0;
  bool operator==(const UsageEntry&) const = default;
};

struct AgentUsage {
  std::vector<UsageEntry> entries;  // by day, then model
  TokenCounts total;
  std::uint64_t responses = 0;
  std::uint64_t turns = 0;  // prompts the program sent on to the model
  std::optional<std::string> model;                 // of the last response
  std::optional<std::uint64_t> context_tokens;      // what the last response's request and answer hold
  std::optional<std::uint64_t> context_window;      // as the program wrote it (Codex)
  std::uint64_t files = 0;             // files read
  std::uint64_t skipped_lines = 0;     // not JSON, fields of the wrong type, too long
  std::uint64_t unreadable_files = 0;  // gone or unreadable this time; what they gave before is kept
};

Json to_json(const AgentUsage& usage);

enum class UsageFormat { Claude, Codex };

// One file, read on incrementally. A line still being written is left for the
// next read; a file replaced or cut shorter is read again from its start.
class UsageFile {
 public:
  UsageFile(std::string path, UsageFormat format, bool counts_turns);

  // Reads what was appended; false when the file cannot be read now.
  bool refresh();

  // For a file read elsewhere (on an ssh host): where the next bytes should
  // start, and those bytes, `from` that offset, of a file of `size` bytes.
  std::uint64_t wanted_from() const;
  void feed(std::uint64_t size, std::uint64_t from, std::string_view bytes);

  void add_to(AgentUsage& usage) const;
  const std::string& path() const { return path_; }

 private:
  struct Response {
    std::string id;
    std::string day;
    std::string model;
    TokenCounts tokens;
  };

  void reset();
  void take(std::string_view data, std::uint64_t position, std::string& pending);
  void finish(const std::string& pending);
  void read_line(std::string_view line);
  void read_claude(const Json& line);
  void read_codex(const Json& line);
  void count(Response response);

  std::string path_;
  UsageFormat format_;
  bool counts_turns_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;
  std::string tail_;
  bool skipping_long_line_ = false;

  std::map<std::pair<std::string, std::string>, UsageEntry> entries_;
  std::vector<Response> recent_;  // the last responses, for a response written on two lines
  std::uint64_t responses_ = 0;
  std::uint64_t turns_ = 0;
  std::uint64_t skipped_ = 0;
  std::optional<std::string> last_model_;
  std::optional<std::uint64_t> context_tokens_;
  std::optional<std::uint64_t> context_window_;
  std::string codex_turn_;
  std::string codex_model_;
};

// A Claude Code conversation file on an ssh host: its path under the
// host's projects folder, its size, and its bytes from `from` on.
struct RemoteFile {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t from = 0;
  std::string bytes;
};

// Reads, in one run on the host, the files of these conversations (and their
// sub-agents') from the given offsets of the files read before.
using RemoteFetch = std::function<std::expected<std::vector<RemoteFile>, SessionError>(
    const std::vector<std::string>& conversation_ids, const std::map<std::string, std::uint64_t>& from)>;

// The files read so far, kept across refreshes; safe to call from any thread.
class UsageBook {
 public:
  explicit UsageBook(ConversationStores stores);

  // The usage of each agent with a conversation, by agent id.
  std::map<std::string, AgentUsage> refresh(const std::vector<ConversationQuery>& queries);

  // The same for the agents of a host, whose files `fetch` reads there. Only
  // Claude Code's: the app names its conversations itself.
  std::expected<std::map<std::string, AgentUsage>, SessionError> refresh_remote(
      const std::string& host, const std::vector<ConversationQuery>& queries, const RemoteFetch& fetch);

 private:
  std::vector<std::pair<std::string, UsageFormat>> files_of(const ConversationQuery& query);
  UsageFile& file(const std::string& path, UsageFormat format, bool counts_turns);

  ConversationStores stores_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<UsageFile>> files_;
  std::map<std::string, std::string> found_;  // conversation id → its file
};

// The book over the user's own stores.
UsageBook& user_usage_book();

}  // namespace kestrum
