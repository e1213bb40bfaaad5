/*
 * Exposes the updater to the interface as four facility commands in a FacilityTable. Each handler
 * runs its Updater call on the WorkerPool and answers through its Reply when that call finishes,
 * so the handler itself returns at once. A check answers with the found update as JSON, whose
 * "rid" the other three commands take back as their handle. Those three validate the handle before
 * any work is queued and answer at once when it is bad. running_updater_options gathers the
 * UpdaterOptions for the running program.
 */
#include "platform/updater/updater_commands.hpp"

#include <glib.h>

#include <limits>

#include "platform/gtk/os_info.hpp"

namespace kestrum {

namespace {

// "rid" is the handle later commands take; "date" and "body" appear only when the update carries
// them.
Json update_json(const FoundUpdate& update) {
  Json json = {{"rid", update.id},
               {"version", update.version},
               {"currentVersion", update.current_version},
               {"form", update.form == UpdateForm::package ? "package" : "program"}};
  if (update.date) json["date"] = *update.date;
  if (update.body) json["body"] = *update.body;
  return json;
}

// A downloaded Debian package is for the user to install: where it is, and how.
Answer answer_of(const std::expected<std::filesystem::path, std::string>& downloaded, UpdateForm form) {
  // A failed download answers its error; a program-form update needs nothing more from the user,
  // so it answers plain success.
  if (!downloaded) return answer_error(downloaded.error());
  if (form == UpdateForm::program) return answer_ok();
  // A package answers with where it was saved and the install_command for that file.
  return answer_ok(Json{{"path", downloaded->string()}, {"command", install_command(*downloaded)}});
}

// Turns a result with no value into success, or into its error text.
Answer answer_of(const std::expected<void, std::string>& result) {
  return result ? answer_ok() : answer_error(result.error());
}

// Commands that act on a found update by its handle.
template <typename Step>
void add_handle_command(FacilityTable& table, Updater& updater, WorkerPool& workers, const std::string& name,
                        Step step) {
  // The handler captures the updater and pool by reference, so both must outlive the table entry;
  // name and step are copied into it.
  table[name] = [&updater, &workers, name, step](const Json& json, Reply reply) {
    // rid is read as an integer bounded from 1 to the int64 maximum; when that fails the error is
    // answered and nothing is queued.
    auto rid = FacilityArgs(name, json).integer("rid", 1, std::numeric_limits<std::int64_t>::max());
    if (!rid) return reply(answer_error(rid.error()));
    // reply and step are moved or copied into the queued job, which answers only once the step has
    // run on a worker.
    workers.submit([&updater, step, id = *rid, reply = std::move(reply)] { reply(step(updater, id)); });
  };
}

}  // namespace

std::expected<UpdaterOptions, std::string> running_updater_options(const std::string& version,
                                                                    const std::string& package_name) {
  // The executable path is needed both as an option and to choose the update form, so without it
  // there are no options.
  auto executable = own_executable();
  if (!executable) return std::unexpected("cannot find the running program: " + executable.error());
  return UpdaterOptions{
      .current_version = version,
      .target = "linux",
      .arch = os_info()["arch"].get<std::string>(),
      .cache_dir = std::filesystem::path(g_get_user_cache_dir()) / package_name / "updates",
      .executable = *executable,
      .form = update_form_for(*executable),
  };
}

void add_updater_commands(FacilityTable& table, Updater& updater, WorkerPool& workers) {
  // found is an error, no update (answered as JSON null) or the update.
  table["updater.check"] = [&updater, &workers](const Json&, Reply reply) {
    workers.submit([&updater, reply = std::move(reply)] {
      auto found = updater.check();
      if (!found) return reply(answer_error(found.error()));
      reply(answer_ok(*found ? update_json(**found) : Json(nullptr)));
    });
  };
  add_handle_command(table, updater, workers, "updater.download",
                     [](Updater& u, std::int64_t id) { return answer_of(u.download(id), u.form()); });
  add_handle_command(table, updater, workers, "updater.install",
                     [](Updater& u, std::int64_t id) { return answer_of(u.install(id)); });
  add_handle_command(table, updater, workers, "updater.download_and_install", [](Updater& u, std::int64_t id) {
    // Install runs only after the download succeeds; the answer is then the install's, without the
    // downloaded path.
    if (auto downloaded = u.download(id); !downloaded) return answer_error(downloaded.error());
    return answer_of(u.install(id));
  });
}

}  // namespace kestrum
