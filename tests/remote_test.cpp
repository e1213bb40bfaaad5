/*
 * Tests the remote-host functions against a private sshd on loopback. These cover checking a
 * remote folder and tmux, finding commands on the remote login PATH, and building the attach
 * command that creates or joins a tmux session on the host. They also cover polling many sessions
 * in one ssh run and killing them. The suite fixture runs once: it generates keys and configs,
 * forks sshd, and installs an ssh wrapper that logs each run so connections can be counted.
 * Folders and names carrying shell syntax show that they reach the host as plain text.
 */
#include "terminal/remote.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "base/process.hpp"
#include "terminal/environment.hpp"
#include "terminal/tmux.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace kestrum {
namespace {

// Binds to port 0 on loopback so the kernel picks an unused port, reads the choice back with
// getsockname, then closes the socket and returns the port.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True once a TCP connect to the loopback port succeeds; the setup polls it until sshd is
// listening.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Text mode is enough here. A missing file reads as an empty string, which runs() counts as zero.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An sshd of this test's own on loopback. It logs this user in with a HOME
// and a tmux folder of their own, so the host's tmux server is not the local
// one. The client reaches it as the alias "testhost" through the ssh found
// on the login shell's PATH: a wrapper that counts its runs and hands the
// real ssh a config of this test's own.
class SshServer : public ::testing::Test {
 public:
  static std::string dir() { return test::root() + "/sshd"; }
  static std::string remote_home() { return dir() + "/remote-home"; }
  static std::string remote_tmux() { return dir() + "/remote-tmux"; }
  // The wrapper appends one line per run, so the newline count is the number of ssh runs so far.
  static std::size_t runs() {
    std::string log = read_file(dir() + "/ssh-runs");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // tmux on the host, as the host's own user would run it.
  static std::string remote_tmux_run(const std::vector<std::string>& args) {
    // TMUX_TMPDIR selects the host's socket folder, so these commands reach the server the ssh
    // logins start rather than this machine's.
    std::vector<std::string> argv{"/usr/bin/env", "TMUX_TMPDIR=" + remote_tmux(), tmux_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv)->out;
  }

  // The order matters: keys come before authorized_keys and known_hosts, and every config is
  // written before sshd starts. Setup ends only when the port accepts connections.
  static void SetUpTestSuite() {
    fs::create_directories(remote_home() + "/bin");
    fs::create_directories(remote_tmux());
    // Owner-only permissions, since tmux refuses a socket folder that other users can reach.
    fs::permissions(remote_tmux(), fs::perms::owner_all);
    if (::getuid() == 0) ::mkdir("/run/sshd", 0755);  // sshd run by root wants its privilege-separation folder
    // ed25519 keys with an empty passphrase, so neither sshd nor the client ever prompts.
    for (const char* key : {"host_key", "client_key"})
      ASSERT_TRUE(run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir() + "/" + key})->success());
    fs::copy_file(dir() + "/client_key.pub", dir() + "/authorized_keys");
    test::write_file(remote_home() + "/.profile", "PATH=\"$HOME/bin:$PATH\"\n");
    port_ = free_port();
    // SetEnv gives each login the remote HOME and TMUX_TMPDIR. The login shell therefore reads the
    // .profile written above, and its tmux uses the private folder.
    test::write_file(dir() + "/sshd_config",
                     "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + dir() +
                         "/host_key\nAuthorizedKeysFile " + dir() + "/authorized_keys\nPidFile " + dir() +
                         "/sshd.pid\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                         "SetEnv HOME=" + remote_home() + " TMUX_TMPDIR=" + remote_tmux() + "\n");
    std::string public_host_key = read_file(dir() + "/host_key.pub");
    public_host_key = public_host_key.substr(0, public_host_key.rfind(' '));
    test::write_file(dir() + "/known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + public_host_key + "\n");
    // testhost logs in as $USER, or root when unset, with the test key and strict checking against
    // that known_hosts. closedhost gets a fresh port on which nothing is started.
    test::write_file(dir() + "/client_config",
                     "Host testhost\n  HostName 127.0.0.1\n  Port " + std::to_string(port_) + "\n  User " +
                         std::string(::getenv("USER") ? ::getenv("USER") : "root") + "\n  IdentityFile " + dir() +
                         "/client_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " + dir() +
                         "/known_hosts\n  StrictHostKeyChecking yes\nHost closedhost\n  HostName 127.0.0.1\n  Port " +
                         std::to_string(free_port()) + "\n");
    // The wrapper logs one line per run, then execs the real ssh with the test's client config and
    // all of its arguments.
    test::make_executable(test::home_bin() + "/ssh", "#!/bin/sh\necho run >> '" + dir() + "/ssh-runs'\nexec /usr/bin/ssh -F '" +
                                                          dir() + "/client_config' \"$@\"\n");
    // -D keeps sshd in the foreground, so the forked child's pid is the daemon's and teardown can
    // signal and reap it. _exit(127) ends the child if execl fails.
    sshd_ = ::fork();
    if (sshd_ == 0) {
      ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir() + "/sshd_config").c_str(), nullptr);
      ::_exit(127);
    }
    ASSERT_TRUE(test::eventually([] { return accepts(port_); }));
  }

  // Runs once after the suite. It closes any ssh master connection kept under the control folder,
  // stops the host tmux server, then terminates sshd and waits for it.
  static void TearDownTestSuite() {
    run_program({"/usr/bin/ssh", "-F", dir() + "/client_config", "-o", "ControlPath=" + ssh_control_folder() + "/%C",
                 "-O", "exit", "testhost"});
    remote_tmux_run({"kill-server"});
    if (sshd_ > 0) {
      ::kill(sshd_, SIGTERM);
      ::waitpid(sshd_, nullptr, 0);
    }
  }

 private:
  static inline int port_ = 0;
  static inline pid_t sshd_ = -1;
};

using RemoteHost = SshServer;

const SshHost host{"", "testhost", std::nullopt};

// The environment the local ssh clients run with, taken from build_pty_environment.
std::map<std::string, std::string> terminal_env() { return *build_pty_environment("/", std::nullopt); }

TEST_F(RemoteHost, ChecksTheFolderAndTmuxOnTheHost) {
  // ~ is resolved on the host, to the remote HOME that SetEnv gives the login.
  auto home = check_remote_workspace(host, "~");
  ASSERT_TRUE(home) << home.error().message;
  EXPECT_EQ(home->folder, SshServer::remote_home());
  EXPECT_TRUE(home->tmux_version.starts_with("tmux ")) << home->tmux_version;

  struct Case {
    std::string folder;
    const char* code;
  };
  const std::string planted = test::root() + "/planted";
  // The last two folders carry a quote break and a command substitution. They must fail only as
  // missing folders, and the planted file must never be created.
  const Case failures[] = {
      {"/no/such/folder", "FOLDER_NOT_FOUND"},
      {"relative/folder", "FOLDER_NOT_FOUND"},
      {"~/x'; touch " + planted + "; echo '", "FOLDER_NOT_FOUND"},
      {"/tmp/$(touch " + planted + ")", "FOLDER_NOT_FOUND"},
  };
  for (const auto& c : failures) {
    auto check = check_remote_workspace(host, c.folder);
    ASSERT_FALSE(check) << c.folder;
    EXPECT_EQ(check.error().code, c.code) << c.folder << ": " << check.error().message;
  }
  EXPECT_FALSE(fs::exists(planted));

  // Nothing listens on closedhost's port, so the code is HOST_UNREACHABLE and the message keeps
  // the refusal text.
  auto closed = check_remote_workspace({"", "closedhost", std::nullopt}, "~");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, "HOST_UNREACHABLE");
  EXPECT_NE(closed.error().message.find("refused"), std::string::npos) << closed.error().message;
}

TEST_F(RemoteHost, FindsCommandsOnTheLoginShellsPath) {
  test::make_executable(SshServer::remote_home() + "/bin/remote-only-tool", "#!/bin/sh\n");
  // The tool lives only in the remote bin folder, which .profile puts on the login PATH. The same
  // name must not be found locally.
  EXPECT_EQ(remote_command_available(host, "remote-only-tool"), true);
  EXPECT_EQ(remote_command_available(host, "no-such-tool; touch /tmp/x"), false);
  EXPECT_FALSE(is_command_available("remote-only-tool"));
}

// The terminal's client makes the session on the host, in the folder, with
// the program typed in; a hostile folder is only a folder.
TEST_F(RemoteHost, StartInTheRemoteFolderAndArePolledInOneRunPerHost) {
  const std::string planted = SshServer::remote_home() + "/planted";
  // The folder name contains a quote and a command. It is created so the session can start there,
  // and the planted file must stay absent.
  const std::string folder = SshServer::remote_home() + "/it's; touch planted";
  fs::create_directories(folder);
  ASSERT_TRUE(check_remote_workspace(host, "~"));

  auto attach = remote_attach_command(host, "co_zRemote1", folder, "pwd; echo typed-in");
  ASSERT_TRUE(attach) << attach.error().message;
  // The attach command runs locally on a pty, as a terminal would, while the session itself is
  // made on the host's tmux.
  test::Pty client(attach->first, attach->second, terminal_env());
  ASSERT_TRUE(test::eventually([] {
    // Requiring a newline on both sides matches the program's output line, not the echoed command
    // line that also contains typed-in.
    return SshServer::remote_tmux_run({"capture-pane", "-p", "-J", "-t", "=co_zRemote1:"}).find("\ntyped-in\n") != std::string::npos;
  })) << client.output();
  // The pwd output line begins with the folder, which shows the session started in it.
  EXPECT_NE(SshServer::remote_tmux_run({"capture-pane", "-p", "-J", "-t", "=co_zRemote1:"}).find("\n" + folder), std::string::npos)
      << SshServer::remote_tmux_run({"capture-pane", "-p", "-J", "-t", "=co_zRemote1:"});
  EXPECT_FALSE(session_exists("co_zRemote1"));  // not on this machine's server
  EXPECT_FALSE(fs::exists(planted));

  // Two more sessions are made directly on the host, each with a known screen line and sleep in
  // the foreground.
  for (const char* name : {"co_zRemote2", "co_zRemote3"})
    SshServer::remote_tmux_run({"new-session", "-d", "-s", name, "-c", "/", "sh -c 'echo screen of $0; exec sleep 600' " + std::string(name)});

  const std::size_t before = SshServer::runs();
  // The list includes a gone name and a duplicate. One ssh run must answer all of them, with each
  // live session listed once in alive and given one pane entry.
  auto poll = poll_remote_sessions(host, {"co_zRemote1", "co_zGone", "co_zRemote2", "co_zRemote3", "co_zRemote2"});
  ASSERT_TRUE(poll) << poll.error().message;
  EXPECT_EQ(SshServer::runs() - before, 1u);
  EXPECT_EQ(poll->alive, (std::vector<std::string>{"co_zRemote1", "co_zRemote2", "co_zRemote3"}));
  ASSERT_EQ(poll->panes.size(), 3u);
  EXPECT_EQ(poll->panes.at("co_zRemote3").current_command, "sleep");
  EXPECT_NE(poll->panes.at("co_zRemote2").content.find("screen of co_zRemote2\n"), std::string::npos);
  EXPECT_NE(poll->panes.at("co_zRemote1").content.find("typed-in\n"), std::string::npos);

  // A second client attaches to the same session instead of typing the program again.
  auto again = remote_attach_command(host, "co_zRemote1", folder, "echo typed-twice");
  test::Pty second(again->first, again->second, terminal_env());
  // Two clients on co_zRemote1 show that the second attached, while the search below shows its
  // program was never typed in.
  ASSERT_TRUE(test::eventually([] { return SshServer::remote_tmux_run({"list-clients", "-F", "#{client_session}"}) == "co_zRemote1\nco_zRemote1\n"; }));
  EXPECT_EQ(SshServer::remote_tmux_run({"capture-pane", "-p", "-J", "-t", "=co_zRemote1:"}).find("typed-twice"), std::string::npos);

  // The count covers only the sessions killed, so the gone name adds nothing. Both clients then
  // end with status 0 once their session is gone.
  EXPECT_EQ(kill_remote_sessions(host, {"co_zRemote1", "co_zGone", "co_zRemote2", "co_zRemote3"}), 3u);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  // A later poll of a killed session finds nothing alive.
  auto after = poll_remote_sessions(host, {"co_zRemote1"});
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->alive.empty());
}

}  // namespace
}  // namespace kestrum
