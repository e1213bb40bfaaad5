/*
 * Reads and writes a workspace's scripts and copies git-ignored files into a new worktree.
 * `workspace_scripts_from_json` checks each command key and the copy list,
 * `read_repository_scripts` feeds it the repository's config file and puts the file's path in
 * front of any fault, and `to_json` writes the same shape back. `copy_ignored_files` asks git in
 * the main folder which ignored files match the patterns and copies those the worktree does not
 * have yet.
 */
#include "git/workspace_setup.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "git/run.hpp"

namespace kestrum {

namespace {

namespace fs = std::filesystem;

constexpr const char* CONFIG_FILE = ".kestrum/config.json";

// A key that is absent, null, or blank after trimming counts as no command, and only a present
// non-string value is an error; a kept command is stored untrimmed.
std::expected<std::optional<std::string>, std::string> optional_command(const Json& value, const char* key) {
  auto found = value.find(key);
  if (found == value.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return std::unexpected("`" + std::string(key) + "` must be a string");
  std::string command = found->get<std::string>();
  if (trim(command).empty()) return std::optional<std::string>{};
  return std::optional(command);
}

}  // namespace

std::expected<WorkspaceScripts, std::string> workspace_scripts_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  WorkspaceScripts scripts;
  // Each pair ties a JSON key to the field it fills, so the first bad key stops the read with its
  // message.
  for (auto [key, field] : {std::pair{"setup", &scripts.setup}, {"run", &scripts.run}, {"teardown", &scripts.teardown}}) {
    auto command = optional_command(value, key);
    if (!command) return std::unexpected(command.error());
    *field = *command;
  }
  if (auto copy = value.find("copy"); copy != value.end() && !copy->is_null()) {
    if (!copy->is_array()) return std::unexpected("`copy` must be a list of patterns");
    for (const auto& pattern : *copy) {
      if (!pattern.is_string()) return std::unexpected("`copy` must be a list of patterns");
      // Blank patterns are dropped, not refused, while a single non-string entry fails the whole
      // list.
      if (!trim(pattern.get<std::string>()).empty()) scripts.copy.push_back(pattern.get<std::string>());
    }
  }
  return scripts;
}

Json to_json(const WorkspaceScripts& scripts) {
  auto text = [](const std::optional<std::string>& command) { return command ? Json(*command) : Json(nullptr); };
  return Json{{"setup", text(scripts.setup)}, {"run", text(scripts.run)}, {"teardown", text(scripts.teardown)}, {"copy", scripts.copy}};
}

std::expected<std::optional<WorkspaceScripts>, std::string> read_repository_scripts(const std::string& folder) {
  const fs::path path = fs::path(folder) / CONFIG_FILE;
  std::error_code error;
  // A failing existence check also reads as no file, so the caller gets no scripts rather than an
  // error.
  if (!fs::exists(path, error)) return std::optional<WorkspaceScripts>{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(path.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  auto json = parse_json_strict(text.str());
  if (!json) return std::unexpected(path.string() + ": " + json.error());
  auto scripts = workspace_scripts_from_json(*json);
  if (!scripts) return std::unexpected(path.string() + ": " + scripts.error());
  return std::optional(*scripts);
}

std::expected<std::vector<std::string>, std::string> copy_ignored_files(const std::string& root, const std::string& worktree,
                                                                        const std::vector<std::string>& patterns) {
  if (patterns.empty()) return std::vector<std::string>{};
  // Without --exclude-standard only these patterns pick files, by gitignore's rules.
  std::vector<std::string> args{"ls-files", "-z", "--others", "--ignored"};
  for (const auto& pattern : patterns) args.push_back("--exclude=" + pattern);
  auto listed = git(root, args);
  if (!listed) return std::unexpected(listed.error());
  if (!listed->success()) return std::unexpected(git_message(*listed));
  std::vector<std::string> copied;
  for (auto name : split_nul(listed->out)) {
    std::string file(name);
    // Empty or absolute names, and names with a ".." segment, are skipped; wrapping the name in
    // slashes finds ".." at either end too, e.g. "../x" becomes "/../x/".
    if (file.empty() || file.starts_with('/') || ("/" + file + "/").find("/../") != std::string::npos) continue;
    const fs::path to = fs::path(worktree) / file;
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link already at the target counts
    // as present and is left alone.
    if (fs::exists(fs::symlink_status(to, error))) continue;
    fs::create_directories(to.parent_path(), error);
    if (error) return std::unexpected("cannot create " + to.parent_path().string() + ": " + error.message());
    // copy_symlinks copies a link as a link, not the file it points to.
    fs::copy(fs::path(root) / file, to, fs::copy_options::copy_symlinks, error);
    if (error) return std::unexpected("cannot copy " + file + ": " + error.message());
    copied.push_back(file);
  }
  return copied;
}

}  // namespace kestrum
