/*
 * Runs the update cycle. check fetches the manifest and records a newer release under a numeric
 * handle in found_. download fetches that release's artifact to a fresh file, verifies its
 * minisign signature and version, and records the file. install then either swaps the executable
 * for the unpacked program or opens the Debian package. For one handle the calls must come in that
 * order; each looks the handle up under mutex_ but does its network and disk work unlocked, and
 * stopping_ is shared by every fetch.
 */
#include "platform/updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <vector>

#include "base/process.hpp"
#include "platform/updater/fetch.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/package_manager.hpp"
#include "platform/updater/semver.hpp"

namespace kestrum {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again; "{{target}}-{{arch}}" with linux and x86_64 gives "linux-x86_64".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Against replay: an older package, validly signed, must not pass for a
// newer version, so the signed comment has to name the manifest's version.
bool names_version(std::string_view trusted_comment, std::string_view version) {
  // Words are split on whitespace and must match whole: for version 1.2.0, "version:1.2.0" passes
  // but "version:1.2.0-rc.1" does not.
  std::istringstream words{std::string(trusted_comment)};
  std::string word;
  while (words >> word)
    if (word == "version:" + std::string(version)) return true;
  return false;
}

// A file of its own in `folder`, so concurrent downloads and installs never share one.
std::expected<std::pair<int, std::filesystem::path>, std::string> unique_file(const std::filesystem::path& folder,
                                                                              const std::string& stem) {
  std::string name = (folder / (stem + "-XXXXXX")).string();
  // mkstemp rewrites the six X's in place and creates the file exclusively, so two calls never get
  // the same name.
  int fd = mkstemp(name.data());
  if (fd < 0) return std::unexpected("cannot write to " + folder.string() + ": " + os_error_text(errno));
  return std::pair{fd, std::filesystem::path(name)};
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    // An interrupted write is retried; a zero-byte write counts as a failure so the loop cannot
    // spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Unpacks the gzip package into `out`.
std::expected<void, std::string> gunzip(const std::filesystem::path& package, int out) {
  gzFile in = gzopen(package.c_str(), "rb");
  if (!in) return std::unexpected("cannot read the downloaded package");
  // gzread passes a file that is not gzip through unchanged; a package must be compressed.
  bool compressed = gzdirect(in) == 0;
  std::array<char, 64 * 1024> chunk;
  std::size_t total = 0;
  int read = 0;
  // total counts unpacked bytes, and an empty result fails below, so an empty archive never
  // replaces the program.
  while (compressed && (read = gzread(in, chunk.data(), chunk.size())) > 0) {
    total += static_cast<std::size_t>(read);
    if (!write_all(out, std::string_view(chunk.data(), static_cast<std::size_t>(read)))) {
      gzclose(in);
      return std::unexpected("cannot write the new program: " + os_error_text(errno));
    }
  }
  int errnum = Z_OK;
  // The stream's error code is read before gzclose releases the stream.
  gzerror(in, &errnum);
  gzclose(in);
  if (!compressed || read < 0 || errnum != Z_OK || total == 0)
    return std::unexpected(std::string("the downloaded package is not a gzip-compressed program"));
  return {};
}

// The old program's mode, and on disk before the rename makes it the program.
std::expected<void, std::string> settle(int fd, mode_t mode) {
  // mode comes from install: the old executable's permission bits, or 0755.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
    return std::unexpected("cannot write the new program: " + os_error_text(errno));
  return {};
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

Updater::Updater(UpdaterConfig config, UpdaterOptions options)
    : config_(std::move(config)), options_(std::move(options)) {}

Updater::~Updater() {
  // A Debian package stays for the user, who may install it after the app has quit.
  if (options_.form == UpdateForm::package) return;
  // Only program downloads are removed; entries with no package have nothing on disk.
  for (auto& [id, found] : found_)
    if (found.package) remove_quietly(*found.package);
}

std::string Updater::endpoint_url() const {
  std::string url = replace_all(config_.endpoint, "{{target}}", options_.target);
  url = replace_all(url, "{{arch}}", options_.arch);
  return replace_all(url, "{{current_version}}", options_.current_version);
}

std::expected<std::optional<FoundUpdate>, std::string> Updater::check() {
  // The running version is parsed before any request, so a bad setting fails without touching the
  // network.
  auto running = parse_semantic_version(options_.current_version);
  if (!running) return std::unexpected("the running version is not a semantic version: " + options_.current_version);
  std::string body;
  // stopping_ ends this fetch once stop() is called, and the body is capped at max_manifest_bytes.
  auto fetched = fetch(endpoint_url(),
                       {options_.connect_timeout, options_.check_timeout, options_.max_manifest_bytes}, stopping_,
                       [&body](std::string_view piece) {
                         body.append(piece);
                         return true;
                       });
  if (!fetched) return std::unexpected(fetched.error());
  auto release = read_manifest(body, platform());
  if (!release) return std::unexpected(release.error());
  // The dereference cannot be empty, because read_manifest already rejected a version that does
  // not parse. An equal or older version answers none, not an error.
  if (compare_precedence(*parse_semantic_version(release->version), *running) <= 0)
    return std::optional<FoundUpdate>();
  // A package-managed copy needs the deb artifact that download picks, so a release without one is
  // refused here.
  if (options_.form == UpdateForm::package && !release->deb)
    return std::unexpected("release " + release->version +
                           " has no Debian package, and the package manager installed this copy");

  std::lock_guard lock(mutex_);
  // Handles start at 1 and grow with each update found; checking the same release twice makes two
  // entries.
  std::int64_t id = next_id_++;
  FoundUpdate update{id, release->version, options_.current_version, release->pub_date, release->notes, options_.form};
  found_.emplace(id, Found{std::move(*release), std::nullopt});
  return update;
}

std::expected<std::filesystem::path, std::string> Updater::download(std::int64_t id) {
  Release release;
  {
    std::lock_guard lock(mutex_);
    auto it = found_.find(id);
    if (it == found_.end()) return std::unexpected("no update was found under the handle " + std::to_string(id));
    // The release is copied so that the lock is not held during the transfer.
    release = it->second.release;
  }
  std::error_code error;
  std::filesystem::create_directories(options_.cache_dir, error);
  if (error) return std::unexpected("cannot create " + options_.cache_dir.string() + ": " + error.message());
  // check() refused package-form releases that lack deb, so *release.deb is present here.
  const Artifact& artifact = options_.form == UpdateForm::package ? *release.deb : release.program;
  auto file = unique_file(options_.cache_dir, "kestrum-" + release.version + "-" + platform());
  if (!file) return std::unexpected(file.error());
  auto [fd, path] = *file;

  auto fetched = fetch(artifact.url,
                       {options_.connect_timeout, options_.download_timeout, options_.max_package_bytes}, stopping_,
                       [fd](std::string_view piece) { return write_all(fd, piece); });
  // The descriptor is closed before verification, which reopens the file by path; a close error is
  // reported only when the fetch itself succeeded.
  bool closed = ::close(fd) == 0;
  // Every failure after the file exists deletes it, so an unverified package does not stay in the
  // cache.
  auto failed = [&path](std::string message) -> std::expected<std::filesystem::path, std::string> {
    remove_quietly(path);
    return std::unexpected(std::move(message));
  };
  if (!fetched) return failed(fetched.error());
  if (!closed) return failed("cannot write the package: " + os_error_text(errno));
  auto trusted_comment = verify_minisign(config_, artifact.signature, path);
  if (!trusted_comment) return failed(trusted_comment.error());
  if (!names_version(*trusted_comment, release.version))
    return failed("the package's signed comment does not name version " + release.version + ": " + *trusted_comment);

  // The lock covers keep_deb's rename and cleanup as well as the update of found_, so two
  // downloads cannot clear each other's files midway.
  std::lock_guard lock(mutex_);
  if (options_.form == UpdateForm::package) {
    auto kept = keep_deb(path, release.version);
    if (!kept) return failed(kept.error());
    path = *kept;
  }
  auto& found = found_.at(id);
  // A repeated download for the same handle replaces the earlier file. In package form the kept
  // name is the same for one version, so that file is not removed.
  if (found.package && *found.package != path) remove_quietly(*found.package);
  found.package = path;
  return path;
}

// Under the name apt and the user know it by; the downloads of other
// versions go, so the folder holds one package. Called with the lock held.
std::expected<std::filesystem::path, std::string> Updater::keep_deb(const std::filesystem::path& verified,
                                                                    const std::string& version) {
  // The version is a semantic version (the manifest was checked), so it is
  // safe in a file name.
  auto kept = options_.cache_dir / ("kestrum_" + version + "_" + debian_architecture(options_.arch) + ".deb");
  // The rename stays within cache_dir and happens in a single step; an existing file of that name
  // is replaced.
  if (std::rename(verified.c_str(), kept.c_str()) != 0)
    return std::unexpected("cannot keep the package as " + kept.string() + ": " + os_error_text(errno));
  std::error_code error;
  // Listing errors are ignored, since the package is already in place under its kept name.
  for (const auto& entry : std::filesystem::directory_iterator(options_.cache_dir, error)) {
    std::string name = entry.path().filename().string();
    if (entry.path() != kept && name.starts_with("kestrum_") && name.ends_with(".deb")) remove_quietly(entry.path());
  }
  return kept;
}

std::expected<void, std::string> Updater::install(std::int64_t id) {
  std::filesystem::path package;
  {
    std::lock_guard lock(mutex_);
    auto it = found_.find(id);
    // Install needs a completed, verified download for this handle.
    if (it == found_.end() || !it->second.package)
      return std::unexpected(std::string("Failed to install the update: nothing was downloaded"));
    package = *it->second.package;
  }
  if (options_.form == UpdateForm::package) return hand_to_software_installer(package);
  auto fail = [](const std::string& why) -> std::expected<void, std::string> {
    return std::unexpected("Failed to install the update (the installed program is unchanged): " + why);
  };
  const std::filesystem::path& target = options_.executable;
  struct stat current {};
  // Keeps the old permission bits, including the setuid, setgid and sticky bits; 0755 is used if
  // the executable cannot be stat'ed.
  mode_t mode = ::stat(target.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;

  // The new program is written beside the old one, so the rename below stays
  // on one file system and replaces it in a single step.
  auto file = unique_file(target.parent_path(), "." + target.filename().string() + ".update");
  if (!file) return fail(file.error());
  auto [fd, staged] = *file;
  auto written = gunzip(package, fd);
  if (written) written = settle(fd, mode);
  // A close error only replaces a success, so an earlier error message is kept.
  if (::close(fd) != 0 && written) written = std::unexpected("cannot write the new program: " + os_error_text(errno));
  if (!written) {
    remove_quietly(staged);
    return fail(written.error());
  }
  if (std::rename(staged.c_str(), target.c_str()) != 0) {
    // errno is saved first, because removing the staged file may change it.
    int rename_error = errno;
    remove_quietly(staged);
    return fail("cannot replace " + target.string() + ": " + os_error_text(rename_error));
  }

  std::lock_guard lock(mutex_);
  // After a successful swap the download and the handle are dropped, so a second install with this
  // id fails as nothing downloaded.
  remove_quietly(package);
  found_.erase(id);
  return {};
}

}  // namespace kestrum
