#pragma once

#include <string>

#include "base/worker_pool.hpp"
#include "platform/facilities.hpp"
#include "platform/updater/updater.hpp"

namespace kestrum {

// The running program's settings for the updater: linux, this machine's
// architecture, the user's cache folder, the executable on disk and whether
// it may replace itself.
std::expected<UpdaterOptions, std::string> running_updater_options(const std::string& version,
                                                                    const std::string& package_name);

// updater.check, updater.download, updater.install, updater.download_and_install.
// The work runs on `workers`; the answer comes back when it is done. A check
// names the update's form ("program" or "package"); a downloaded Debian
// package is answered as its path and the command that installs it.
// Restarting into the installed program is process.restart.
void add_updater_commands(FacilityTable& table, Updater& updater, WorkerPool& workers);

}  // namespace kestrum
