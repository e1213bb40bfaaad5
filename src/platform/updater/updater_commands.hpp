#pragma once

#include <string>

#include "base/worker_pool.hpp"
#include "platform/facilities.hpp"
#include "platform/updater/updater.hpp"

namespace kestrum {

// The running program's settings for the updater: linux, this machine's
// architecture, the user's cache folder and the executable on disk.
std::expected<UpdaterOptions, std::string> running_updater_options(const std::string& version,
                                                                    const std::string& package_name);

// updater.check, updater.download, updater.install, updater.download_and_install.
// The work runs on `workers`; the answer comes back when it is done.
// Restarting into the installed program is process.restart.
void add_updater_commands(FacilityTable& table, Updater& updater, WorkerPool& workers);

}  // namespace kestrum
