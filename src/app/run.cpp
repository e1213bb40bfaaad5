#include "app/run.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/worker_pool.hpp"
#include "commands/dispatcher.hpp"
#include "git/worktrees.hpp"
#include "platform/config.hpp"
#include "platform/control_link.hpp"
#include "platform/gtk/clipboard.hpp"
#include "platform/gtk/dialogs.hpp"
#include "platform/gtk/notifications.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/gtk/os_info.hpp"
#include "platform/gtk/process.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/web_renderer.hpp"
#include "platform/gtk/window.hpp"
#include "platform/pty/pty_commands.hpp"
#include "platform/updater/updater_commands.hpp"
#include "platform/updater/updater_config.hpp"

namespace kestrum {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr int failure_status = 101;

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(failure_status);
}

// The embedded context is assembled on a thread of its own with a generous
// stack, joined before anything else happens.
AppContext build_context_on_large_stack() {
  struct Work {
    std::optional<std::expected<AppContext, std::string>> result;
  } work;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_bytes);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Work*>(data)->result = build_app_context(embedded_assets());
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  if (started != 0) fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!*work.result) {
    std::string message = "failed to build the embedded application context: " + work.result->error();
    fail(message.c_str());
  }
  return std::move(**work.result);
}

// End-to-end tests serve releases of their own, signed with a throwaway key.
// Only automation builds read them; a release build keeps what it was built with.
UpdaterSettings updater_settings(const UpdaterSettings& built_in) {
  UpdaterSettings settings = built_in;
#ifdef KESTRUM_AUTOMATION
  if (const char* endpoint = std::getenv("KESTRUM_E2E_UPDATE_ENDPOINT")) settings.endpoint = endpoint;
  if (const char* key = std::getenv("KESTRUM_E2E_UPDATE_PUBKEY")) settings.pubkey = key;
#endif
  return settings;
}

constexpr const char* store_changed_event = "store-changed";

// Says why the records cannot be used, in a dialog once the loop runs and
// the window is up; callable from any thread.
void tell_records_unusable(Shell& shell, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  struct Notice {
    Shell& shell;
    std::string message;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* notice = static_cast<Notice*>(data);
        show_error(notice->shell.main_window(), "Kestrum cannot open its records", notice->message);
        return G_SOURCE_REMOVE;
      },
      new Notice{shell, message}, [](gpointer data) { delete static_cast<Notice*>(data); });
}

// The records' file, opened before the page loads. When it cannot be used the
// app still starts, says why in a dialog and leaves the file as it is.
std::shared_ptr<Store> open_records(Shell& shell, std::string& error) {
  auto opened = Store::open(Store::path_in(user_data_home()));
  if (!opened) {
    error = opened.error();
    tell_records_unusable(shell, error);
    return nullptr;
  }
  std::shared_ptr<Store> store = std::move(*opened);
  // Each change reaches the page as one event, from the main loop. Changes
  // committed while the loop was busy go in one evaluation: a burst of a
  // thousand writes costs the page's thread a few scripts, not a thousand,
  // and its frames keep coming.
  struct Announcements {
    Shell& shell;
    std::mutex mutex;
    std::vector<Json> pending;
  };
  auto announcements = std::make_shared<Announcements>(shell);
  store->set_listener([announcements](const Json& change) {
    {
      std::lock_guard lock(announcements->mutex);
      announcements->pending.push_back(change);
      if (announcements->pending.size() > 1) return;
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& announced = **static_cast<std::shared_ptr<Announcements>*>(data);
          std::vector<Json> changes;
          {
            std::lock_guard lock(announced.mutex);
            changes.swap(announced.pending);
          }
          announced.shell.events().emit_each(store_changed_event, changes);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Announcements>(announcements),
        [](gpointer data) { delete static_cast<std::shared_ptr<Announcements>*>(data); });
  });
  return store;
}

// kestrum-ctl is built and installed beside the app; the agent programs'
// hooks run it by its full path.
std::optional<std::string> status_reporter() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  auto reporter = self.parent_path() / "kestrum-ctl";
  if (!std::filesystem::is_regular_file(reporter, error)) return std::nullopt;
  return reporter.string();
}

}  // namespace

int run() {
  // First, while this is the only thread: it sets the environment.
  choose_web_renderer();
  Shell shell;

  // The platform facilities, in this order.
  FacilityTable& facilities = shell.facilities();
  add_opener_commands(facilities, shell);
  add_dialog_commands(facilities, shell);
  add_os_commands(facilities);
  add_pty_commands(facilities, shell.pty());
  add_process_commands(facilities, shell);
  add_clipboard_commands(facilities);
  Notifications notifications(shell);
  add_notification_commands(facilities, notifications);
  // The control socket for kestrum-ctl; the app runs on without it.
  ControlLink control(shell.events(), facilities);
  auto listening = control.start();
  if (!listening) std::fprintf(stderr, "kestrum: no control socket: %s\n", listening.error().c_str());

  // Made in the setup hook; declared before the workers, whose queued update
  // work it must outlive.
  std::optional<Updater> updater;

  // Host commands run on the workers; tmux and the login shell block only theirs.
  WorkerPool workers(std::max(4u, std::thread::hardware_concurrency()));
  std::optional<Dispatcher> dispatcher;
  shell.set_invoke_handler([&dispatcher](const std::string& command, const Json& args, Reply reply) {
    return dispatcher && dispatcher->dispatch(command, args, std::move(reply));
  });

  shell.set_setup([&](Shell& running) -> std::expected<void, std::string> {
    auto state = std::make_shared<TerminalState>();
    if (listening) state->status_reporter = status_reporter();
    std::string store_error;
    auto store = open_records(running, store_error);
    dispatcher.emplace(HostContext{state, [&running] { running.exit(0); }, store, store_error,
                                   [&running](const std::string& message) { tell_records_unusable(running, message); }},
                       workers);
    add_session_client_command(running.facilities(), running.pty(), state, workers);

    const AppConfig& app = running.context().config;
    auto loaded = load_updater_config(updater_settings(app.updater));
    if (!loaded) return std::unexpected("failed to set up the updater: " + loaded.error());
    auto options = running_updater_options(app.version, app.package_name);
    if (!options) return std::unexpected("failed to set up the updater: " + options.error());
    updater.emplace(std::move(*loaded), std::move(*options));
    add_updater_commands(running.facilities(), *updater, workers);

    const WindowConfig& config = running.context().config.main_window;
    GtkWindow* main = running.window(config.label);
    if (!main) fail("the window \"main\" does not exist");
    if (!apply_overlay_title_bar(main, config)) fail("Failed to set title bar style");
    return {};
  });

  auto result = shell.run(build_context_on_large_stack());
  // The workers are joined on the way out; a download must not hold that up.
  if (updater) updater->stop();
  if (!result) {
    std::string message = "error while running kestrum application: " + result.error();
    fail(message.c_str());
  }
  return *result;
}

}  // namespace kestrum
