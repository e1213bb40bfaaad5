#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

struct sqlite3;

namespace kestrum {

// The user's records: workspaces, each with its tasks, each with its agents,
// every list in the order its records were appended. Nothing is ever deleted;
// archival is a timestamp. A record's id is made here when it is created and
// never changes: an agent's id is its tmux session's name.

enum class RecordKind { workspace, task, agent };

enum class FieldType { text, integer };

// One stored field of a kind of record, named as the interface names it (the
// column has the same name). A new field is one entry here plus one migration.
struct Field {
  std::string_view name;
  FieldType type;
  bool required = false;
  std::span<const std::string_view> choices = {};  // when not empty, the only values a text may take
};

std::span<const Field> fields_of(RecordKind kind);

// One step of the schema; the database's user_version counts the steps applied.
// Later changes append steps, never edit one.
struct Migration {
  const char* sql;
};
std::span<const Migration> migrations();

// Why a call was refused. `key` names the argument at fault ("task.type",
// "id"), or is empty when the database itself failed; nothing was written.
struct StoreRefusal {
  std::string key;
  std::string detail;
};

template <typename T>
using StoreResult = std::expected<T, StoreRefusal>;

// Each change, reported once its transaction has committed:
//   {"op": "append", "kind": "task", "parentId": "...", "record": {... its agents too}}
//   {"op": "set", "kind": "agent", "id": "...", "fields": {"name": "x", "archivedAt": null}}
//   {"op": "reset", "tree": {...}}  (after an import)
// each with the writer's "origin" when it gave one.
using StoreListener = std::function<void(const Json& change)>;

// The database, one file, opened by one process at a time. Calls may come from
// any thread; they run one at a time, and the listener is called on the
// writing thread, in commit order, before the write returns. It must not call
// back into the store.
class Store {
 public:
  // $XDG_DATA_HOME/kestrum/kestrum.db under the given data home.
  static std::string path_in(const std::string& data_home);

  // Opens (creating the file and its folder when missing) and brings the
  // schema up to date. Refuses, without writing, a file that is not a
  // database, cannot be read, was written by a newer version, or is open in
  // another process; the message names the file.
  static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const { return path_; }
  void set_listener(StoreListener listener);

  // {"installationId": "...", "workspaces": [{..., "tasks": [{..., "agents": [...]}]}]};
  // absent optional fields are left out.
  StoreResult<Json> tree();
  // The same tree as JSON text, for a reader that parses it anyway (the page).
  StoreResult<std::string> tree_text();

  // Reads the whole file for damage (PRAGMA quick_check), which takes a
  // while on a large file: for once the window is up, not for opening. The
  // message names the file, as opening's refusals do.
  std::expected<void, std::string> check();

  // Each answers the record made, with its "id" (a task with its agents). A
  // writer that must know the id before the answer (the page) may give one
  // of the form new_record_id makes as the record's "id". `origin`, when
  // given, goes with the change to the listener, so a writer can tell its
  // own changes from others'.
  StoreResult<Json> append_workspace(const Json& workspace, const std::string& origin = {});
  StoreResult<Json> create_task(const std::string& workspace_id, const Json& task, const Json& first_agent,
                                const std::string& origin = {});
  StoreResult<Json> append_agent(const std::string& task_id, const Json& agent, const std::string& origin = {});

  // Sets fields of one record at once; null clears an optional field.
  StoreResult<void> set_fields(RecordKind kind, const std::string& id, const Json& fields,
                               const std::string& origin = {});
  StoreResult<void> rename_workspace(const std::string& id, const std::string& name, const std::string& initials);
  // archivedAt: now, in milliseconds since the epoch, or cleared.
  StoreResult<void> archive(RecordKind kind, const std::string& id);
  StoreResult<void> restore(RecordKind kind, const std::string& id);

  // Takes an earlier version's tree, ids kept, into an empty database once;
  // refused when records exist or a tree was imported before.
  StoreResult<void> import_tree(const Json& tree);

 private:
  Store(std::string path, sqlite3* db, int lock_fd);
  void report(Json change, const std::string& origin);
  StoreResult<Json> read_tree();
  StoreResult<std::string> read_tree_text();

  std::string path_;
  sqlite3* db_;
  int lock_fd_;
  std::mutex mutex_;
  StoreListener listener_;
};

// A new record id: a letter for its kind, an underscore, then 22 random
// letters and digits (about 131 bits), so no reset store or other
// installation names an agent like a session still running.
std::string new_record_id(RecordKind kind);

// Whether an id has the form new_record_id gives a record of this kind.
bool is_new_record_id(RecordKind kind, std::string_view id);

// Whether an id could name a record: ASCII letters, digits and underscores.
bool valid_record_id(std::string_view id);

std::optional<RecordKind> record_kind_named(std::string_view name);

}  // namespace kestrum
