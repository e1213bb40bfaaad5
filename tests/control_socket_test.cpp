/*
 * Tests the Unix-socket control server and the two request layers above it. Each socket test
 * starts a ControlServer in its own folder under the test root, connects with raw sockets, and
 * exchanges newline-terminated JSON lines read back through read_answer. These tests check folder
 * and socket permissions; refusal of a linked folder, a second server and a peer of another user;
 * replacement of a stale socket; error answers for malformed or oversized lines; routing of
 * answers to each connection; and replies sent after a hangup or a stop. PageRequests is checked
 * for answers matched by id, time-outs and a page that is not ready. ControlRequests is checked
 * for which commands go out as events, which are refused, and which are asked of the page.
 */
#include "control/control_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "control/control_requests.hpp"
#include "control/page_requests.hpp"
#include "test_support.hpp"

using kestrum::Json;

namespace {

namespace fs = std::filesystem;

// Only the parent folder is made. The "kestrum" folder inside it is left to ControlServer::start,
// unless a test makes it first.
std::string fresh_folder(const std::string& name) {
  std::string runtime = test::root() + "/runtime-" + name;
  fs::create_directories(runtime);
  return runtime + "/kestrum";
}

// The path is copied without a terminator into the zeroed address, so it must be shorter than
// sun_path. The result is -1 when nothing accepts the connection.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    // send may write only part of the text, hence the loop. MSG_NOSIGNAL turns a hung-up peer into
    // an error instead of SIGPIPE.
    ssize_t wrote = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(wrote, 0);
    sent += static_cast<std::size_t>(wrote);
  }
}

// The next answer line on a connection, parsed; null when the server hangs up first.
Json read_answer(int fd, std::string& buffer) {
  // Bytes after the first newline stay in buffer for the next call, so two answers that arrive in
  // one recv are both returned in turn.
  while (buffer.find('\n') == std::string::npos) {
    pollfd readable{fd, POLLIN, 0};
    // Twenty seconds without data counts as a hang-up.
    if (::poll(&readable, 1, 20'000) <= 0) return nullptr;
    char chunk[4096];
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return nullptr;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  std::string line = buffer.substr(0, buffer.find('\n'));
  buffer.erase(0, line.size() + 1);
  return Json::parse(line);
}

// Answers `echo` with its arguments at once, `later` from another thread after a pause.
void echo_handler(const std::string& cmd, const Json& args, kestrum::ControlReply reply) {
  // The detached thread holds copies of args and reply and answers after the handler has returned,
  // so its answer can come after answers to later requests.
  if (cmd == "later") {
    std::thread([args, reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
      reply(Json{{"ok", args}});
    }).detach();
    return;
  }
  // Any other command gets an "unknown_command" error that names the command.
  reply(cmd == "echo" ? Json{{"ok", args}} : kestrum::control_error("unknown_command", cmd));
}

// A failed start throws, so the test fails at construction. Destroying server stops it, which the
// first test relies on to remove the socket file.
struct Server {
  explicit Server(const std::string& name, kestrum::ControlHandler handler = echo_handler) : folder(fresh_folder(name)) {
    auto started = kestrum::ControlServer::start(folder, std::move(handler));
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
  }
  std::string folder;
  std::unique_ptr<kestrum::ControlServer> server;
};

// lstat reports a link itself rather than its target, and the mask keeps only the permission bits.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

}  // namespace

TEST(ControlSocket, FolderAndSocketAreTheUsersAloneAndGoWithTheServer) {
  std::string path;
  {
    Server running("modes");
    path = running.server->path();
    EXPECT_EQ(path, running.folder + "/control.sock");
    EXPECT_EQ(mode_of(running.folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
  }
  // The socket file is gone once the server has been destroyed.
  EXPECT_FALSE(fs::exists(path));

  // A folder left open by someone is made private again before the socket goes in.
  std::string loose = fresh_folder("loose");
  fs::create_directories(loose);
  ::chmod(loose.c_str(), 0777);
  // The folder was opened to 0777 beforehand, and start must bring it back to 0700.
  auto started = kestrum::ControlServer::start(loose, echo_handler);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(mode_of(loose), 0700u);
}

TEST(ControlSocket, RefusesALinkForAFolderAndASecondAppButReplacesAStaleSocket) {
  std::string target = fresh_folder("target");
  fs::create_directories(target);
  std::string link = fresh_folder("link");
  // The link points at a real folder, yet start still refuses it.
  fs::create_symlink(target, link);
  auto linked = kestrum::ControlServer::start(link, echo_handler);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("not a folder"), std::string::npos) << linked.error();

  Server first("second");
  auto second = kestrum::ControlServer::start(first.folder, echo_handler);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("already listens"), std::string::npos) << second.error();

  // A socket file nobody listens on, as an app that was killed leaves it.
  std::string stale = fresh_folder("stale");
  fs::create_directories(stale);
  ::chmod(stale.c_str(), 0700);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = stale + "/control.sock";
  std::memcpy(address.sun_path, path.data(), path.size());
  // Binding creates the socket file. Closing without listening leaves a file that nothing accepts
  // on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  auto replaced = kestrum::ControlServer::start(stale, echo_handler);
  ASSERT_TRUE(replaced) << replaced.error();
  int client = connect_to(path);
  ASSERT_GE(client, 0);
  std::string buffer;
  // An echo answered here shows that the new server took over the path.
  send_all(client, R"({"cmd":"echo","args":{"n":1}})" "\n");
  EXPECT_EQ(read_answer(client, buffer), (Json{{"ok", {{"n", 1}}}}));
  ::close(client);
}

TEST(ControlSocket, APeerOfAnotherUserIsRefusedEvenWhereTheFilesWouldLetItIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  std::atomic<int> handled = 0;
  Server running("peer", [&handled](const std::string&, const Json&, kestrum::ControlReply reply) {
    ++handled;
    reply(Json{{"ok", true}});
  });
  // Loosened by hand, so that only the peer check stands between the other user and the app.
  for (fs::path folder = running.folder; folder != fs::path(test::root()).parent_path(); folder = folder.parent_path())
    ::chmod(folder.c_str(), 0755);
  ::chmod(running.server->path().c_str(), 0666);
  pid_t child = ::fork();
  if (child == 0) {
    // 65534 is used as the other user and group. Each exit code names a stage, decoded in the
    // message below.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int fd = connect_to(running.server->path());
    if (fd < 0) ::_exit(11);
    std::string request = R"({"cmd":"echo"})" "\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string buffer;
    Json answer = read_answer(fd, buffer);
    // The refusal must come as an error coded "forbidden", and the next read must find the
    // connection closed.
    bool forbidden = answer.is_object() && answer.contains("error") && answer["error"]["code"] == "forbidden";
    // And the server hangs up.
    Json after = read_answer(fd, buffer);
    ::_exit(forbidden && after.is_null() ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(test::root().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no other user, 11: could not connect, 12: not refused";
  // The handler must never run for a refused peer.
  EXPECT_EQ(handled, 0);

  // The app's own user still gets in.
  int fd = connect_to(running.server->path());
  std::string buffer;
  send_all(fd, R"({"cmd":"echo"})" "\n");
  EXPECT_EQ(read_answer(fd, buffer), (Json{{"ok", true}}));
  ::close(fd);
}

TEST(ControlSocket, MalformedAndOversizedRequestsAreAnsweredAndTheConnectionCarriesOn) {
  Server running("malformed");
  int fd = connect_to(running.server->path());
  ASSERT_GE(fd, 0);
  std::string buffer;
  struct Case {
    std::string line;
    Json id;
    std::string code;
  };
  // "[1,2]" parses but is not an object. A missing cmd or array args still echoes the id. A
  // duplicate key fails strict parsing, so no id is recovered. A line past the limit is
  // "too_large" with no id.
  const std::vector<Case> cases{
      {"not json", nullptr, "malformed"},
      {"[1,2]", nullptr, "malformed"},
      {R"({"id":7,"args":{}})", 7, "malformed"},
      {R"({"id":"x","cmd":"echo","args":[1]})", "x", "malformed"},
      {R"({"id":8,"cmd":"echo","args":{"a":1,"a":2}})", nullptr, "malformed"},
      {R"({"id":9,"cmd":"nope"})", 9, "unknown_command"},
      {std::string(kestrum::control_request_limit + 10, 'x'), nullptr, "too_large"},
  };
  for (const auto& c : cases) {
    send_all(fd, c.line + "\n");
    Json answer = read_answer(fd, buffer);
    ASSERT_TRUE(answer.is_object()) << c.line.substr(0, 40);
    EXPECT_EQ(answer.value("id", Json()), c.id) << c.line.substr(0, 40);
    EXPECT_EQ(answer["error"]["code"], c.code) << c.line.substr(0, 40);
    EXPECT_TRUE(answer["error"]["message"].is_string());
    // Each bad line is followed by a good one on the same connection.
    send_all(fd, R"({"id":1,"cmd":"echo","args":{"still":"here"}})" "\n");
    EXPECT_EQ(read_answer(fd, buffer), (Json{{"id", 1}, {"ok", {{"still", "here"}}}}));
  }

  // An oversized line sent in pieces, with no newline until long after the limit, is refused once.
  std::string piece(256 * 1024, 'y');
  for (int i = 0; i < 8; ++i) send_all(fd, piece);
  send_all(fd, "\n" R"({"id":2,"cmd":"echo"})" "\n");
  EXPECT_EQ(read_answer(fd, buffer)["error"]["code"], "too_large");
  // Echo without args answers with an empty object.
  EXPECT_EQ(read_answer(fd, buffer), (Json{{"id", 2}, {"ok", Json::object()}}));
  ::close(fd);
}

TEST(ControlSocket, ConcurrentClientsEachGetTheirOwnAnswersWhateverOrderTheyComeIn) {
  Server running("concurrent");
  constexpr int clients = 16;
  std::vector<std::thread> threads;
  std::atomic<int> right = 0;
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      int fd = connect_to(running.server->path());
      if (fd < 0) return;
      // Two requests in one write; the first is answered last.
      std::string requests = Json{{"id", 1}, {"cmd", "later"}, {"args", {{"ms", 200}, {"client", client}}}}.dump() + "\n" +
                             Json{{"id", 2}, {"cmd", "echo"}, {"args", {{"client", client}}}}.dump() + "\n";
      send_all(fd, requests);
      std::string buffer;
      Json first = read_answer(fd, buffer);
      Json second = read_answer(fd, buffer);
      if (first == Json{{"id", 2}, {"ok", {{"client", client}}}} &&
          second == Json{{"id", 1}, {"ok", {{"ms", 200}, {"client", client}}}})
        ++right;
      ::close(fd);
    });
  }
  for (auto& thread : threads) thread.join();
  // right counts the clients whose two answers both came back correct and in the expected order.
  EXPECT_EQ(right, clients);
}

TEST(ControlSocket, AnAnswerForAClientThatHungUpOrAServerThatStoppedGoesNowhere) {
  // The handler keeps the reply without answering, under the mutex, because it runs on a server
  // thread.
  kestrum::ControlReply kept;
  std::mutex mutex;
  {
    Server running("hangup", [&](const std::string&, const Json&, kestrum::ControlReply reply) {
      std::lock_guard lock(mutex);
      kept = reply;
    });
    int fd = connect_to(running.server->path());
    send_all(fd, R"({"cmd":"echo"})" "\n");
    ASSERT_TRUE(test::eventually([&] {
      std::lock_guard lock(mutex);
      return static_cast<bool>(kept);
    }));
    ::close(fd);
    // Replying after the client closed must not disturb the server, and the connection that
    // follows shows it still accepts.
    kept(Json{{"ok", 1}});
    // The server still serves others.
    int other = connect_to(running.server->path());
    EXPECT_GE(other, 0);
    ::close(other);
  }
  // This reply comes after the server has been destroyed.
  kept(Json{{"ok", 2}});
}

TEST(PageRequests, AnswersByIdAndTimesOutThoseThePageLeaves) {
  std::mutex mutex;
  std::vector<Json> delivered;
  bool page_ready = true;
  // The callback records each request sent to the page and accepts it only while page_ready is
  // true.
  kestrum::PageRequests page([&](const Json& request) {
    std::lock_guard lock(mutex);
    delivered.push_back(request);
    return page_ready;
  });
  std::vector<Json> answers(4);
  std::atomic<int> count = 0;
  auto answer_into = [&](int slot) {
    return [&, slot](Json answer) {
      answers[slot] = std::move(answer);
      ++count;
    };
  };
  page.ask("list", Json{{"a", 1}}, std::chrono::seconds(20), answer_into(0));
  page.ask("wait", Json::object(), std::chrono::milliseconds(100), answer_into(1));
  page.ask("status", Json::object(), std::chrono::seconds(20), answer_into(2));
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0]["cmd"], "list");
  EXPECT_EQ(delivered[0]["args"], (Json{{"a", 1}}));
  std::string first = delivered[0]["id"];
  // 36 characters is the length of a textual UUID.
  EXPECT_EQ(first.size(), 36u);

  // An answer is accepted only once, and only for a pending id.
  EXPECT_TRUE(page.answer(first, Json{{"ok", {{"workspaces", Json::array()}}}}));
  EXPECT_FALSE(page.answer(first, Json{{"ok", 1}})) << "answered twice";
  EXPECT_FALSE(page.answer("not-an-id", Json{{"ok", 1}}));
  // An answer of the wrong shape is the page's fault, not the caller's.
  EXPECT_TRUE(page.answer(delivered[2]["id"], Json{{"ok", 1}, {"extra", 2}}));
  // Slot 1's 100 ms time-out fires on its own, so the test polls until three answers have arrived.
  ASSERT_TRUE(test::eventually([&] { return count == 3; }));
  EXPECT_EQ(answers[0], (Json{{"ok", {{"workspaces", Json::array()}}}}));
  EXPECT_EQ(answers[1]["error"]["code"], "timeout");
  // Because of the extra key, the caller gets an "internal" error instead of the page's value.
  EXPECT_EQ(answers[2]["error"]["code"], "internal");
  EXPECT_FALSE(page.answer(delivered[1]["id"], Json{{"ok", 1}})) << "timed out already";

  page_ready = false;
  page.ask("list", Json::object(), std::chrono::seconds(20), answer_into(3));
  // The "not_ready" answer is delivered during ask itself, with no wait.
  EXPECT_EQ(answers[3]["error"]["code"], "not_ready");
}

TEST(ControlRequests, AgentEventsGoStraightToThePageAndTheRestAreAskedOfIt) {
  std::vector<Json> asked;
  std::vector<Json> events;
  // Declared before the page, which answers what is still open when it goes.
  std::vector<Json> answers;
  auto keep = [&](Json answer) { answers.push_back(std::move(answer)); };
  kestrum::PageRequests page([&](const Json& request) {
    asked.push_back(request);
    return true;
  });
  kestrum::ControlRequests requests(page, [&](const Json& event) { events.push_back(event); });

  // Only the first event is forwarded, with "extra" dropped. The Notification event, the event
  // without an agent, the unknown command and the negative timeout are each answered with an
  // error. The last "wait" goes to the page and stays open, so there are five answers.
  requests.handle("agent-event", Json{{"agent", "co_z1"}, {"event", "PermissionRequest"}, {"at", 1766000000000}, {"extra", 1}}, keep);
  requests.handle("agent-event", Json{{"agent", "co_z1"}, {"event", "Notification"}}, keep);
  requests.handle("agent-event", Json{{"event", "Stop"}}, keep);
  requests.handle("format-disk", Json::object(), keep);
  requests.handle("wait", Json{{"agent", "a"}, {"timeout", -1}}, keep);
  requests.handle("wait", Json{{"agent", "a"}, {"until", "idle"}}, keep);
  EXPECT_EQ(events, (std::vector<Json>{Json{{"agent", "co_z1"}, {"event", "PermissionRequest"}, {"at", 1766000000000}}}));
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], (Json{{"ok", nullptr}}));
  EXPECT_EQ(answers[1]["error"]["code"], "usage");
  EXPECT_EQ(answers[2]["error"]["code"], "usage");
  EXPECT_EQ(answers[3]["error"]["code"], "unknown_command");
  EXPECT_EQ(answers[4]["error"]["code"], "usage");
  // The page is told the time-out it has, the default when none was given.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["cmd"], "wait");
  // The page receives the default timeout of 600 when the request gave none.
  EXPECT_EQ(asked[0]["args"], (Json{{"agent", "a"}, {"until", "idle"}, {"timeout", 600}}));
}
