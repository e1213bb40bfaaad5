/*
 * Tallies the token usage recorded in agents' JSON-lines transcripts, reading each file a little
 * further on every call instead of from its start. UsageFile keeps the offset it has reached and
 * the TAIL bytes before it. refresh reads a local file with pread, and feed accepts a window of a
 * remote file's bytes; both hand the data to take, which splits it into lines. read_line filters
 * and parses those lines and passes them to read_claude or read_codex. Their responses go through
 * count into per-day-and-model entries. UsageBook keeps one UsageFile per path across calls, finds
 * each agent's conversation chain and sub-agent files, and sums them into an AgentUsage under one
 * mutex. Remote files are keyed "ssh:<host>:<path>", which keeps them apart from local ones.
 */
#include "terminal/usage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

namespace kestrum {

namespace {

namespace fs = std::filesystem;

// A transcript line holding a whole file's contents can run to megabytes;
// past this a line is skipped unread, so one bad file cannot fill memory.
constexpr std::size_t LINE_LIMIT = 32 * 1024 * 1024;
// The most refresh asks pread for at once.
constexpr std::size_t CHUNK = 1024 * 1024;
// Claude Code writes a response's lines one after another; a few suffice.
constexpr std::size_t RECENT = 16;
// Bounds how far a derived conversation chain is followed, so a chain that loops or runs on still
// ends.
constexpr int CHAIN_LIMIT = 256;
// The bytes before where reading stopped, kept to tell a file rewritten to the same length.
constexpr std::size_t TAIL = 4096;

// Returns fewer than `length` bytes when the file ends first or a read fails. A file that shrank
// therefore fails the tail comparison in refresh.
std::string read_at(int fd, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

bool contains(std::string_view line, std::string_view token) { return line.find(token) != std::string_view::npos; }

// A count the program wrote: absent is zero, anything but a whole number
// from 0 up makes the line unreadable.
bool read_count(const Json& object, const char* key, std::uint64_t& into) {
  // The comma expressions store the count and return true. For example, 12 yields 12, a missing
  // key or null yields 0, and -3 or 2.5 yields false.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return into = 0, true;
  if (it->is_number_unsigned()) return into = it->get<std::uint64_t>(), true;
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return into = it->get<std::uint64_t>(), true;
  return false;
}

// The pointer refers into `object` and is valid only while it lives. Non-objects give null, so
// chained lookups need no type checks.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string string_member(const Json& object, const char* key) {
  auto value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : "";
}

// "2026-12-17T17:03:13.729Z" as the local calendar day; empty when the
// time is missing or not of that form.
std::string local_day(const std::string& timestamp) {
  std::tm utc{};
  // strptime stops after the seconds, leaving the fraction and "Z" unread, and timegm treats the
  // fields as UTC. A time late in the UTC day can therefore land on the next local day east of
  // UTC.
  const char* end = strptime(timestamp.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
  if (!end) return "";
  std::time_t seconds = timegm(&utc);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "";
  char day[16];
  return std::strftime(day, sizeof day, "%Y-%m-%d", &local) ? day : "";
}

// A prompt sent to the model: text from the user, not a tool's result
// handed back, nor a note the program adds itself.
bool is_prompt(const Json& line) {
  // String content is always a prompt. Array content is a prompt only with at least one "text"
  // block and no "tool_result" block.
  if (member(line, "isMeta") && line["isMeta"] == true) return false;
  if (member(line, "isSidechain") && line["isSidechain"] == true) return false;
  auto message = member(line, "message");
  if (!message || !message->is_object()) return false;
  auto content = member(*message, "content");
  if (!content) return false;
  if (content->is_string()) return true;
  if (!content->is_array()) return false;
  bool text = false;
  for (const auto& block : *content) {
    auto type = string_member(block, "type");
    if (type == "tool_result") return false;
    text = text || type == "text";
  }
  return text;
}

}  // namespace

TokenCounts& TokenCounts::operator+=(const TokenCounts& other) {
  input += other.input;
  output += other.output;
  cache_write += other.cache_write;
  cache_read += other.cache_read;
  return *this;
}

// Used only by count, to take back exactly what an earlier line of the same response added.
TokenCounts& TokenCounts::operator-=(const TokenCounts& other) {
  input -= other.input;
  output -= other.output;
  cache_write -= other.cache_write;
  cache_read -= other.cache_read;
  return *this;
}

namespace {

Json tokens_json(const TokenCounts& tokens) {
  return Json{{"input", tokens.input}, {"output", tokens.output}, {"cacheWrite", tokens.cache_write}, {"cacheRead", tokens.cache_read}};
}

template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// Entries are written in their stored order; a model, context fill or window that was never seen
// becomes null.
Json to_json(const AgentUsage& usage) {
  Json entries = Json::array();
  for (const auto& entry : usage.entries)
    entries.push_back(Json{{"day", entry.day}, {"model", entry.model}, {"tokens", tokens_json(entry.tokens)}, {"responses", entry.responses}});
  return Json{{"total", tokens_json(usage.total)},
              {"responses", usage.responses},
              {"turns", usage.turns},
              {"model", optional_json(usage.model)},
              {"contextTokens", optional_json(usage.context_tokens)},
              {"contextWindow", optional_json(usage.context_window)},
              {"entries", std::move(entries)},
              {"files", usage.files},
              {"skippedLines", usage.skipped_lines},
              {"unreadableFiles", usage.unreadable_files}};
}

UsageFile::UsageFile(std::string path, UsageFormat format, bool counts_turns)
    : path_(std::move(path)), format_(format), counts_turns_(counts_turns) {}

// Rebuilds from scratch, keeping only path, format and counts_turns. This clears offset, tail,
// counts and the stored device and inode, which refresh sets again right after.
void UsageFile::reset() {
  *this = UsageFile(std::move(path_), format_, counts_turns_);
}

// Returns false when the file cannot be opened, is not a regular file, or a read fails. Counts
// from earlier calls stay in place either way.
bool UsageFile::refresh() {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // Another file under the same name, or the same one cut or written anew: what was read of it no longer holds.
  auto size = static_cast<std::uint64_t>(info.st_size);
  // Any one of these conditions discards everything and recounts from byte 0: a different device
  // or inode (as on the first call), a file shorter than the offset, or different bytes before the
  // offset. For example, at offset 10000 the kept tail is bytes 5904 to 9999; a file rewritten to
  // the same length fails that comparison.
  if (info.st_dev != device_ || info.st_ino != inode_ || size < offset_ ||
      (offset_ > 0 && read_at(fd, offset_ - tail_.size(), tail_.size()) != tail_)) {
    reset();
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  // Holds a line split across chunks. It is local, so an unfinished last line is not kept: offset_
  // stays at the line's start and the next call reads it again.
  std::string pending;
  std::vector<char> chunk(CHUNK);
  std::uint64_t position = offset_;
  bool ok = true;
  while (position < size) {
    // Reads only up to the size fstat gave; bytes appended meanwhile wait for the next refresh.
    ssize_t got = ::pread(fd, chunk.data(), std::min<std::uint64_t>(CHUNK, size - position), static_cast<off_t>(position));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    position += static_cast<std::uint64_t>(got);
    take(std::string_view(chunk.data(), static_cast<std::size_t>(got)), position, pending);
  }
  // After a failed read, the trailing partial line is not tried.
  if (ok) finish(pending);
  // The tail is read back from the file at the new offset: at offset 100 it is bytes 0 to 99, and
  // past 4096 it is the last 4096 bytes before it.
  auto kept = std::min<std::uint64_t>(TAIL, offset_);
  tail_ = read_at(fd, offset_ - kept, static_cast<std::size_t>(kept));
  ::close(fd);
  return ok;
}

// A remote fetch starts at the tail, not the offset, so that feed can check those bytes are
// unchanged.
std::uint64_t UsageFile::wanted_from() const { return offset_ - tail_.size(); }

// `size` is the remote file's size, and `from` is the file position of bytes[0].
void UsageFile::feed(std::uint64_t size, std::uint64_t from, std::string_view bytes) {
  // The bytes must begin with what was read last, else the file is not the one read.
  if (size < offset_ || from != wanted_from() || bytes.substr(0, tail_.size()) != tail_) {
    reset();
    // After reset, offset_ is 0, so wanted_from asks for byte 0 on the next fetch. A window that
    // does not start there is useless and is dropped.
    if (from != 0) return;  // asked again from the start next time
  }
  // Skips the part already counted. For example, with offset 10000, a 4096-byte tail and from
  // 5904, fresh begins at bytes[4096]. After a reset with from 0, nothing is skipped.
  std::string_view fresh = bytes.substr(std::min<std::uint64_t>(offset_ - from, bytes.size()));
  std::string pending;
  take(fresh, offset_ + fresh.size(), pending);
  // A window cut short by the host's limit goes on next time.
  if (offset_ + pending.size() == size) finish(pending);
  // The new offset, relative to bytes; the new tail is cut from the received bytes rather than
  // re-read.
  std::uint64_t end = offset_ - from;
  if (end <= bytes.size()) {
    auto kept = std::min<std::uint64_t>(TAIL, end);
    tail_ = std::string(bytes.substr(end - kept, kept));
  }
}

// `position` is the file position just past `data`. offset_ always ends at the start of the first
// unprocessed line, so a later call can resume there.
void UsageFile::take(std::string_view data, std::uint64_t position, std::string& pending) {
  while (!data.empty()) {
    auto newline = data.find('\n');
    if (skipping_long_line_) {
      // A long line's bytes are skipped across chunks and across calls, since skipping_long_line_
      // is a member; offset_ passes the discarded bytes so they are never read again.
      if (newline == std::string_view::npos) {
        offset_ = position;
        return;
      }
      skipping_long_line_ = false;
      data.remove_prefix(newline + 1);
      offset_ = position - data.size();
      continue;
    }
    if (newline == std::string_view::npos) {
      pending.append(data);
      break;
    }
    if (pending.empty()) {
      read_line(data.substr(0, newline));
    } else {
      pending.append(data.substr(0, newline));
      read_line(pending);
      pending.clear();
    }
    data.remove_prefix(newline + 1);
    offset_ = position - data.size();
  }
  // Checked once per call, so pending can grow to LINE_LIMIT plus one chunk before the line is
  // dropped and counted as skipped.
  if (pending.size() > LINE_LIMIT) {
    ++skipped_;
    pending.clear();
    skipping_long_line_ = true;
    offset_ = position;
  }
}

void UsageFile::finish(const std::string& pending) {
  // The last line may be whole without its newline yet: a half-written one never parses.
  if (pending.empty()) return;
  // A line that does not yet parse is left for later, with offset_ at its start. If it parses, the
  // newline written after it later ends an empty line, which read_line ignores.
  auto line = Json::parse(pending, nullptr, false);
  if (line.is_discarded() || !line.is_object()) return;
  read_line(pending);
  offset_ += pending.size();
}

void UsageFile::read_line(std::string_view text) {
  // Only lines that can carry usage or a prompt are parsed: a tool's output
  // can be megabytes, and a quoted key inside a string is escaped.
  bool wanted = format_ == UsageFormat::Claude
                    ? contains(text, "\"usage\":") || (counts_turns_ && contains(text, "\"user\"") && !contains(text, "\"tool_result\""))
                    : contains(text, "\"token_usage_record\"") || contains(text, "\"token_count\"") || contains(text, "\"turn_context\"");
  if (!wanted) return;
  auto line = Json::parse(text, nullptr, false);
  // Only lines that were wanted and then failed to parse are counted as skipped.
  if (line.is_discarded() || !line.is_object()) {
    ++skipped_;
    return;
  }
  if (format_ == UsageFormat::Claude)
    read_claude(line);
  else
    read_codex(line);
}

void UsageFile::read_claude(const Json& line) {
  auto type = string_member(line, "type");
  if (type == "user") {
    if (counts_turns_ && is_prompt(line)) ++turns_;
    return;
  }
  if (type != "assistant") return;
  auto message = member(line, "message");
  auto usage = message ? member(*message, "usage") : nullptr;
  if (!usage) return;
  std::string model = string_member(*message, "model");
  // The program's own stand-in for a reply it never got.
  if (model == "<synthetic>") return;
  Response response;
  if (!usage->is_object() || !read_count(*usage, "input_tokens", response.tokens.input) ||
      !read_count(*usage, "output_tokens", response.tokens.output) ||
      !read_count(*usage, "cache_creation_input_tokens", response.tokens.cache_write) ||
      !read_count(*usage, "cache_read_input_tokens", response.tokens.cache_read)) {
    ++skipped_;
    return;
  }
  response.id = string_member(*message, "id");
  // Without either id, a response is never merged with a repeat of itself.
  if (response.id.empty()) response.id = string_member(line, "requestRef");
  response.day = local_day(string_member(line, "timestamp"));
  response.model = model.empty() ? "unknown" : model;
  const auto& tokens = response.tokens;
  // The context fill shown is the latest response's four counts summed.
  context_tokens_ = tokens.input + tokens.cache_write + tokens.cache_read + tokens.output;
  count(std::move(response));
}

void UsageFile::read_codex(const Json& line) {
  auto type = string_member(line, "type");
  auto payload = member(line, "payload");
  if (!payload || !payload->is_object()) return;
  // A turn_context's model names the usage records after it that carry no model of their own.
  if (type == "turn_context") {
    if (auto model = string_member(*payload, "model"); !model.empty()) codex_model_ = model;
    return;
  }
  if (type == "event_msg" && string_member(*payload, "type") == "token_count") {
    auto info = member(*payload, "info");
    std::uint64_t window = 0;
    if (info && info->is_object() && member(*info, "model_context_window")) {
      // A malformed window counts as a skipped line; a zero window keeps the previous one.
      if (!read_count(*info, "model_context_window", window)) ++skipped_;
      else if (window > 0) context_window_ = window;
    }
    return;
  }
  if (type != "token_usage_record") return;
  auto usage = member(*payload, "usage");
  std::uint64_t input = 0, cached = 0, written = 0, output = 0;
  if (!usage || !usage->is_object() || !read_count(*usage, "input_tokens", input) ||
      !read_count(*usage, "cached_input_tokens", cached) || !read_count(*usage, "cache_write_input_tokens", written) ||
      !read_count(*usage, "output_tokens", output)) {
    ++skipped_;
    return;
  }
  Response response;
  // The input Codex counts holds what the cache gave and took.
  response.tokens.cache_read = std::min(cached, input);
  response.tokens.cache_write = std::min(written, input - response.tokens.cache_read);
  response.tokens.input = input - response.tokens.cache_read - response.tokens.cache_write;
  response.tokens.output = output;
  response.id = string_member(*payload, "response_id");
  response.day = local_day(string_member(line, "timestamp"));
  std::string model = string_member(*payload, "model");
  response.model = !model.empty() ? model : !codex_model_.empty() ? codex_model_ : "unknown";
  auto turn = string_member(*payload, "turn_id");
  // A turn counts when turn_id differs from the previous record's. An empty id counts nothing but
  // does replace the stored id, so A, empty, A counts A twice.
  if (counts_turns_ && !turn.empty() && turn != codex_turn_) ++turns_;
  codex_turn_ = turn;
  // Codex's input already includes cached tokens, so the fill is input plus output.
  context_tokens_ = input + output;
  count(std::move(response));
}

// Only the last RECENT responses that have ids are searched. A repeat of the same id removes the
// earlier contribution from its own (day, model) entry, which may differ from the new one. For
// example, output 10 and then 50 for id X leaves 50 and one response.
void UsageFile::count(Response response) {
  last_model_ = response.model;
  // A response on two lines carries its whole usage on each: the later line stands.
  if (!response.id.empty()) {
    auto earlier = std::find_if(recent_.begin(), recent_.end(), [&](const Response& seen) { return seen.id == response.id; });
    if (earlier != recent_.end()) {
      auto& entry = entries_[{earlier->day, earlier->model}];
      entry.tokens -= earlier->tokens;
      // An entry whose only response was replaced is erased, so no zero-count entries remain.
      if (--entry.responses == 0) entries_.erase({earlier->day, earlier->model});
      --responses_;
      recent_.erase(earlier);
    }
  }
  auto& entry = entries_[{response.day, response.model}];
  entry.day = response.day;
  entry.model = response.model;
  entry.tokens += response.tokens;
  ++entry.responses;
  ++responses_;
  if (!response.id.empty()) {
    recent_.push_back(std::move(response));
    if (recent_.size() > RECENT) recent_.erase(recent_.begin());
  }
}

// Merges by (day, model) with a linear search. Each file with turns and a model overwrites the
// model and fill, so the last such file added decides what is shown.
void UsageFile::add_to(AgentUsage& usage) const {
  for (const auto& [key, entry] : entries_) {
    auto same = std::find_if(usage.entries.begin(), usage.entries.end(),
                             [&](const UsageEntry& have) { return have.day == entry.day && have.model == entry.model; });
    if (same == usage.entries.end()) {
      usage.entries.push_back(entry);
    } else {
      same->tokens += entry.tokens;
      same->responses += entry.responses;
    }
    usage.total += entry.tokens;
  }
  usage.responses += responses_;
  usage.turns += turns_;
  usage.skipped_lines += skipped_;
  ++usage.files;
  // The main conversation's last response sets the model and the fill shown.
  if (counts_turns_ && last_model_) {
    usage.model = last_model_;
    usage.context_tokens = context_tokens_;
    usage.context_window = context_window_;
  }
}

UsageBook::UsageBook(ConversationStores stores) : stores_(std::move(stores)) {}

// The UsageFile for a path is created once; later calls keep the format and counts_turns it was
// created with.
UsageFile& UsageBook::file(const std::string& path, UsageFormat format, bool counts_turns) {
  auto& file = files_[path];
  if (!file) file = std::make_unique<UsageFile>(path, format, counts_turns);
  return *file;
}

std::vector<std::pair<std::string, UsageFormat>> UsageBook::files_of(const ConversationQuery& query) {
  // Caches each id's path. A cached path that is no longer a regular file is looked up again; if
  // that lookup fails, the cached path is still returned.
  auto located = [&](const std::string& id) -> std::optional<std::string> {
    std::error_code error;
    if (auto it = found_.find(id); it != found_.end() && fs::is_regular_file(it->second, error)) return it->second;
    auto path = conversation_file(stores_, query.agent_type, id);
    if (path) found_[id] = *path;
    return path ? path : (found_.contains(id) ? std::optional(found_[id]) : std::nullopt);
  };
  std::vector<std::string> ids;
  if (query.agent_type == "claude-code-cli") {
    // The agent's chain from its start, and on from the one last seen.
    auto walk = [&](std::optional<std::string> after) {
      for (int step = 0; step < CHAIN_LIMIT; ++step) {
        auto next = derive_conversation_id(query.agent_id, after);
        if (!located(next)) return;
        if (std::find(ids.begin(), ids.end(), next) == ids.end()) ids.push_back(next);
        after = next;
      }
    };
    walk(std::nullopt);
    // A known id outside the chain from the start is added, and the chain is followed on from it
    // as well.
    if (query.known && is_uuid(*query.known) && std::find(ids.begin(), ids.end(), *query.known) == ids.end()) {
      ids.push_back(*query.known);
      walk(query.known);
    }
  } else if (query.agent_type == "codex-cli" && query.known && is_uuid(*query.known)) {
    ids.push_back(*query.known);
  }
  const UsageFormat format = query.agent_type == "codex-cli" ? UsageFormat::Codex : UsageFormat::Claude;
  std::vector<std::pair<std::string, UsageFormat>> files;
  for (const auto& id : ids) {
    auto path = located(id);
    if (!path) continue;
    files.emplace_back(*path, format);
    if (format != UsageFormat::Claude) continue;
    // A sub-agent's usage is only in its own file beside the conversation.
    std::error_code error;
    // Removing ".jsonl" gives <folder>/<id>, whose subagents directory holds the sub-agents'
    // files. They are sorted by name so the order stays stable.
    fs::path subagents = fs::path(*path).replace_extension() / "subagents";
    std::vector<std::string> found;
    for (fs::directory_iterator it(subagents, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error))
      if (it->path().extension() == ".jsonl") found.push_back(it->path().string());
    std::sort(found.begin(), found.end());
    for (auto& sub : found) files.emplace_back(std::move(sub), UsageFormat::Claude);
  }
  return files;
}

std::map<std::string, AgentUsage> UsageBook::refresh(const std::vector<ConversationQuery>& queries) {
  std::lock_guard lock(mutex_);
  std::map<std::string, AgentUsage> usages;
  for (const auto& query : queries) {
    // Other agent types get no entry in the result at all.
    if (query.agent_type != "claude-code-cli" && query.agent_type != "codex-cli") continue;
    auto& usage = usages[query.agent_id];
    auto files = files_of(query);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [path, format] = files[i];
      // Sub-agents' files follow their conversation's; they have no turns of their own.
      bool main = format == UsageFormat::Codex || fs::path(path).parent_path().filename() != "subagents";
      auto& file = this->file(path, format, main);
      // An unreadable file still adds what it counted before.
      if (!file.refresh()) ++usage.unreadable_files;
      file.add_to(usage);
    }
    std::sort(usage.entries.begin(), usage.entries.end(),
              [](const UsageEntry& a, const UsageEntry& b) { return std::tie(a.day, a.model) < std::tie(b.day, b.model); });
  }
  return usages;
}

std::expected<std::map<std::string, AgentUsage>, SessionError> UsageBook::refresh_remote(
    const std::string& host, const std::vector<ConversationQuery>& queries, const RemoteFetch& fetch) {
  std::lock_guard lock(mutex_);
  // The chain's first conversations, and the one last seen with those after it.
  constexpr int REMOTE_CHAIN = 8;
  // Chains are derived blindly to REMOTE_CHAIN steps without checking that each file exists; the
  // fetch reports which ones do.
  std::map<std::string, std::string> agent_of;  // conversation id → agent
  std::vector<std::string> ids;
  for (const auto& query : queries) {
    if (query.agent_type != "claude-code-cli") continue;
    auto add_chain = [&](std::optional<std::string> after) {
      for (int step = 0; step < REMOTE_CHAIN; ++step) {
        auto id = derive_conversation_id(query.agent_id, after);
        // emplace drops duplicate ids, and the first agent to claim an id keeps it.
        if (agent_of.emplace(id, query.agent_id).second) ids.push_back(id);
        after = id;
      }
    };
    add_chain(std::nullopt);
    if (query.known && is_uuid(*query.known)) {
      if (agent_of.emplace(*query.known, query.agent_id).second) ids.push_back(*query.known);
      add_chain(query.known);
    }
  }
  const std::string prefix = "ssh:" + host + ":";
  std::map<std::string, std::uint64_t> from;
  for (const auto& [key, file] : files_)
    if (key.starts_with(prefix)) from[key.substr(prefix.size())] = file->wanted_from();
  std::map<std::string, AgentUsage> usages;
  // With no claude-code-cli agents, nothing is fetched and the map is empty.
  if (ids.empty()) return usages;
  auto fetched = fetch(ids, from);
  if (!fetched) return std::unexpected(fetched.error());
  // Each file is the conversation's (<folder>/<id>.jsonl) or a sub-agent's (<folder>/<id>/subagents/<name>.jsonl).
  std::map<std::string, std::vector<const UsageFile*>> files_of_agent;
  for (const auto& remote : *fetched) {
    fs::path path(remote.path);
    bool sub = path.parent_path().filename() == "subagents";
    // The id is the conversation file's stem, or the name of the sub-agent's grandparent
    // directory.
    std::string id = sub ? path.parent_path().parent_path().filename().string() : path.stem().string();
    auto agent = agent_of.find(id);
    // Files for ids that were not asked for, and paths containing "..", are ignored.
    if (agent == agent_of.end() || remote.path.find("..") != std::string::npos) continue;
    auto& file = this->file(prefix + remote.path, UsageFormat::Claude, !sub);
    file.feed(remote.size, remote.from, remote.bytes);
    files_of_agent[agent->second].push_back(&file);
  }
  for (const auto& query : queries) {
    if (query.agent_type != "claude-code-cli") continue;
    auto& usage = usages[query.agent_id];
    auto& files = files_of_agent[query.agent_id];
    // The conversations in chain order, then their sub-agents, as for local files.
    std::stable_sort(files.begin(), files.end(), [](const UsageFile* a, const UsageFile* b) {
      return fs::path(a->path()).parent_path().filename() != "subagents" && fs::path(b->path()).parent_path().filename() == "subagents";
    });
    for (const auto* file : files) file->add_to(usage);
    std::sort(usage.entries.begin(), usage.entries.end(),
              [](const UsageEntry& a, const UsageEntry& b) { return std::tie(a.day, a.model) < std::tie(b.day, b.model); });
  }
  return usages;
}

// One book per process, built on the first call; a function-local static is initialised once, even
// across threads.
UsageBook& user_usage_book() {
  static UsageBook book(user_conversation_stores());
  return book;
}

}  // namespace kestrum
