/*
 * Drives the self-updater end to end against a local HTTP server on loopback and keys made by the
 * minisign tool: the manifest check at an endpoint with filled-in placeholders, version
 * comparison, signature and trusted-comment checks, size limits, stopping, replacing the
 * executable with its mode kept, and the Debian-package form handed to a desktop installer.
 * UpdaterTest gives each test a fresh folder with an old program and two key pairs; publish()
 * packs, signs and serves a release for a running 0.0.19 on linux-x86_64, and each test then calls
 * check, download and install with the handle check returns. The command tests run the same flow
 * through the facility table and a worker pool.
 */
#include "platform/updater/updater.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "base/json.hpp"
#include "base/process.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/package_manager.hpp"
#include "platform/updater/updater_commands.hpp"

namespace kestrum {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that does not exist gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A failure marks the test failed and reports the program's error output, but returns only from
// this helper, not from the caller.
void run(const std::vector<std::string>& argv) {
  auto result = run_program(argv);
  ASSERT_TRUE(result && result->success()) << argv[0] << ": " << (result ? result->err : result.error());
}

std::string base64(const std::string& bytes) {
  // sodium_base64_ENCODED_LEN counts a terminating NUL, which is dropped below so the string holds
  // only the encoded text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The desktop's software installer, as GIO finds it: a stand-in that writes
// the files it was given to $KESTRUM_TEST_INSTALLER_LOG. GIO reads the
// desktop's folders once per process, so they are set before any test runs.
class SoftwareInstallerDesktop : public ::testing::Environment {
 public:
  // The installer script appends its arguments to a ".part" file and then renames it to the log,
  // so the log appears only once it is complete. The desktop entry opens Debian packages, and
  // mimeapps.list makes it the default for that type.
  void SetUp() override {
    char name[] = "/tmp/kestrum-installer-test-XXXXXX";
    root_ = mkdtemp(name);
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "system");
    write_file(root_ / "installer", "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"$KESTRUM_TEST_INSTALLER_LOG.part\"\n"
                                    "mv \"$KESTRUM_TEST_INSTALLER_LOG.part\" \"$KESTRUM_TEST_INSTALLER_LOG\"\n");
    fs::permissions(root_ / "installer", fs::perms(0755));
    write_file(root_ / "data" / "applications" / "test-installer.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Software Installer\nExec=" + (root_ / "installer").string() +
                   " %f\nMimeType=application/vnd.debian.binary-package;\n");
    write_file(root_ / "config" / "mimeapps.list",
               "[Default Applications]\napplication/vnd.debian.binary-package=test-installer.desktop\n");
    // The system-wide XDG folders point at an empty folder as well, so only the test's entry and
    // default can be found.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "system").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};
// Registered during static initialisation, so gtest runs SetUp before the first test and TearDown
// after the last; gtest owns and deletes the object.
[[maybe_unused]] auto* const installer_desktop = ::testing::AddGlobalTestEnvironment(new SoftwareInstallerDesktop);

// What the stand-in installer was handed, once it has been started.
std::string wait_for_installer(const fs::path& log) {
  // Polls up to 2000 times at 5 ms, about ten seconds; if the log never appears the result is the
  // empty string.
  for (int tries = 0; tries < 2000 && !fs::exists(log); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return read_file(log);
}

// A release server on 127.0.0.1: fixed answers by path, or a connection that
// is accepted and never answered.
class ReleaseServer {
 public:
  // Binds to port 0 on loopback, so the kernel picks a free port, which getsockname reads back;
  // the accept loop then runs on its own thread.
  ReleaseServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  // stopping_ is set before the join, so the loop ends within one 50 ms poll; stalled connections
  // stay open until this point, so a client waiting on one waits until teardown unless its own
  // timeout or stop ends it.
  ~ReleaseServer() {
    stopping_ = true;
    thread_.join();
    for (int fd : stalled_) close(fd);
    close(listener_);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Answers are keyed by exact path and replaced on a repeat call; the lock is needed because the
  // server thread reads them.
  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(body);
  }
  // Returns a copy, so the caller can inspect it while the server thread keeps appending.
  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  void loop() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stopping_) {
      // The 50 ms timeout bounds how long a stop takes to be noticed; connections are answered one
      // at a time on this thread, so a request waits while another is being served.
      if (poll(&waiting, 1, 50) <= 0) continue;
      int client = accept(listener_, nullptr, nullptr);
      if (client >= 0) answer(client);
    }
  }

  // Reads only up to the blank line that ends the headers; any request body is ignored.
  void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string path;
    // The first extraction takes the method and the second overwrites it with the path, so "GET
    // /kestrum.gz HTTP/1.1" gives "/kestrum.gz".
    std::istringstream(request) >> path >> path;
    std::optional<std::string> body;
    {
      std::lock_guard lock(mutex_);
      // Every request is recorded, including ones that end in a 404 or a stall, so tests can check
      // exactly what was fetched.
      requested_.push_back(path);
      if (auto it = answers_.find(path); it != answers_.end()) body = it->second;
    }
    // A /stall connection is kept open and never answered, while its descriptor waits in stalled_
    // for the destructor.
    if (path == "/stall") {
      stalled_.push_back(client);
      return;
    }
    // An unknown path gets a 404 with an empty body; "Connection: close" and the close below end
    // every exchange after one reply.
    std::string head = body ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    if (!body) body = "";
    head += "Content-Length: " + std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n";
    std::string reply = head + *body;
    for (std::size_t sent = 0; sent < reply.size();) {
      // MSG_NOSIGNAL turns a client that already hung up into an error return instead of a SIGPIPE
      // that would end the test process.
      ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> requested_;
  std::vector<int> stalled_;
};

// A secret key for signing releases, and the updater settings loaded from the matching public key
// with the test server's endpoint.
struct KeyPair {
  fs::path secret;
  UpdaterConfig config;
};

// How a test's release is packed and signed.
struct Publish {
  std::string version = "0.0.20";
  std::string program = "#!/bin/sh\necho new kestrum\n";
  // Adds minisign's -l, so the file is signed itself rather than by its hash.
  bool legacy = false;
  // Lets the signed version differ from the manifest's, to test replayed or mismatched releases.
  std::optional<std::string> signed_version = std::nullopt;  // the version the trusted comment names; the release's own by default
  bool tamper = false;                        // change the package after signing
  bool wrong_key = false;
  // When false the program is published as is, validly signed but not gzip-compressed.
  bool compress = true;
  std::optional<std::string> deb = std::nullopt;  // the Debian package's bytes, published beside the program
};

class UpdaterTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's with a unique name; the old program gets mode 0750 so each install
  // can be checked for keeping it.
  void SetUp() override {
    char name[] = "/tmp/kestrum-updater-test-XXXXXX";
    root_ = mkdtemp(name);
    fs::create_directories(root_ / "bin");
    key_ = make_key("release");
    other_key_ = make_key("other");
    write_file(executable(), "#!/bin/sh\necho old kestrum\n");
    fs::permissions(executable(), fs::perms(0750));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path executable() const { return root_ / "bin" / "kestrum"; }
  fs::path cache() const { return root_ / "cache"; }

  KeyPair make_key(const std::string& name) {
    // -W makes a secret key without a password, so signing needs no prompt; the whole public-key
    // file, comment line included, is base64-encoded as the settings expect.
    fs::path pub = root_ / (name + ".pub"), sec = root_ / (name + ".key");
    run({"minisign", "-G", "-p", pub.string(), "-s", sec.string(), "-W"});
    auto config = load_updater_config(
        {.endpoint = server_.url("/check/{{target}}/{{arch}}/{{current_version}}"), .pubkey = base64(read_file(pub))});
    EXPECT_TRUE(config) << config.error();
    return {sec, *config};
  }

  // The two-second connect and check timeouts keep the cases with unreachable or stalling servers
  // short.
  UpdaterOptions options(std::string running = "0.0.19", UpdateForm form = UpdateForm::program) {
    return {.current_version = std::move(running), .target = "linux", .arch = "x86_64", .cache_dir = cache(),
            .executable = executable(), .form = form, .connect_timeout = std::chrono::milliseconds(2000),
            .check_timeout = std::chrono::milliseconds(2000)};
  }
  UpdaterOptions from_the_package() { return options("0.0.19", UpdateForm::package); }

  // Packs, signs and serves a release; the manifest is answered at the
  // endpoint of a running 0.0.19 on linux-x86_64.
  void publish(const Publish& release, std::optional<std::string> notes = "## Fixed\n- <b>things</b>") {
    // gzip -n leaves out the name and timestamp, so the package bytes depend only on the program.
    fs::path program = root_ / "program", package = root_ / "package.gz";
    write_file(program, release.program);
    if (release.compress) {
      auto packed = run_program({"gzip", "-n", "-c", program.string()});
      ASSERT_TRUE(packed && packed->success());
      write_file(package, packed->out);
    } else {
      fs::copy_file(program, package, fs::copy_options::overwrite_existing);
    }
    // The trusted comment "kestrum version:<v>" is signed along with the file; the updater
    // compares its version with the manifest's.
    std::vector<std::string> sign{"minisign", "-S", "-s", (release.wrong_key ? other_key_ : key_).secret.string(),
                                  "-m", package.string(), "-x", (root_ / "package.minisig").string(),
                                  "-t", "kestrum version:" + release.signed_version.value_or(release.version)};
    if (release.legacy) sign.push_back("-l");
    run(sign);
    std::string bytes = read_file(package);
    // Flipping the lowest bit of the last byte after signing makes the served bytes differ from
    // what was signed.
    if (release.tamper) bytes.back() ^= 1;
    server_.serve("/kestrum.gz", bytes);
    Json manifest = {{"version", release.version},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server_.url("/kestrum.gz")},
                         {"signature", base64(read_file(root_ / "package.minisig"))}}}}}};
    if (release.deb) {
      fs::path deb = root_ / "package.deb";
      write_file(deb, *release.deb);
      // The same sign command is reused: position 5 is the file after -m and position 7 the
      // signature path after -x, so the package gets its own signature with the same key and
      // trusted comment.
      sign[5] = deb.string();
      sign[7] = (root_ / "deb.minisig").string();
      run(sign);
      std::string deb_bytes = *release.deb;
      if (release.tamper) deb_bytes.back() ^= 1;
      server_.serve("/kestrum.deb", deb_bytes);
      manifest["platforms"]["linux-x86_64"]["deb"] = {{"url", server_.url("/kestrum.deb")},
                                                      {"signature", base64(read_file(root_ / "deb.minisig"))}};
    }
    if (notes) manifest["notes"] = *notes;
    // This is the exact path a running 0.0.19 on linux/x86_64 asks for; a later publish replaces
    // the manifest there.
    server_.serve("/check/linux/x86_64/0.0.19", manifest.dump());
  }

  // An empty list when the cache folder was never created.
  std::vector<fs::path> cached_files() const {
    std::vector<fs::path> files;
    if (fs::exists(cache()))
      for (const auto& entry : fs::directory_iterator(cache())) files.push_back(entry.path());
    return files;
  }

  // Declared first, so the server exists before SetUp reads its URL in make_key and is torn down
  // after the other members.
  ReleaseServer server_;
  fs::path root_;
  KeyPair key_;
  KeyPair other_key_;
};

TEST_F(UpdaterTest, FindsANewerReleaseAtTheFilledInEndpoint) {
  publish({});
  Updater updater(key_.config, options());
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.0.20");
  EXPECT_EQ((*found)->current_version, "0.0.19");
  EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ((*found)->body, "## Fixed\n- <b>things</b>");
  // Exactly one request, at the endpoint with all three placeholders filled in.
  EXPECT_EQ(server_.requested(), std::vector<std::string>{"/check/linux/x86_64/0.0.19"});
}

TEST_F(UpdaterTest, AnswersNoUpdateUnlessTheReleaseIsNewer) {
  // Pre-releases sort below their release, so 0.0.19-rc.1 is older than the running 0.0.19 while
  // 0.0.20-beta.1 is newer.
  const std::vector<std::pair<std::string, bool>> cases{
      {"0.0.19", false}, {"0.0.18", false}, {"0.0.19-rc.1", false}, {"0.0.20-beta.1", true}, {"0.1.0", true}};
  for (const auto& [version, newer] : cases) {
    // Published without notes, so a newer release must come without a body.
    publish({.version = version}, std::nullopt);
    Updater updater(key_.config, options());
    auto found = updater.check();
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_EQ(found->has_value(), newer) << version;
    if (newer) {
      EXPECT_FALSE((*found)->body) << "a manifest without notes has no body";
    }
  }
}

TEST_F(UpdaterTest, ACheckFailsOnBadManifestsAndUnreachableOrRefusedServers) {
  struct Case {
    const char* what;
    std::string endpoint;
    std::optional<std::string> manifest;
    std::string error;
  };
  const std::string check = "/check/linux/x86_64/0.0.19";
  const std::vector<Case> cases{
      {"not JSON", server_.url(check), "<html>", "not a JSON object"},
      {"no entry for this platform", server_.url(check),
       R"({"version":"0.0.20","platforms":{"darwin-aarch64":{"url":"x","signature":"eA=="}}})",
       "no release for linux-x86_64"},
      {"a version that is not semver", server_.url(check), R"({"version":"latest","platforms":{}})",
       "not a semantic version"},
      {"no manifest there", server_.url("/missing"), std::nullopt, "404"},
      {"plain http to another host", "http://updates.invalid/check", std::nullopt, "only over https"},
      {"plain http to a name that looks like loopback", "http://127.0.0.1.invalid/check", std::nullopt,
       "only over https"},
      {"a server that never answers", server_.url("/stall"), std::nullopt, "cannot fetch"},
  };
  for (const auto& c : cases) {
    // The manifest cases are served at the check path; the others point the endpoint at a missing
    // path, a foreign host or the stalling path.
    if (c.manifest) server_.serve(check, *c.manifest);
    UpdaterConfig config = key_.config;
    config.endpoint = c.endpoint;
    Updater updater(config, options());
    auto found = updater.check();
    ASSERT_FALSE(found) << c.what;
    EXPECT_NE(found.error().find(c.error), std::string::npos) << c.what << ": " << found.error();
  }
}

TEST_F(UpdaterTest, StoppingEndsADownloadThatNeverArrivesAndRefusesLaterOnes) {
  // The package URL stalls, so the download never receives a byte.
  Json manifest = {{"version", "0.0.20"},
                   {"platforms", {{"linux-x86_64", {{"url", server_.url("/stall")}, {"signature", "eA=="}}}}}};
  server_.serve("/check/linux/x86_64/0.0.19", manifest.dump());
  UpdaterOptions slow = options();
  // A 15-minute download timeout leaves stop() as the only thing that can end the download within
  // the test.
  slow.download_timeout = std::chrono::minutes(15);
  Updater updater(key_.config, slow);
  auto found = updater.check();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());

  std::optional<std::expected<fs::path, std::string>> downloaded;
  std::thread downloading([&] { downloaded = updater.download((*found)->id); });
  while (server_.requested().back() != "/stall") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  updater.stop();
  downloading.join();  // without the stop this waits out the 15 minutes
  ASSERT_FALSE(*downloaded);
  EXPECT_NE(downloaded->error().find("stopped"), std::string::npos) << downloaded->error();
  // A stopped download leaves no partial file in the cache.
  EXPECT_TRUE(cached_files().empty());

  // After a stop, later checks are refused as well.
  auto again = updater.check();
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("stopped"), std::string::npos) << again.error();
}

TEST_F(UpdaterTest, DownloadsAndInstallsAVerifiedReleaseKeepingTheMode) {
  // Both signature formats must verify and install the same way.
  for (bool legacy : {false, true}) {
    std::string program = legacy ? "#!/bin/sh\necho legacy-signed\n" : "#!/bin/sh\necho prehashed\n";
    publish({.program = program, .legacy = legacy});
    Updater updater(key_.config, options());
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    // The handle from check names the release to download and install; a download leaves exactly
    // one file in the cache.
    auto downloaded = updater.download((*found)->id);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(cached_files().size(), 1u);
    auto installed = updater.install((*found)->id);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(executable()), program);
    EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0750));
    EXPECT_EQ(fs::directory_iterator(root_ / "bin")->path(), executable()) << "no staged file is left";
    EXPECT_TRUE(cached_files().empty()) << "the installed package is removed";
  }
}

// A Debian package of the given version, made by dpkg-deb.
fs::path make_deb(const fs::path& root, const std::string& version) {
  // Builds a minimal control file and packs it with dpkg-deb; --root-owner-group records root as
  // owner in the archive regardless of who runs the test.
  fs::path tree = root / ("deb-" + version);
  fs::create_directories(tree / "DEBIAN");
  write_file(tree / "DEBIAN" / "control", "Package: kestrum\nVersion: " + version +
                                              "\nArchitecture: amd64\nMaintainer: Kestrum developers "
                                              "<support@kestrum.dev>\nDescription: test package\n");
  fs::path deb = root / ("kestrum-" + version + ".deb");
  run({"dpkg-deb", "--root-owner-group", "--build", tree.string(), deb.string()});
  return deb;
}

// What scripts/release publishes, served as the README says, is what a
// running older build finds, verifies and installs: the program where it
// replaces itself, the Debian package where the package manager installed it.
TEST_F(UpdaterTest, InstallsWhatTheReleaseToolingPacks) {
  const std::string program = "#!/bin/sh\necho packed by the release tooling\n";
  write_file(root_ / "program", program);
  write_file(root_ / "NOTES.md", "## Fixed\n- packing\n");
  // KESTRUM_PACK_RELEASE is the release tool's path, supplied by the build; "--deb" is followed by
  // the package to publish.
  std::vector<std::string> pack{KESTRUM_PACK_RELEASE, "--executable", (root_ / "program").string(), "--version",
                                "0.0.20", "--key", key_.secret.string(), "--base-url", server_.url("/download/"),
                                "--out", (root_ / "release").string(), "--notes", (root_ / "NOTES.md").string(),
                                "--deb"};
  // A package of version 0.0.18 must make packing fail with an error naming both versions.
  auto refused = pack;
  refused.push_back(make_deb(root_, "0.0.18").string());
  auto wrong_version = run_program(refused);
  ASSERT_TRUE(wrong_version);
  EXPECT_FALSE(wrong_version->success()) << "a package of another version is not published";
  EXPECT_NE(wrong_version->err.find("is version 0.0.18, not 0.0.20"), std::string::npos) << wrong_version->err;
  pack.push_back(make_deb(root_, "0.0.20").string());
  run(pack);

  // The packed program's file name carries the machine's architecture, read here from uname -m.
  auto machine = run_program({"uname", "-m"});
  ASSERT_TRUE(machine && machine->success());
  std::string arch = machine->out.substr(0, machine->out.find('\n'));
  std::string name = "kestrum-0.0.20-linux-" + arch + ".gz";
  server_.serve("/download/" + name, read_file(root_ / "release" / name));
  // The package's name uses the architecture from its control file, amd64, whatever uname reports.
  server_.serve("/download/kestrum_0.0.20_amd64.deb", read_file(root_ / "release" / "kestrum_0.0.20_amd64.deb"));
  server_.serve("/check/linux/" + arch + "/0.0.19", read_file(root_ / "release" / "latest.json"));

  // First in package form, where the download must be the same bytes as the 0.0.20 package that
  // was packed.
  UpdaterOptions running = from_the_package();
  running.arch = arch;
  {
    Updater updater(key_.config, running);
    auto found = updater.check();
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    auto downloaded = updater.download((*found)->id);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(read_file(*downloaded), read_file(root_ / "kestrum-0.0.20.deb"));
  }

  // Then the same release in program form, which must install over the executable and carry the
  // packed notes.
  running.form = UpdateForm::program;
  Updater updater(key_.config, running);
  auto found = updater.check();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  EXPECT_EQ((*found)->version, "0.0.20");
  EXPECT_EQ((*found)->body, "## Fixed\n- packing\n");
  auto downloaded = updater.download((*found)->id);
  ASSERT_TRUE(downloaded) << downloaded.error();
  auto installed = updater.install((*found)->id);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(executable()), program);
}

TEST_F(UpdaterTest, ARefusedPackageIsDeletedAndNeverInstalled) {
  // A signed version of "0.0.20-rc.1" begins with the manifest's "0.0.20", so the comparison must
  // match the whole version, not a prefix.
  const std::vector<std::pair<const char*, Publish>> cases{
      {"tampered after signing", {.tamper = true}},
      {"signed with another key", {.wrong_key = true}},
      {"an older package replayed as a newer version", {.signed_version = "0.0.18"}},
      {"a version that only starts like the manifest's", {.signed_version = "0.0.20-rc.1"}},
  };
  const std::string before = read_file(executable());
  for (const auto& [what, release] : cases) {
    publish(release);
    Updater updater(key_.config, options());
    auto found = updater.check();
    ASSERT_TRUE(found && *found) << what;
    // Every refused download leaves the cache empty, so the install that follows finds nothing and
    // the executable keeps its old bytes.
    EXPECT_FALSE(updater.download((*found)->id)) << what;
    EXPECT_TRUE(cached_files().empty()) << what;
    auto installed = updater.install((*found)->id);
    ASSERT_FALSE(installed) << what;
    EXPECT_NE(installed.error().find("nothing was downloaded"), std::string::npos) << installed.error();
    EXPECT_EQ(read_file(executable()), before) << what;
  }
}

TEST_F(UpdaterTest, APackageOverTheSizeLimitIsDeleted) {
  // Noise, so compression cannot bring it under the limit.
  std::mt19937 noise(7);
  // The generator is seeded with 7, so the same 64 KiB of random bytes come out on every run, far
  // too random to compress below 1024 bytes.
  std::string program(64 * 1024, '\0');
  for (char& c : program) c = static_cast<char>(noise());
  publish({.program = program});
  auto limited = options();
  limited.max_package_bytes = 1024;
  Updater updater(key_.config, limited);
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  auto downloaded = updater.download((*found)->id);
  ASSERT_FALSE(downloaded);
  EXPECT_NE(downloaded.error().find("larger than 1024 bytes"), std::string::npos) << downloaded.error();
  EXPECT_TRUE(cached_files().empty());
}

// Two checks give two handles; their downloads land in separate files, and installing one removes
// only its own file.
TEST_F(UpdaterTest, TwoHoldersDownloadAtOnceIntoFilesOfTheirOwn) {
  publish({});
  Updater updater(key_.config, options());
  auto first = updater.check(), second = updater.check();
  ASSERT_TRUE(first && *first && second && *second);
  std::expected<fs::path, std::string> a, b;
  std::thread one([&] { a = updater.download((*first)->id); });
  std::thread two([&] { b = updater.download((*second)->id); });
  one.join();
  two.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(cached_files().size(), 2u);
  EXPECT_TRUE(updater.install((*second)->id));
  EXPECT_EQ(cached_files().size(), 1u) << "the other holder's package is still there for it";
}

TEST_F(UpdaterTest, AFailedInstallLeavesTheOldProgramWhole) {
  const std::string before = read_file(executable());
  {
    // Signed and verified, but not a gzip-compressed program.
    publish({.compress = false});
    Updater updater(key_.config, options());
    auto found = updater.check();
    ASSERT_TRUE(found && *found && updater.download((*found)->id));
    auto installed = updater.install((*found)->id);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("installed program is unchanged"), std::string::npos) << installed.error();
  }
  {
    // The folder the program is in cannot take a new file.
    publish({});
    auto options_in_missing_folder = options();
    // The path puts the program inside a regular file, so the staged file cannot be created beside
    // it.
    options_in_missing_folder.executable = root_ / "bin" / "kestrum" / "inside-a-file";
    Updater updater(key_.config, options_in_missing_folder);
    auto found = updater.check();
    ASSERT_TRUE(found && *found && updater.download((*found)->id));
    auto installed = updater.install((*found)->id);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("cannot write to"), std::string::npos) << installed.error();
  }
  // root ignores directory permissions, so the read-only folder case runs only for other users.
  if (geteuid() != 0) {
    publish({});
    // 0555 makes the folder read-only; 0755 is restored afterwards so TearDown can remove it.
    fs::permissions(root_ / "bin", fs::perms(0555));
    Updater updater(key_.config, options());
    auto found = updater.check();
    ASSERT_TRUE(found && *found && updater.download((*found)->id));
    EXPECT_FALSE(updater.install((*found)->id));
    fs::permissions(root_ / "bin", fs::perms(0755));
  }
  // After all the failed installs, the program's bytes, its 0750 mode and the folder's contents
  // are as before.
  EXPECT_EQ(read_file(executable()), before);
  EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0750));
  EXPECT_EQ(fs::directory_iterator(root_ / "bin")->path(), executable()) << "no staged file is left";
}

TEST_F(UpdaterTest, FromThePackageTheNewerPackageGoesToTheSoftwareInstallerAndTheProgramStays) {
  const std::string before = read_file(executable());
  const std::string deb = "!<arch>\nthe newer package\n";
  publish({.deb = deb});
  {
    Updater updater(key_.config, from_the_package());
    auto found = updater.check();
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    EXPECT_EQ((*found)->form, UpdateForm::package);
    EXPECT_EQ((*found)->body, "## Fixed\n- <b>things</b>");
    auto downloaded = updater.download((*found)->id);
    ASSERT_TRUE(downloaded) << downloaded.error();
    // The package is cached under a Debian-style name built from the version and amd64.
    EXPECT_EQ(*downloaded, cache() / "kestrum_0.0.20_amd64.deb");
    EXPECT_EQ(read_file(*downloaded), deb);
    // The last request was for the package, so in package form the compressed program is not
    // downloaded.
    EXPECT_EQ(server_.requested().back(), "/kestrum.deb") << "the program's own package is never fetched";

    // The installer script writes its log to this path, read from the environment it inherits.
    setenv("KESTRUM_TEST_INSTALLER_LOG", (root_ / "installer.log").c_str(), 1);
    auto installed = updater.install((*found)->id);
    ASSERT_TRUE(installed) << installed.error();
    // The installer was handed the cached package path as its one argument.
    EXPECT_EQ(wait_for_installer(root_ / "installer.log"), downloaded->string() + "\n");
  }
  EXPECT_EQ(read_file(executable()), before);
  // The package stays in the cache after the install.
  EXPECT_EQ(cached_files(), std::vector<fs::path>{cache() / "kestrum_0.0.20_amd64.deb"})
      << "the package outlives the app, for the user to install";

  // A newer release's package takes the older one's place.
  publish({.version = "0.0.21", .deb = deb + "newer"});
  // Only the 0.0.21 package is left, so a newer download removes the older one.
  Updater updater(key_.config, from_the_package());
  auto found = updater.check();
  ASSERT_TRUE(found && *found && updater.download((*found)->id));
  EXPECT_EQ(cached_files(), std::vector<fs::path>{cache() / "kestrum_0.0.21_amd64.deb"});
}

TEST_F(UpdaterTest, FromThePackageARefusedPackageOrAReleaseWithoutOneIsNeverOffered) {
  const std::vector<std::pair<const char*, Publish>> refused{
      {"tampered after signing", {.tamper = true, .deb = "package"}},
      {"signed with another key", {.wrong_key = true, .deb = "package"}},
      {"an older package replayed as a newer version", {.signed_version = "0.0.18", .deb = "package"}},
  };
  for (const auto& [what, release] : refused) {
    publish(release);
    Updater updater(key_.config, from_the_package());
    auto found = updater.check();
    ASSERT_TRUE(found && *found) << what;
    EXPECT_FALSE(updater.download((*found)->id)) << what;
    EXPECT_TRUE(cached_files().empty()) << what;
    EXPECT_FALSE(updater.install((*found)->id)) << what;
  }

  // A release with no Debian package makes the package-form check fail instead of offering an
  // update.
  publish({});
  Updater updater(key_.config, from_the_package());
  auto found = updater.check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("has no Debian package"), std::string::npos) << found.error();
}

TEST(UpdateForm, IsThePackageWhereDpkgOwnsTheProgramOrItsFolderIsNotWritable) {
  char name[] = "/tmp/kestrum-form-test-XXXXXX";
  fs::path root = mkdtemp(name);
  fs::create_directories(root / "bin");
  write_file(root / "bin" / "kestrum", "#!/bin/sh\n");
  // A program in a writable folder that dpkg does not own is updated in place; a file dpkg
  // installed is updated as a package.
  EXPECT_EQ(update_form_for(root / "bin" / "kestrum"), UpdateForm::program) << "make install under home";
  EXPECT_EQ(update_form_for("/usr/bin/tmux"), UpdateForm::package) << "a file dpkg installed";

  // dpkg's own record, in a database of the test's: the program itself, not
  // one whose path only starts the same, is what dpkg must own.
  fs::create_directories(root / "dpkg" / "info");
  write_file(root / "dpkg" / "status",
             "Package: kestrum\nStatus: install ok installed\nVersion: 0.0.19\nArchitecture: amd64\n"
             "Maintainer: Kestrum developers <support@kestrum.dev>\nDescription: test\n\n");
  write_file(root / "dpkg" / "info" / "kestrum.list", (root / "bin" / "kestrum-old").string() + "\n");
  // DPKG_ADMINDIR points dpkg at the test's database, whose list names only "kestrum-old", so the
  // program itself is not owned; it is unset afterwards so later calls see the real database.
  setenv("DPKG_ADMINDIR", (root / "dpkg").c_str(), 1);
  EXPECT_EQ(update_form_for(root / "bin" / "kestrum"), UpdateForm::program);
  write_file(root / "dpkg" / "info" / "kestrum.list", (root / "bin" / "kestrum").string() + "\n");
  EXPECT_EQ(update_form_for(root / "bin" / "kestrum"), UpdateForm::package);
  unsetenv("DPKG_ADMINDIR");

  if (geteuid() != 0) {
    fs::permissions(root / "bin", fs::perms(0555));
    // A program whose folder is read-only is updated as a package.
    EXPECT_EQ(update_form_for(root / "bin" / "kestrum"), UpdateForm::package);
    fs::permissions(root / "bin", fs::perms(0755));
  }
  fs::remove_all(root);
}

TEST(SoftwareInstaller, WithoutOneTheErrorNamesTheCommandThatInstallsThePackage) {
  // The threadsafe style runs the test binary again for the child, which then reads the XDG
  // folders set inside it; std::_Exit ends the child without running destructors or exit handlers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own: GIO reads the desktop's folders once.
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        auto handed = hand_to_software_installer("/tmp/with space/kestrum_0.0.20_amd64.deb");
        std::fprintf(stderr, "%s\n", handed ? "handed over" : handed.error().c_str());
        std::_Exit(handed ? 0 : 1);
      },
      ::testing::ExitedWithCode(1),
      "no software installer on this desktop opens Debian packages: install it with sudo apt install "
      "'/tmp/with space/kestrum_0.0.20_amd64.deb'");
}

// The facility commands as the interface calls them: the work runs on the
// workers and the answer arrives through the reply.
class UpdaterCommandsTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The updater is created before the commands are added, since the table's entries use it and
    // the workers.
    updater_.emplace(key_.config, options());
    add_updater_commands(table_, *updater_, workers_);
  }

  Answer call(const std::string& command, const Json& args = Json::object()) {
    std::promise<Answer> answered;
    // Blocks on the promise until the command's reply runs, which may happen on a worker thread.
    table_.at(command)(args, [&answered](Answer answer) { answered.set_value(std::move(answer)); });
    return answered.get_future().get();
  }

  FacilityTable table_;
  std::optional<Updater> updater_;  // before the workers, which run its work
  WorkerPool workers_{2};
};

TEST_F(UpdaterCommandsTest, AnswerTheUpdateAndInstallIt) {
  publish({.program = "#!/bin/sh\necho via commands\n"}, std::nullopt);
  Answer found = call("updater.check");
  ASSERT_TRUE(found.ok) << found.value;
  // The first handle is 1; the form is "program", and there is no "body" key because the manifest
  // had no notes.
  EXPECT_EQ(found.value, Json::parse(R"({"rid":1,"version":"0.0.20","currentVersion":"0.0.19","form":"program",
                                         "date":"2026-12-01T10:00:00Z"})"))
      << "no notes: no body";
  // One command downloads and installs, taking the handle from the check's answer.
  Answer installed = call("updater.download_and_install", {{"rid", found.value["rid"]}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(read_file(executable()), "#!/bin/sh\necho via commands\n");
}

TEST_F(UpdaterCommandsTest, AnswerNullWithoutANewerReleaseAndErrorsAsText) {
  publish({.version = "0.0.19"});
  Answer none = call("updater.check");
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null()) << none.value;

  // A missing rid or a string rid is refused as invalid args naming the field and the command; an
  // unknown rid 7 fails download as no update found and install as nothing downloaded.
  const std::vector<std::tuple<std::string, Json, std::string>> refused{
      {"updater.download", Json::object(), "invalid args `rid` for command `updater.download`"},
      {"updater.install", {{"rid", "1"}}, "invalid args `rid` for command `updater.install`"},
      {"updater.download", {{"rid", 7}}, "no update was found under the handle 7"},
      {"updater.install", {{"rid", 7}}, "nothing was downloaded"},
  };
  for (const auto& [command, args, error] : refused) {
    Answer answer = call(command, args);
    ASSERT_FALSE(answer.ok) << command << " " << args;
    ASSERT_TRUE(answer.value.is_string());
    EXPECT_NE(answer.value.get<std::string>().find(error), std::string::npos) << answer.value;
  }
}

TEST_F(UpdaterTest, FromThePackageTheCommandsAnswerTheFormAndThePackageFile) {
  publish({.deb = "package"}, std::nullopt);
  FacilityTable table;
  Updater updater(key_.config, from_the_package());
  WorkerPool workers{1};
  add_updater_commands(table, updater, workers);
  // The same blocking call as the fixture's, over a table built for the package form.
  auto call = [&table](const std::string& command, const Json& args) {
    std::promise<Answer> answered;
    table.at(command)(args, [&answered](Answer answer) { answered.set_value(std::move(answer)); });
    return answered.get_future().get();
  };
  Answer found = call("updater.check", Json::object());
  ASSERT_TRUE(found.ok) << found.value;
  EXPECT_EQ(found.value["form"], "package");
  Answer downloaded = call("updater.download", {{"rid", found.value["rid"]}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  std::string deb = (cache() / "kestrum_0.0.20_amd64.deb").string();
  // A package download answers with its path and an apt command with that path quoted.
  EXPECT_EQ(downloaded.value, Json({{"path", deb}, {"command", "sudo apt install '" + deb + "'"}}));
}

TEST(Minisign, ChecksTheGlobalSignatureOverTheTrustedComment) {
  char name[] = "/tmp/kestrum-minisign-test-XXXXXX";
  fs::path root = mkdtemp(name);
  fs::path pub = root / "k.pub", sec = root / "k.key", file = root / "file", sig = root / "file.minisig";
  ASSERT_TRUE(run_program({"minisign", "-G", "-p", pub.string(), "-s", sec.string(), "-W"}));
  write_file(file, "payload");
  // Without -x, minisign writes the signature to the file's name with ".minisig" added.
  ASSERT_TRUE(run_program({"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-t", "version:1.0.0"}));
  auto key = load_updater_config({.endpoint = "https://x/", .pubkey = base64(read_file(pub))});
  ASSERT_TRUE(key);
  std::string signature = read_file(sig);
  // On success the result is the trusted comment.
  EXPECT_EQ(verify_minisign(*key, signature, file), "version:1.0.0");

  std::string forged = signature;
  // 13 is the length of "version:1.0.0"; changing it keeps the file's signature valid, but the
  // signature over the trusted comment no longer matches.
  forged.replace(forged.find("version:1.0.0"), 13, "version:9.0.0");
  auto refused = verify_minisign(*key, forged, file);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("trusted comment does not verify"), std::string::npos) << refused.error();
  // A signature of the wrong shape is refused.
  EXPECT_FALSE(verify_minisign(*key, "untrusted comment: x\nAAAA\n", file));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kestrum
