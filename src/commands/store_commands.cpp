// The records: the tree at start and each write the interface makes. Every
// entry runs in call order, so writes reach the database in the order they
// were made and the tree read after a write holds it.

#include "commands/areas.hpp"

namespace kestrum::commands {

namespace {

// A refusal names the argument at fault; a database failure says so.
Answer refused(const std::string& command, const StoreRefusal& refusal) {
  // An empty key marks a database failure; otherwise the refusal is about one argument and is
  // reported as invalid args naming it.
  if (refusal.key.empty()) return err("command `" + command + "` could not write the records: " + refusal.detail);
  return err(invalid_args(command, refusal.key, refusal.detail));
}

template <typename T>
Answer store_answer(const std::string& command, const StoreResult<T>& result) {
  // Every write and read result goes through here, so refusals take one of the two forms in
  // refused.
  if (!result) return refused(command, result.error());
  // The compile-time branch keeps *result out of void results. Those answer null, and others
  // answer their value.
  if constexpr (std::is_void_v<T>)
    return ok(nullptr);
  else
    return ok(*result);
}

// Every entry needs the open store; without one it says why.
std::expected<std::shared_ptr<Store>, std::string> open_store(const HostContext& context) {
  // An empty store_error falls back to a fixed message, so a missing store never answers with an
  // empty reason.
  if (!context.store) return std::unexpected(context.store_error.empty() ? "the records are not open" : context.store_error);
  return context.store;
}

}  // namespace

Entries store_commands() {
  return {
      {"store_tree",
       {.sync = false,
        .prepare = [](const Args&, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          // As JSON text: the page parses it once, and the bridge passes text on as it is.
          return [store = *store] {
            // A read failure keeps only the refusal's detail, behind a fixed prefix.
            auto tree = store->tree_text();
            return tree ? ok(std::move(*tree)) : err("the records could not be read: " + tree.error().detail);
          };
        },
        .in_order = true}},
      {"store_check",
       {.sync = false,
        .prepare = [](const Args&, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          // The records_damaged callback is copied from the context. It is called only when
          // present and the check fails, and the error is still returned.
          return [store = *store, damaged = context.records_damaged] {
            auto checked = store->check();
            if (checked) return ok(nullptr);
            if (damaged) damaged(checked.error());
            return err(checked.error());
          };
        },
        .in_order = true}},
      {"store_append_workspace",
       {.sync = false,
        .prepare = [](const Args& args, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          auto workspace = args.object("workspace");
          if (!workspace) return std::unexpected(workspace.error());
          auto origin = args.optional_string("origin");
          if (!origin) return std::unexpected(origin.error());
          // The command name is captured so a refusal can name both the command and the argument
          // at fault. Origin may be absent.
          return [command = args.command(), store = *store, workspace = *workspace, origin = *origin] {
            return store_answer(command, store->append_workspace(workspace, origin));
          };
        },
        .in_order = true}},
      {"store_create_task",
       {.sync = false,
        .prepare = [](const Args& args, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          auto workspace = args.string("workspaceId");
          if (!workspace) return std::unexpected(workspace.error());
          auto task = args.object("task");
          if (!task) return std::unexpected(task.error());
          auto agent = args.object("agent");
          if (!agent) return std::unexpected(agent.error());
          auto origin = args.optional_string("origin");
          if (!origin) return std::unexpected(origin.error());
          // The workspace id, task and agent all go to one create_task call.
          return [command = args.command(), store = *store, workspace = *workspace, task = *task, agent = *agent, origin = *origin] {
            return store_answer(command, store->create_task(workspace, task, agent, origin));
          };
        },
        .in_order = true}},
      {"store_append_agent",
       {.sync = false,
        .prepare = [](const Args& args, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          auto task = args.string("taskId");
          if (!task) return std::unexpected(task.error());
          auto agent = args.object("agent");
          if (!agent) return std::unexpected(agent.error());
          auto origin = args.optional_string("origin");
          if (!origin) return std::unexpected(origin.error());
          return [command = args.command(), store = *store, task = *task, agent = *agent, origin = *origin] {
            // The agent is attached to the task named by taskId.
            return store_answer(command, store->append_agent(task, agent, origin));
          };
        },
        .in_order = true}},
      {"store_set",
       {.sync = false,
        .prepare = [](const Args& args, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          auto kind_name = args.string("kind");
          if (!kind_name) return std::unexpected(kind_name.error());
          auto kind = record_kind_named(*kind_name);
          // An unknown kind name is refused while preparing, naming the "kind" argument, before
          // the store is touched.
          if (!kind) return std::unexpected(invalid_args(args.command(), "kind", "expected workspace, task or agent"));
          auto id = args.string("id");
          if (!id) return std::unexpected(id.error());
          auto fields = args.object("fields");
          if (!fields) return std::unexpected(fields.error());
          auto origin = args.optional_string("origin");
          if (!origin) return std::unexpected(origin.error());
          return [command = args.command(), store = *store, kind = *kind, id = *id, fields = *fields, origin = *origin] {
            // The fields are applied to the record that the resolved kind and id name.
            return store_answer(command, store->set_fields(kind, id, fields, origin));
          };
        },
        .in_order = true}},
      {"store_import",
       {.sync = false,
        .prepare = [](const Args& args, const HostContext& context) -> Prepared {
          auto store = open_store(context);
          if (!store) return std::unexpected(store.error());
          auto tree = args.object("tree");
          if (!tree) return std::unexpected(tree.error());
          // The whole tree is handed to import_tree in one call, and it has no origin argument.
          return [command = args.command(), store = *store, tree = *tree] { return store_answer(command, store->import_tree(tree)); };
        },
        .in_order = true}},
  };
}

}  // namespace kestrum::commands
