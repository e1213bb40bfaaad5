/*
 * Keeps the app's records (workspaces holding tasks holding agents) in one SQLite file, with an
 * exclusive flock on it so only one process uses it at a time. Store::open creates or checks the
 * file and brings its schema up through the migrations, counting the applied ones in user_version.
 * Every write first checks its JSON fields against the kind's Field table, then runs under mutex_
 * in one IMMEDIATE transaction and, once committed, reports the change to the listener. Reads
 * build the whole tree as JSON text straight from the rows, agents first so each task can embed
 * its agents and each workspace its tasks.
 */
#include "store/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrum {

namespace {

// Allowed values of the choice fields; the migrations' CHECK constraints list the same ones.
constexpr std::array<std::string_view, 3> agent_types{"terminal", "claude-code-cli", "codex-cli"};
constexpr std::array<std::string_view, 3> task_types{"local", "worktree", "container"};
constexpr std::array<std::string_view, 2> update_modes{"merge", "rebase"};
constexpr std::array<std::string_view, 2> merge_modes{"merge", "squash"};
constexpr std::array<std::string_view, 3> script_states{"running", "done", "failed"};

// A kind's fields in column order: insert writes and read_kind reads exactly these, so each needs
// a column of the same name in the kind's table. The third member marks a field required.
constexpr std::array<Field, 11> workspace_fields{{
    {"name", FieldType::text, true},
    {"initials", FieldType::text, true},
    {"path", FieldType::text, true},
    {"machineId", FieldType::text},
    // The ssh host of a remote workspace, as the user named it; `path` is then a folder there.
    {"host", FieldType::text},
    // The workspace's own scripts for its worktree tasks, unless its repository carries .kestrum/config.json.
    {"setupScript", FieldType::text},
    {"runScript", FieldType::text},
    {"teardownScript", FieldType::text},
    // Patterns of ignored files copied into each new worktree, one a line.
    {"copyPatterns", FieldType::text},
    // How a task's branch takes its base's new commits, and how it lands on its base.
    {"updateMode", FieldType::text, false, update_modes},
    {"mergeMode", FieldType::text, false, merge_modes},
}};

// Only type is required for a task, and it must be one of task_types; the worktree and setup
// fields may all be left out.
constexpr std::array<Field, 13> task_fields{{
    {"name", FieldType::text},
    {"type", FieldType::text, true, task_types},
    {"archivedAt", FieldType::integer},
    {"worktreePath", FieldType::text},
    {"worktreeBranch", FieldType::text},
    {"worktreeBase", FieldType::text},
    {"worktreeBaseBranch", FieldType::text},
    {"worktreeRemovedAt", FieldType::integer},
    // The first of the ten ports the task's scripts are given.
    {"port", FieldType::integer},
    // The setup script's last known state, with its exit status once it failed.
    {"setupState", FieldType::text, false, script_states},
    {"setupExitCode", FieldType::integer},
    // The pull request made for the task's branch.
    {"pullRequest", FieldType::integer},
    // What the task's agents may cost, in US cents, before the user is told.
    {"budgetCents", FieldType::integer},
}};

// archivedAt here, as for tasks, holds milliseconds since the epoch when set through archive.
constexpr std::array<Field, 5> agent_fields{{
    {"name", FieldType::text},
    {"type", FieldType::text, true, agent_types},
    {"archivedAt", FieldType::integer},
    // The agent program's id of the conversation last seen begun, to resume it by.
    {"conversationId", FieldType::text},
    // Given at creation for the agent's first start, then cleared.
    {"firstPrompt", FieldType::text},
}};

// Applied in order, each once: Store::open runs those past the file's user_version and sets
// user_version to the count applied. An entry already run on a file is not run again, so later
// changes to that entry never reach the file.
constexpr std::array<Migration, 3> all_migrations{{
    {R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT;
INSERT INTO meta (key, value) VALUES ('installationId', lower(hex(randomblob(16))));
CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  position INTEGER NOT NULL UNIQUE,
  name TEXT NOT NULL,
  initials TEXT NOT NULL,
  path TEXT NOT NULL,
  machineId TEXT,
  host TEXT
) STRICT;
CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  workspaceId TEXT NOT NULL REFERENCES workspaces (id),
  position INTEGER NOT NULL,
  name TEXT,
  type TEXT NOT NULL CHECK (type IN ('local', 'worktree', 'container')),
  archivedAt INTEGER,
  worktreePath TEXT,
  worktreeBranch TEXT,
  worktreeBase TEXT,
  worktreeBaseBranch TEXT,
  worktreeRemovedAt INTEGER,
  UNIQUE (workspaceId, position)
) STRICT;
CREATE TABLE agents (
  id TEXT PRIMARY KEY,
  taskId TEXT NOT NULL REFERENCES tasks (id),
  position INTEGER NOT NULL,
  name TEXT,
  type TEXT NOT NULL CHECK (type IN ('terminal', 'claude-code-cli', 'codex-cli')),
  archivedAt INTEGER,
  conversationId TEXT,
  firstPrompt TEXT,
  UNIQUE (taskId, position)
) STRICT;
)sql"},
    // Workspace scripts and landing choices; a worktree task's ports, setup state and pull request.
    {R"sql(
ALTER TABLE workspaces ADD COLUMN setupScript TEXT;
ALTER TABLE workspaces ADD COLUMN runScript TEXT;
ALTER TABLE workspaces ADD COLUMN teardownScript TEXT;
ALTER TABLE workspaces ADD COLUMN copyPatterns TEXT;
ALTER TABLE workspaces ADD COLUMN updateMode TEXT CHECK (updateMode IN ('merge', 'rebase'));
ALTER TABLE workspaces ADD COLUMN mergeMode TEXT CHECK (mergeMode IN ('merge', 'squash'));
ALTER TABLE tasks ADD COLUMN port INTEGER;
ALTER TABLE tasks ADD COLUMN setupState TEXT CHECK (setupState IN ('running', 'done', 'failed'));
ALTER TABLE tasks ADD COLUMN setupExitCode INTEGER;
ALTER TABLE tasks ADD COLUMN pullRequest INTEGER;
)sql"},
    // What a task's agents may cost, in US cents, before the user is told.
    {"ALTER TABLE tasks ADD COLUMN budgetCents INTEGER CHECK (budgetCents >= 0);"},
}};

// Where a kind lives: its name in messages and ids, its table, and the column linking it to its
// parent.
struct KindInfo {
  const char* name;
  const char* table;
  const char* parent_column;  // null for workspaces
};

const KindInfo& info(RecordKind kind) {
  static const KindInfo workspace{"workspace", "workspaces", nullptr};
  static const KindInfo task{"task", "tasks", "workspaceId"};
  static const KindInfo agent{"agent", "agents", "taskId"};
  switch (kind) {
    case RecordKind::workspace: return workspace;
    case RecordKind::task: return task;
    case RecordKind::agent: return agent;
  }
  // Reached only for a value outside the three kinds.
  return workspace;
}

// Double-quotes a name for SQL; every name passed here comes from fields_of or was matched against
// it by check_fields.
std::string column_name(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }

// key is the dotted path of the offending value, e.g. "task.type"; detail says what was wrong with
// it.
StoreRefusal refusal(std::string key, std::string detail) { return {std::move(key), std::move(detail)}; }

// A failure of the database itself points at no input, so its key is empty.
StoreRefusal database_failure(sqlite3* db) { return {"", sqlite3_errmsg(db)}; }

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // A failed prepare leaves statement_ null, which operator bool reports.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
      statement_ = nullptr;
  }
  // sqlite3_finalize is a no-op on null, so a statement that failed to prepare is destroyed
  // without trouble.
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return statement_ != nullptr; }

  // Strings and integers bind as themselves; null and every other JSON type bind as SQL NULL.
  // SQLITE_TRANSIENT makes SQLite copy the text, so the temporary Json in the string overload may
  // go at once.
  void bind(int index, const Json& value) {
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (value.is_number_integer()) {
      sqlite3_bind_int64(statement_, index, value.get<std::int64_t>());
    } else {
      sqlite3_bind_null(statement_, index);
    }
  }
  void bind(int index, const std::string& text) { bind(index, Json(text)); }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(statement_); }
  // True only when the statement finished; a returned row counts as failure here.
  bool run() { return step() == SQLITE_DONE; }

  std::string text(int column) const { return std::string(view(column)); }
  // Valid until the next step.
  std::string_view view(int column) const {
    auto data = sqlite3_column_text(statement_, column);
    // A NULL column reads as empty text.
    return data ? std::string_view(reinterpret_cast<const char*>(data), sqlite3_column_bytes(statement_, column)) : "";
  }
  int type(int column) const { return sqlite3_column_type(statement_, column); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  // Integers and text map to JSON; REAL, BLOB and NULL all read as null.
  Json value(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER: return sqlite3_column_int64(statement_, column);
      case SQLITE_TEXT: return text(column);
      default: return nullptr;
    }
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Runs SQL text that may hold several statements, wanting no result rows.
bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Runs `body` in one transaction, committed only when it succeeds.
template <typename T>
StoreResult<T> in_transaction(sqlite3* db, const char* begin, const std::function<StoreResult<T>()>& body) {
  // begin is "BEGIN" for reads and "BEGIN IMMEDIATE" for writes, which takes the write lock at
  // once rather than at the first write.
  if (!exec(db, begin)) return std::unexpected(database_failure(db));
  auto result = body();
  // A failed COMMIT turns a successful body into the database's error.
  if (result && !exec(db, "COMMIT")) result = std::unexpected(database_failure(db));
  // Rolls back only while a transaction is still open: a successful COMMIT has ended it, and
  // SQLite ends it itself on some errors.
  if (!result && !sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
  return result;
}

// The fields of one record as given: an object of the kind's fields with
// values of their types. For a new record every required field is there.
StoreResult<void> check_fields(RecordKind kind, const std::string& key, const Json& fields, bool creating) {
  if (!fields.is_object()) return std::unexpected(refusal(key, "expected an object"));
  for (const auto& [name, value] : fields.items()) {
    // On creation a caller may choose the id, but only in the shape new_record_id makes, e.g. "t_"
    // and 22 letters and digits for a task. When not creating, "id" is no field and is refused
    // below.
    if (creating && name == "id") {
      if (!value.is_string() || !is_new_record_id(kind, value.get_ref<const std::string&>()))
        return std::unexpected(refusal(key + ".id", "expected an id as new records get"));
      continue;
    }
    const Field* field = nullptr;
    // A linear search is enough: no kind has more than 13 fields.
    for (const auto& candidate : fields_of(kind))
      if (candidate.name == name) field = &candidate;
    std::string at = key + "." + name;
    if (!field) return std::unexpected(refusal(at, std::string("no such field of a ") + info(kind).name));
    // Null clears an optional field; for a required one it is refused, on creation too.
    if (value.is_null()) {
      if (field->required) return std::unexpected(refusal(at, "required, cannot be cleared"));
      continue;
    }
    if (field->type == FieldType::integer && !value.is_number_integer())
      return std::unexpected(refusal(at, "expected an integer"));
    if (field->type == FieldType::text) {
      if (!value.is_string()) return std::unexpected(refusal(at, "expected a string"));
      if (!field->choices.empty()) {
        bool known = false;
        // Choices apply only to text fields; e.g. an agent of type "shell" is not in agent_types
        // and is refused.
        for (auto choice : field->choices) known = known || choice == value.get_ref<const std::string&>();
        if (!known) return std::unexpected(refusal(at, "not one of the known values"));
      }
    }
  }
  // Missing required keys are checked only on creation; an update may give just the fields it
  // changes.
  if (creating)
    for (const auto& field : fields_of(kind))
      if (field.required && !fields.contains(std::string(field.name)))
        return std::unexpected(refusal(key + "." + std::string(field.name), "missing required key"));
  return {};
}

// The record as the interface reads it: its id and the fields it has.
Json record_from(RecordKind kind, const std::string& id, const Json& fields) {
  // Nulls and keys that are not fields are left out, matching read_kind, which writes only
  // non-NULL columns.
  Json record{{"id", id}};
  for (const auto& field : fields_of(kind)) {
    auto it = fields.find(std::string(field.name));
    if (it != fields.end() && !it->is_null()) record[std::string(field.name)] = *it;
  }
  return record;
}

// The id the caller chose for its new record, or a new one.
std::string id_for(RecordKind kind, const Json& record) {
  auto given = record.find("id");
  // A given id was already checked by check_fields, so it is a string.
  return given != record.end() ? given->get<std::string>() : new_record_id(kind);
}

StoreRefusal id_taken(const std::string& key) { return refusal(key, "a record has this id already"); }

// A statement that failed to prepare counts as no record.
bool exists(sqlite3* db, RecordKind kind, const std::string& id) {
  Statement query(db, std::string("SELECT 1 FROM ") + info(kind).table + " WHERE id = ?");
  query.bind(1, id);
  return query && query.step() == SQLITE_ROW;
}

// Inserts one record at the end of its parent's list (or at the given position).
StoreResult<void> insert(sqlite3* db, RecordKind kind, const std::string& id, const std::string& parent,
                         const Json& record, std::optional<std::int64_t> position = {}) {
  const KindInfo& kind_info = info(kind);
  std::string columns = "id, position";
  std::string values = "?, ";
  // A given position is bound as is; otherwise a subquery takes one past the largest position
  // among the parent's records, 0 for an empty list. E.g. a task under a workspace with tasks at 0
  // and 1 gets 2.
  if (position) {
    values += "?";
  } else {
    values += std::string("(SELECT COALESCE(MAX(position), -1) + 1 FROM ") + kind_info.table;
    if (kind_info.parent_column) values += std::string(" WHERE ") + kind_info.parent_column + " = ?";
    values += ")";
  }
  // For a task with no given position the parent id fills two placeholders, 2 for the subquery and
  // 3 for the parent column.
  if (kind_info.parent_column) {
    columns += std::string(", ") + kind_info.parent_column;
    values += ", ?";
  }
  for (const auto& field : fields_of(kind)) {
    columns += ", " + column_name(field.name);
    values += ", ?";
  }
  Statement insert(db, std::string("INSERT INTO ") + kind_info.table + " (" + columns + ") VALUES (" + values + ")");
  if (!insert) return std::unexpected(database_failure(db));
  int index = 1;
  insert.bind(index++, id);
  // Binds follow the placeholder order: id, then the position or the subquery's parent, then the
  // parent column, then each field.
  if (position)
    insert.bind(index++, Json(*position));
  else if (kind_info.parent_column)
    insert.bind(index++, parent);
  if (kind_info.parent_column) insert.bind(index++, parent);
  // Fields absent from record bind as NULL, so every field column is written.
  for (const auto& field : fields_of(kind)) insert.bind(index++, record.value(std::string(field.name), Json(nullptr)));
  if (!insert.run()) return std::unexpected(database_failure(db));
  return {};
}

// A JSON string of the text a column holds. Every value came in as JSON, so
// the text is UTF-8; only quotes, backslashes and control characters need escaping.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (code < 0x20) {
      out += "\\u00";
      out += hex[code >> 4];
      out += hex[code & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Every record of one kind in list order, as the comma-joined JSON text of
// each parent's list. A record ends with its own list, `list_key`, taken
// from `lists` by its id. Written straight from the rows: for tens of
// thousands of records a document built and then printed costs several times more.
StoreResult<std::unordered_map<std::string, std::string>> read_kind(
    sqlite3* db, RecordKind kind, const char* list_key = nullptr,
    std::unordered_map<std::string, std::string>* lists = nullptr) {
  const KindInfo& kind_info = info(kind);
  // Workspaces have no parent column, so the constant '' groups them all under the key "", the one
  // read_tree_text reads.
  std::string parent = kind_info.parent_column ? kind_info.parent_column : "''";
  std::string sql = "SELECT id, " + parent;
  for (const auto& field : fields_of(kind)) sql += ", " + column_name(field.name);
  // Ordering by parent then position keeps each parent's rows together and in list order, which
  // the grouping below depends on.
  sql += std::string(" FROM ") + kind_info.table + " ORDER BY " + parent + ", position";
  Statement query(db, sql);
  if (!query) return std::unexpected(database_failure(db));
  std::unordered_map<std::string, std::string> texts;
  std::string* list = nullptr;
  std::string list_parent;
  int status;
  while ((status = query.step()) == SQLITE_ROW) {
    // Rows come grouped by parent.
    std::string_view row_parent = query.view(1);
    // A new parent starts its entry in texts. list_parent copies the id because the view is
    // invalid after the next step; pointers into an unordered_map stay valid as it grows.
    if (!list || row_parent != list_parent) {
      list_parent = row_parent;
      list = &texts[list_parent];
    }
    if (!list->empty()) *list += ',';
    std::string_view id = query.view(0);
    *list += "{\"id\":";
    append_quoted(*list, id);
    int column = 2;
    for (const auto& field : fields_of(kind)) {
      int type = query.type(column);
      // NULL columns are skipped, so an unset field is absent from the record rather than null.
      if (type == SQLITE_INTEGER || type == SQLITE_TEXT) {
        *list += ",\"";
        *list += field.name;
        *list += "\":";
        if (type == SQLITE_INTEGER)
          *list += std::to_string(query.integer(column));
        else
          append_quoted(*list, query.view(column));
      }
      ++column;
    }
    // With list_key, each record embeds the text lists holds under its id, or an empty [] when it
    // has no children.
    if (list_key) {
      *list += ",\"";
      *list += list_key;
      *list += "\":[";
      if (auto found = lists->find(std::string(id)); found != lists->end()) *list += found->second;
      *list += ']';
    }
    *list += '}';
  }
  // Any end other than SQLITE_DONE is a read error, not the end of the rows.
  if (status != SQLITE_DONE) return std::unexpected(database_failure(db));
  return texts;
}

// Milliseconds since the Unix epoch, the unit archivedAt is stored in.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string open_failure(const std::string& path, const std::string& detail) {
  return "The records file " + path + " cannot be used: " + detail;
}

}  // namespace

std::span<const Field> fields_of(RecordKind kind) {
  switch (kind) {
    case RecordKind::workspace: return workspace_fields;
    case RecordKind::task: return task_fields;
    case RecordKind::agent: return agent_fields;
  }
  // Reached only for a value outside the three kinds.
  return {};
}

std::span<const Migration> migrations() { return all_migrations; }

// Matches the singular name, e.g. "task"; table names such as "tasks" give none.
std::optional<RecordKind> record_kind_named(std::string_view name) {
  for (auto kind : {RecordKind::workspace, RecordKind::task, RecordKind::agent})
    if (name == info(kind).name) return kind;
  return std::nullopt;
}

// The ids import_tree accepts: 1 to 128 ASCII letters, digits or underscores.
bool valid_record_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// An id is the kind's initial, an underscore and 22 characters from the 62 letters and digits, 24
// in all; e.g. a workspace's begins "w_".
std::string new_record_id(RecordKind kind) {
  static constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string id = std::string(1, info(kind).name[0]) + "_";
  while (id.size() < 24) {
    std::array<unsigned char, 32> bytes;
    // A short or failed read is retried.
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) continue;
    // 248 is the largest multiple of 62 below 256: every letter equally likely.
    for (unsigned char byte : bytes)
      if (byte < 248 && id.size() < 24) id += alphabet[byte % 62];
  }
  return id;
}

// Accepts exactly the shape new_record_id makes; an underscore past the second character is
// refused.
bool is_new_record_id(RecordKind kind, std::string_view id) {
  if (id.size() != 24 || id[0] != info(kind).name[0] || id[1] != '_') return false;
  for (char c : id.substr(2))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string Store::path_in(const std::string& data_home) { return data_home + "/kestrum/kestrum.db"; }

std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(path).parent_path();
  std::error_code error;
  // Missing folders are made; an existing one is not an error.
  fs::create_directories(folder, error);
  if (error) return std::unexpected(open_failure(path, "its folder cannot be made: " + error.message()));
  ::chmod(folder.c_str(), 0700);

  // A file its owner has locked away stays locked, even for root.
  struct stat status;
  // An existing file lacking its owner's read or write bit is refused; a missing file passes and
  // is created below.
  if (::stat(path.c_str(), &status) == 0 && (status.st_mode & 0600) != 0600)
    return std::unexpected(open_failure(path, "it is not readable and writable by its owner"));

  // This open creates the file with mode 0600 when missing, so SQLite, opened below without its
  // create flag, finds it there. The descriptor is kept for the Store's life to hold the lock.
  int lock_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(open_failure(path, std::strerror(errno)));
  // One process at a time: a second app refuses instead of writing beside the first.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    return std::unexpected(open_failure(path, "another Kestrum is using it"));
  }

  sqlite3* db = nullptr;
  // FULLMUTEX serializes each call on the connection across threads.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 may fail with or without a handle; sqlite3_close accepts null.
    std::string detail = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    ::close(lock_fd);
    return std::unexpected(open_failure(path, detail));
  }
  // From here the Store owns db and lock_fd, so any return through fail closes both in its
  // destructor.
  std::unique_ptr<Store> store(new Store(path, db, lock_fd));
  auto fail = [&](const std::string& detail) { return std::unexpected(open_failure(path, detail)); };

  // Read before anything is written: a newer schema is left as it is.
  std::int64_t version = 0;
  {
    Statement query(db, "PRAGMA user_version");
    if (!query || query.step() != SQLITE_ROW) return fail(sqlite3_errmsg(db));
    version = query.value(0).get<std::int64_t>();
  }
  // E.g. a file at schema 4 while this build knows 3 is refused and left as it is.
  if (version > static_cast<std::int64_t>(migrations().size()))
    return fail("it was written by a newer version of Kestrum (schema " + std::to_string(version) + ", this one knows " +
                std::to_string(migrations().size()) + ")");
  // A file this app never began is some other program's: left alone.
  if (version == 0) {
    // A fresh file has no tables, so any table at version 0 means this app did not begin the file.
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables || tables.step() != SQLITE_ROW) return fail(sqlite3_errmsg(db));
    if (tables.value(0).get<std::int64_t>() > 0) return fail("it holds tables Kestrum did not make");
  }

  // Waits up to 5000 ms for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  if (!exec(db, "PRAGMA foreign_keys = ON") || !exec(db, "PRAGMA journal_mode = WAL") ||
      !exec(db, "PRAGMA synchronous = NORMAL"))
    return fail(sqlite3_errmsg(db));

  // Each migration commits together with its own user_version, so a failure keeps those before it;
  // e.g. from version 1, steps 1 and 2 run, leaving version 3.
  for (auto step = version; step < static_cast<std::int64_t>(migrations().size()); ++step) {
    auto applied = in_transaction<void>(db, "BEGIN IMMEDIATE", [&]() -> StoreResult<void> {
      if (!exec(db, migrations()[step].sql)) return std::unexpected(database_failure(db));
      if (!exec(db, ("PRAGMA user_version = " + std::to_string(step + 1)).c_str()))
        return std::unexpected(database_failure(db));
      return {};
    });
    if (!applied) return fail(applied.error().detail);
  }
  ::fchmod(lock_fd, 0600);
  return store;
}

Store::Store(std::string path, sqlite3* db, int lock_fd) : path_(std::move(path)), db_(db), lock_fd_(lock_fd) {}

// The database is closed before the lock is dropped, so no other process gets the lock while this
// connection is open.
Store::~Store() {
  sqlite3_close(db_);
  ::close(lock_fd_);
}

// The listener is given each change after its write commits.
void Store::set_listener(StoreListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Callers hold mutex_ while this runs, so the listener is called under the store's lock. An empty
// origin is left out of the change.
void Store::report(Json change, const std::string& origin) {
  if (!origin.empty()) change["origin"] = origin;
  if (listener_) listener_(change);
}

// Public reads take mutex_; read_tree and read_tree_text expect it already held.
StoreResult<Json> Store::tree() {
  std::lock_guard lock(mutex_);
  return read_tree();
}

std::expected<void, std::string> Store::check() {
  std::lock_guard lock(mutex_);
  // quick_check answers "ok", or text listing what it found wrong.
  Statement query(db_, "PRAGMA quick_check");
  // Damage can stop the check itself.
  if (!query || query.step() != SQLITE_ROW) return std::unexpected(open_failure(path_, sqlite3_errmsg(db_)));
  std::string finding = query.text(0);
  if (finding == "ok") return {};
  // The first of its findings is enough for the user; it may list a line per page.
  std::istringstream lines(finding);
  // Lines starting "***" are passed over for the first line that names a problem.
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("***")) {
      finding = line;
      break;
    }
  return std::unexpected(open_failure(path_, "it is damaged (" + finding + ")"));
}

StoreResult<std::string> Store::tree_text() {
  std::lock_guard lock(mutex_);
  return read_tree_text();
}

StoreResult<std::string> Store::read_tree_text() {
  // One deferred transaction gives the three reads a single snapshot, so the lists embedded in one
  // another come from the same state.
  return in_transaction<std::string>(db_, "BEGIN", [&]() -> StoreResult<std::string> {
    // Children first: agents keyed by task id, then tasks embedding them keyed by workspace id,
    // then workspaces embedding tasks, all under the key "".
    auto agents = read_kind(db_, RecordKind::agent);
    if (!agents) return std::unexpected(agents.error());
    auto tasks = read_kind(db_, RecordKind::task, "agents", &*agents);
    if (!tasks) return std::unexpected(tasks.error());
    auto workspaces = read_kind(db_, RecordKind::workspace, "tasks", &*tasks);
    if (!workspaces) return std::unexpected(workspaces.error());
    Statement meta(db_, "SELECT key, value FROM meta WHERE key = 'installationId'");
    std::string text = "{\"installationId\":";
    // A missing installationId row reads as empty text.
    append_quoted(text, meta && meta.step() == SQLITE_ROW ? meta.view(1) : "");
    text += ",\"workspaces\":[";
    text += (*workspaces)[""];
    text += "]}";
    return text;
  });
}

StoreResult<Json> Store::read_tree() {
  auto text = read_tree_text();
  if (!text) return std::unexpected(text.error());
  // Parsed without exceptions; text that is not valid JSON comes back discarded.
  Json tree = Json::parse(*text, nullptr, false);
  if (tree.is_discarded()) return std::unexpected(refusal("", "the records hold text that is not UTF-8"));
  return tree;
}

// Fields are checked before locking, since that needs no database.
StoreResult<Json> Store::append_workspace(const Json& workspace, const std::string& origin) {
  if (auto checked = check_fields(RecordKind::workspace, "workspace", workspace, true); !checked)
    return std::unexpected(checked.error());
  std::lock_guard lock(mutex_);
  std::string id = id_for(RecordKind::workspace, workspace);
  // The id is looked up inside the write transaction, so no other write can take it between the
  // check and the insert.
  auto made = in_transaction<Json>(db_, "BEGIN IMMEDIATE", [&]() -> StoreResult<Json> {
    if (exists(db_, RecordKind::workspace, id)) return std::unexpected(id_taken("workspace.id"));
    if (auto inserted = insert(db_, RecordKind::workspace, id, "", workspace); !inserted)
      return std::unexpected(inserted.error());
    Json record = record_from(RecordKind::workspace, id, workspace);
    // A new workspace has no tasks; the answer carries an empty list so it has the tree's shape.
    record["tasks"] = Json::array();
    return record;
  });
  if (made) report({{"op", "append"}, {"kind", "workspace"}, {"parentId", nullptr}, {"record", *made}}, origin);
  return made;
}

// A task is never stored without an agent: the task and its first agent go in together or not at
// all.
StoreResult<Json> Store::create_task(const std::string& workspace_id, const Json& task, const Json& first_agent, const std::string& origin) {
  if (auto checked = check_fields(RecordKind::task, "task", task, true); !checked)
    return std::unexpected(checked.error());
  if (auto checked = check_fields(RecordKind::agent, "agent", first_agent, true); !checked)
    return std::unexpected(checked.error());
  std::lock_guard lock(mutex_);
  std::string task_id = id_for(RecordKind::task, task);
  std::string agent_id = id_for(RecordKind::agent, first_agent);
  auto made = in_transaction<Json>(db_, "BEGIN IMMEDIATE", [&]() -> StoreResult<Json> {
    // All ids are checked before either insert, so a clash or unknown workspace leaves nothing
    // written.
    if (!exists(db_, RecordKind::workspace, workspace_id))
      return std::unexpected(refusal("workspaceId", "no workspace has this id"));
    if (exists(db_, RecordKind::task, task_id)) return std::unexpected(id_taken("task.id"));
    if (exists(db_, RecordKind::agent, agent_id)) return std::unexpected(id_taken("agent.id"));
    if (auto inserted = insert(db_, RecordKind::task, task_id, workspace_id, task); !inserted)
      return std::unexpected(inserted.error());
    if (auto inserted = insert(db_, RecordKind::agent, agent_id, task_id, first_agent); !inserted)
      return std::unexpected(inserted.error());
    Json record = record_from(RecordKind::task, task_id, task);
    record["agents"] = Json::array({record_from(RecordKind::agent, agent_id, first_agent)});
    return record;
  });
  if (made) report({{"op", "append"}, {"kind", "task"}, {"parentId", workspace_id}, {"record", *made}}, origin);
  return made;
}

StoreResult<Json> Store::append_agent(const std::string& task_id, const Json& agent, const std::string& origin) {
  if (auto checked = check_fields(RecordKind::agent, "agent", agent, true); !checked)
    return std::unexpected(checked.error());
  std::lock_guard lock(mutex_);
  std::string id = id_for(RecordKind::agent, agent);
  auto made = in_transaction<Json>(db_, "BEGIN IMMEDIATE", [&]() -> StoreResult<Json> {
    if (!exists(db_, RecordKind::task, task_id)) return std::unexpected(refusal("taskId", "no task has this id"));
    if (exists(db_, RecordKind::agent, id)) return std::unexpected(id_taken("agent.id"));
    if (auto inserted = insert(db_, RecordKind::agent, id, task_id, agent); !inserted)
      return std::unexpected(inserted.error());
    return record_from(RecordKind::agent, id, agent);
  });
  if (made) report({{"op", "append"}, {"kind", "agent"}, {"parentId", task_id}, {"record", *made}}, origin);
  return made;
}

// Changes only the given fields. check_fields runs first, so a non-object is refused before the
// empty check.
StoreResult<void> Store::set_fields(RecordKind kind, const std::string& id, const Json& fields, const std::string& origin) {
  if (auto checked = check_fields(kind, "fields", fields, false); !checked) return std::unexpected(checked.error());
  if (fields.empty()) return std::unexpected(refusal("fields", "expected at least one field"));
  std::lock_guard lock(mutex_);
  auto done = in_transaction<void>(db_, "BEGIN IMMEDIATE", [&]() -> StoreResult<void> {
    if (!exists(db_, kind, id)) return std::unexpected(refusal("id", std::string("no ") + info(kind).name + " has this id"));
    std::string assignments;
    // Assignments and binds walk fields in the same order, so placeholder n is the n-th field and
    // the id comes last.
    for (const auto& [name, _] : fields.items()) assignments += std::string(assignments.empty() ? "" : ", ") + column_name(name) + " = ?";
    // The names were checked against the kind's fields above.
    Statement update(db_, std::string("UPDATE ") + info(kind).table + " SET " + assignments + " WHERE id = ?");
    if (!update) return std::unexpected(database_failure(db_));
    int index = 1;
    for (const auto& [_, value] : fields.items()) update.bind(index++, value);
    update.bind(index, id);
    if (!update.run()) return std::unexpected(database_failure(db_));
    return {};
  });
  // The report carries the fields as given, nulls included, so listeners see cleared fields too.
  if (done) report({{"op", "set"}, {"kind", info(kind).name}, {"id", id}, {"fields", fields}}, origin);
  return done;
}

StoreResult<void> Store::rename_workspace(const std::string& id, const std::string& name, const std::string& initials) {
  // Goes through set_fields, so it is checked, locked and reported like any other update.
  return set_fields(RecordKind::workspace, id, Json{{"name", name}, {"initials", initials}});
}

StoreResult<void> Store::archive(RecordKind kind, const std::string& id) {
  // archivedAt is set to now in milliseconds; restore sets it back to null.
  return set_fields(kind, id, Json{{"archivedAt", now_ms()}});
}

StoreResult<void> Store::restore(RecordKind kind, const std::string& id) {
  return set_fields(kind, id, Json{{"archivedAt", nullptr}});
}

// Fills a store that has no records yet from an exported tree, and only once.
StoreResult<void> Store::import_tree(const Json& tree) {
  // Everything is checked before the first row is written.
  if (!tree.is_object() || !tree.contains("workspaces") || !tree["workspaces"].is_array())
    return std::unexpected(refusal("tree.workspaces", "expected an array"));
  // Ids must be unique across all three kinds; e.g. a task and an agent both with id "x1" are
  // refused.
  std::unordered_set<std::string> ids;
  auto check = [&](RecordKind kind, const std::string& key, const Json& record) -> StoreResult<void> {
    if (!record.is_object()) return std::unexpected(refusal(key, "expected an object"));
    auto id = record.find("id");
    if (id == record.end() || !id->is_string() || !valid_record_id(id->get<std::string>()))
      return std::unexpected(refusal(key + ".id", "expected letters, digits and underscores"));
    if (!ids.insert(id->get<std::string>()).second) return std::unexpected(refusal(key + ".id", "named twice"));
    // The id and children lists are removed so check_fields sees only fields; with id gone,
    // imported ids need only pass valid_record_id, not the new-id shape.
    Json fields = record;
    fields.erase("id");
    fields.erase("tasks");
    fields.erase("agents");
    return check_fields(kind, key, fields, true);
  };
  const Json& workspaces = tree["workspaces"];
  for (std::size_t w = 0; w < workspaces.size(); ++w) {
    std::string key = "tree.workspaces." + std::to_string(w);
    if (auto checked = check(RecordKind::workspace, key, workspaces[w]); !checked) return checked;
    // A record without its children key has none.
    const Json& tasks = workspaces[w].value("tasks", Json::array());
    if (!tasks.is_array()) return std::unexpected(refusal(key + ".tasks", "expected an array"));
    for (std::size_t t = 0; t < tasks.size(); ++t) {
      std::string task_key = key + ".tasks." + std::to_string(t);
      if (auto checked = check(RecordKind::task, task_key, tasks[t]); !checked) return checked;
      const Json& agents = tasks[t].value("agents", Json::array());
      if (!agents.is_array()) return std::unexpected(refusal(task_key + ".agents", "expected an array"));
      for (std::size_t a = 0; a < agents.size(); ++a)
        if (auto checked = check(RecordKind::agent, task_key + ".agents." + std::to_string(a), agents[a]); !checked)
          return checked;
    }
  }
  // installationId is optional; when present it replaces the one the first migration made.
  const Json* installation = tree.contains("installationId") ? &tree["installationId"] : nullptr;
  if (installation && !(installation->is_string() && valid_record_id(installation->get<std::string>())))
    return std::unexpected(refusal("tree.installationId", "expected letters, digits and underscores"));

  std::lock_guard lock(mutex_);
  auto done = in_transaction<void>(db_, "BEGIN IMMEDIATE", [&]() -> StoreResult<void> {
    // Either an importedAt mark or any workspace means the store is not fresh, and the import is
    // refused.
    Statement imported(db_, "SELECT 1 FROM meta WHERE key = 'importedAt' UNION ALL SELECT 1 FROM workspaces");
    if (!imported) return std::unexpected(database_failure(db_));
    if (imported.step() == SQLITE_ROW) return std::unexpected(refusal("tree", "the records were imported or begun before"));
    for (std::size_t w = 0; w < workspaces.size(); ++w) {
      const Json& workspace = workspaces[w];
      std::string workspace_id = workspace["id"];
      // Positions are the array indexes, so each list keeps its order.
      if (auto made = insert(db_, RecordKind::workspace, workspace_id, "", workspace, w); !made) return made;
      const Json& tasks = workspace.value("tasks", Json::array());
      for (std::size_t t = 0; t < tasks.size(); ++t) {
        std::string task_id = tasks[t]["id"];
        if (auto made = insert(db_, RecordKind::task, task_id, workspace_id, tasks[t], t); !made) return made;
        const Json& agents = tasks[t].value("agents", Json::array());
        for (std::size_t a = 0; a < agents.size(); ++a)
          if (auto made = insert(db_, RecordKind::agent, agents[a]["id"], task_id, agents[a], a); !made) return made;
      }
    }
    // The mark is written in the same transaction, so a second import is refused even after a tree
    // with no workspaces.
    Statement mark(db_, "INSERT INTO meta (key, value) VALUES ('importedAt', ?)");
    mark.bind(1, std::to_string(now_ms()));
    if (!mark || !mark.run()) return std::unexpected(database_failure(db_));
    if (installation) {
      Statement keep(db_, "UPDATE meta SET value = ? WHERE key = 'installationId'");
      keep.bind(1, *installation);
      if (!keep || !keep.run()) return std::unexpected(database_failure(db_));
    }
    return {};
  });
  if (!done) return done;
  // The page takes the whole tree again.
  if (auto whole = read_tree(); whole) report({{"op", "reset"}, {"tree", *whole}}, "");
  return done;
}

}  // namespace kestrum
