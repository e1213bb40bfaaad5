#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/updater/manifest.hpp"
#include "platform/updater/package_manager.hpp"
#include "platform/updater/updater_config.hpp"

namespace kestrum {

struct UpdaterOptions {
  std::string current_version;
  std::string target;                // "linux"
  std::string arch;                  // "x86_64", "aarch64"
  std::filesystem::path cache_dir;   // where packages are downloaded to
  std::filesystem::path executable;  // what an install replaces
  UpdateForm form = UpdateForm::program;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{15 * 60'000};
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t(512) << 20;
};

// What a check found, and the handle the later steps take.
struct FoundUpdate {
  std::int64_t id;
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  UpdateForm form;
};

// Check, download and install of signed releases. The package is the new
// program compressed with gzip, or for a copy the package manager installed
// (UpdateForm::package) the Debian package; either is signed with minisign,
// and the signature's trusted comment names its version ("version:<version>").
// Each call blocks on the network or the disk, so callers run it off the main
// thread; calls may overlap.
class Updater {
 public:
  Updater(UpdaterConfig config, UpdaterOptions options);
  ~Updater();  // removes downloaded packages that were never installed
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // None when the manifest's version is not newer than the running one.
  std::expected<std::optional<FoundUpdate>, std::string> check();
  // Fetches the package to a file of its own and verifies it; a package
  // that does not verify is deleted. Answers the verified file: a Debian
  // package is kept as kestrum_<version>_<arch>.deb for the user to install,
  // the latest one only.
  std::expected<std::filesystem::path, std::string> download(std::int64_t id);
  // Replaces the executable with the downloaded program in one rename; on
  // any failure the old program stays as it was. A Debian package is handed
  // to the desktop's software installer instead: the executable is never
  // touched.
  std::expected<void, std::string> install(std::int64_t id);
  // Ends the transfers under way within a second, so quitting never waits
  // on a slow server; later checks and downloads fail at once.
  void stop() { stopping_ = true; }
  UpdateForm form() const { return options_.form; }

 private:
  struct Found {
    Release release;
    std::optional<std::filesystem::path> package;  // downloaded and verified
  };

  std::string endpoint_url() const;
  std::expected<std::filesystem::path, std::string> keep_deb(const std::filesystem::path& verified,
                                                             const std::string& version);
  std::string platform() const { return options_.target + "-" + options_.arch; }

  UpdaterConfig config_;
  UpdaterOptions options_;
  std::mutex mutex_;
  std::map<std::int64_t, Found> found_;
  std::int64_t next_id_ = 1;
  std::atomic<bool> stopping_ = false;
};

}  // namespace kestrum
