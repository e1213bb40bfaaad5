// kestrum-ctl: the running app's command line, for scripts and for agents.
// Speaks to the app's control socket; one request, one answer.
// Exit codes: 0 done, 1 refused, 2 usage, 3 the app is not running.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/control_socket.hpp"

namespace {

using kestrum::Json;

// Exit codes the program returns, matching the list `print_help` prints; `usage` returns 2, and
// `call` turns each failure into 1 or 3.
constexpr int done = 0;
constexpr int refused = 1;
constexpr int usage_error = 2;
constexpr int not_running = 3;

// One option of a command; `parse` matches words against `name` exactly, so a flag is only ever
// given in its long `--name` form.
struct Flag {
  const char* name;
  // Decides how `parse` reads the flag: a switch refuses `=value`, and a valued flag takes its
  // value after `=` or from the next word.
  const char* value;  // the value's name, or null for a switch
  const char* help;
};

// A row of the command table, which drives parsing, both help texts and the operand count check in
// `parse`.
struct Command {
  const char* name;
  // Required operands, in the order `run` indexes them; `parse` refuses any other count, so `run`
  // may read `operands[0]` and `operands[1]` without checks.
  std::vector<const char*> operands;
  std::vector<Flag> flags;
  const char* summary;
  const char* optional_operand = nullptr;  // one more operand that may be left out
};

// Flags shared by several commands; each command lists in its own table row the ones it accepts.
const Flag json_flag{"--json", nullptr, "print the app's answer as JSON"};
const Flag agent_flag{"--agent", "PROGRAM", "the agent's program: terminal (the default), claude or codex"};
const Flag prompt_flag{"--prompt", "TEXT", "the first prompt the agent's program starts with"};

// A function-local static, so the table is built once, on first use, and every caller sees the
// same `Command` addresses.
const std::vector<Command>& commands() {
  static const std::vector<Command> table{
      {"list", {}, {json_flag}, "List workspaces, tasks and agents with each agent's id, program and status."},
      {"status", {"AGENT"}, {json_flag}, "Print an agent's status: idle, busy, waiting, terminated or unreachable."},
      {"new-task",
       {"WORKSPACE", "NAME"},
       {agent_flag, {"--worktree", nullptr, "give the task a git worktree of its own"}, prompt_flag, json_flag},
       "Create a task with one agent in a workspace; prints the new agent's id."},
      {"new-agent", {"TASK", "NAME"}, {agent_flag, prompt_flag, json_flag}, "Add an agent to a task; prints its id."},
      {"send",
       {"AGENT", "TEXT"},
       {{"--force", nullptr, "send even while the agent is busy"}, json_flag},
       "Send TEXT to an agent as if typed and submitted. Refused while the agent\n"
       "waits on a question, while its input holds a draft, and (unless --force)\n"
       "while it is busy."},
      {"wait",
       {"AGENT"},
       {{"--until", "STATE", "idle, waiting or busy (required)"},
        {"--timeout", "SECONDS", "give up after this long (default 600); exit 1"},
        json_flag},
       "Wait until an agent is in the given state."},
      {"screen", {"AGENT"}, {json_flag}, "Print what the agent's terminal shows, as text."},
      {"archive", {"TASK"}, {json_flag}, "Archive a task."},
      {"usage",
       {},
       {json_flag},
       "Print what agents used: per agent its input, output, cache-write and\n"
       "cache-read tokens, model, turns, context fill and cost, then the total; of\n"
       "one agent, the agents of a task or of a workspace, or of every agent.",
       "AGENT|TASK|WORKSPACE"},
      {"agent-event",
       {},
       {{"--agent", "ID", "the agent's id"}, {"--event", "NAME", "the program's event"}},
       "Used by the agent programs' hooks, which the app sets up: tells the app of\n"
       "an event of the agent's program. Prints nothing and always exits 0."},
  };
  return table;
}

// General help: one line per command, taken from the first line of its summary; `agent-event` is
// left out since only hooks call it.
void print_help(FILE* out) {
  std::fprintf(out,
               "Usage: kestrum-ctl COMMAND [ARGUMENTS] [OPTIONS]\n\n"
               "Controls the running Kestrum app. AGENT, TASK and WORKSPACE are ids or names;\n"
               "a name that more than one has is refused with the candidates listed.\n\nCommands:\n");
  for (const auto& command : commands()) {
    if (std::strcmp(command.name, "agent-event") == 0) continue;
    // Cuts the summary at its first newline (or keeps all of it when there is none), so multi-line
    // summaries show only their opening sentence here.
    std::string first_line(command.summary, std::strcspn(command.summary, "\n"));
    std::fprintf(out, "  %-11s %s\n", command.name, first_line.c_str());
  }
  std::fprintf(out,
               "\nRun `kestrum-ctl COMMAND --help` for a command's arguments.\n"
               "Exit codes: 0 done, 1 refused, 2 usage, 3 the app is not running.\n");
}

// Builds the synopsis from the table, e.g. for `wait`: `Usage: kestrum-ctl wait AGENT [--until
// STATE] [--timeout SECONDS] [--json]`, then the full summary and one line per flag.
void print_command_help(const Command& command, FILE* out) {
  std::string line = std::string("Usage: kestrum-ctl ") + command.name;
  for (const char* operand : command.operands) line += std::string(" ") + operand;
  if (command.optional_operand) line += std::string(" [") + command.optional_operand + "]";
  for (const auto& flag : command.flags)
    line += std::string(" [") + flag.name + (flag.value ? std::string(" ") + flag.value : "") + "]";
  std::fprintf(out, "%s\n\n%s\n", line.c_str(), command.summary);
  if (!command.flags.empty()) std::fprintf(out, "\nOptions:\n");
  for (const auto& flag : command.flags) {
    std::string name = std::string(flag.name) + (flag.value ? std::string(" ") + flag.value : "");
    std::fprintf(out, "  %-18s %s\n", name.c_str(), flag.help);
  }
}

// Reports a command line the program could not take, points at the right help and returns exit
// code 2 for `main` or `run` to return.
int usage(const std::string& message, const Command* command = nullptr) {
  std::fprintf(stderr, "kestrum-ctl: %s\n", message.c_str());
  if (command) std::fprintf(stderr, "Run `kestrum-ctl %s --help` for its usage.\n", command->name);
  else std::fprintf(stderr, "Run `kestrum-ctl --help` for the commands.\n");
  return usage_error;
}

// The command line as `parse` left it: free words in order, and each flag with its value, or none
// for a switch.
struct Parsed {
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::optional<std::string>>> flags;

  // Returns the empty string for a switch that was given, so `has` works for switches and valued
  // flags alike; `parse` refuses duplicates, so the first match is the only one.
  std::optional<std::string> value(const char* name) const {
    for (const auto& [flag, value] : flags)
      if (flag == name) return value.value_or("");
    return std::nullopt;
  }
  bool has(const char* name) const { return value(name).has_value(); }
};

// Options may come before, between or after the operands; `--` ends them.
std::expected<Parsed, std::string> parse(const Command& command, int argc, char** argv) {
  // Words are taken left to right; once `--` is seen every later word, even another `--` or one
  // starting with `--`, is an operand.
  Parsed parsed;
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    if (options && word == "--") {
      options = false;
      continue;
    }
    // Only words starting with two dashes are options; `-x` or a lone `-` is an operand.
    if (!options || !word.starts_with("--")) {
      parsed.operands.push_back(word);
      continue;
    }
    std::optional<std::string> inline_value;
    // `--timeout=30` splits into `--timeout` and `30`; `--prompt=` gives an empty value, which is
    // not the same as no value.
    if (auto equals = word.find('='); equals != std::string::npos) {
      inline_value = word.substr(equals + 1);
      word.resize(equals);
    }
    const Flag* flag = nullptr;
    for (const auto& known : command.flags)
      if (word == known.name) flag = &known;
    if (!flag) return std::unexpected("unknown option " + word);
    if (parsed.has(flag->name)) return std::unexpected(word + " given twice");
    if (!flag->value) {
      if (inline_value) return std::unexpected(word + " takes no value");
      parsed.flags.emplace_back(word, std::nullopt);
    } else if (inline_value) {
      parsed.flags.emplace_back(word, inline_value);
    } else if (i + 1 < argc) {
      parsed.flags.emplace_back(word, std::string(argv[++i]));
    } else {
      return std::unexpected(word + " needs a value (" + flag->value + ")");
    }
  }
  // The one optional operand counts only when exactly one word more than the required ones is
  // given; for `usage` that allows zero or one operand.
  bool optional_given = command.optional_operand && parsed.operands.size() == command.operands.size() + 1;
  if (parsed.operands.size() != command.operands.size() && !optional_given) {
    std::string wanted;
    for (const char* operand : command.operands) wanted += std::string(" ") + operand;
    return std::unexpected(std::string(command.name) + " takes" + (wanted.empty() ? " no operands" : wanted));
  }
  return parsed;
}

// A failed call: the exit code to return and the message to print on stderr.
struct Failure {
  int code;
  std::string message;
};

// One request and its answer line. The app answers every request, with a
// time-out of its own where it waits; `limit` only guards against a hang.
std::expected<Json, Failure> call(const std::string& cmd, const Json& args, std::chrono::milliseconds limit) {
  // Looked up anew on each call; when no folder can be named the app is taken as not running, exit
  // 3.
  auto folder = kestrum::control_folder();
  if (!folder) return std::unexpected(Failure{not_running, "Kestrum is not running (" + folder.error() + ")"});
  std::string path = kestrum::control_socket_path(*folder);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Failure{refused, std::string("cannot make a socket: ") + std::strerror(errno)});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero in `sun_path`; `address` was zeroed, so the
  // copy below stays terminated.
  if (path.size() >= sizeof address.sun_path) return std::unexpected(Failure{not_running, path + " is too long for a socket"});
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    ::close(fd);
    // No socket file, or a socket nobody accepts on, is the usual sign that the app is not
    // running.
    if (error == ENOENT || error == ECONNREFUSED)
      return std::unexpected(Failure{not_running, "Kestrum is not running (nothing listens on " + path + ")"});
    return std::unexpected(Failure{not_running, "cannot reach Kestrum on " + path + ": " + std::strerror(error)});
  }
  // One JSON object on one line; invalid UTF-8 in the operands is replaced instead of throwing, so
  // any argument can be sent.
  std::string request = Json{{"cmd", cmd}, {"args", args}}.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  for (std::size_t sent = 0; sent < request.size();) {
    // `MSG_NOSIGNAL` makes a closed peer show as an error here, not as a SIGPIPE that would end
    // the program.
    ssize_t wrote = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      ::close(fd);
      return std::unexpected(Failure{not_running, "Kestrum closed the connection"});
    }
    sent += static_cast<std::size_t>(wrote);
  }
  std::string answer;
  // The deadline is fixed once, and the time left is recomputed each pass, so retries after EINTR
  // do not extend the wait beyond `limit`.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (answer.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    // A poll that times out, or no time left, ends with exit 1, as a refusal, not as the app being
    // down.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      ::close(fd);
      return std::unexpected(Failure{refused, "Kestrum did not answer in time"});
    }
    char chunk[64 * 1024];
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      return std::unexpected(Failure{not_running, "Kestrum closed the connection before it answered"});
    }
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Only the first line is the answer; anything the app sent after it is dropped.
  answer.resize(answer.find('\n'));
  auto parsed = kestrum::parse_json_strict(answer);
  if (!parsed || !parsed->is_object()) return std::unexpected(Failure{refused, "Kestrum gave an answer that is not JSON"});
  // An error object becomes the failure: code `usage` exits 2 and any other exits 1, and a missing
  // code or message falls back to `error` and `refused`.
  if (parsed->contains("error")) {
    const Json& error = (*parsed)["error"];
    std::string code = error.value("code", "error");
    std::string message = error.value("message", "refused");
    // Candidates of an ambiguous name come with the error.
    if (error.contains("candidates") && error["candidates"].is_array())
      for (const auto& candidate : error["candidates"]) message += "\n  " + candidate.value("id", "") + "  " + candidate.value("path", "");
    return std::unexpected(Failure{code == "usage" ? usage_error : refused, message});
  }
  // The payload is under `ok`; an answer with neither `ok` nor `error` gives a null value, which
  // the printers read as empty fields.
  return parsed->value("ok", Json());
}

// Maps the `--agent` word to the app's program type; the empty string marks a word that is not one
// of the three.
std::string program_type(const std::string& program) {
  if (program == "terminal") return "terminal";
  if (program == "claude") return "claude-code-cli";
  if (program == "codex") return "codex-cli";
  return "";
}

// The reverse mapping for display; a type with no short name, such as `terminal`, is shown as it
// came.
std::string program_name(const std::string& type) {
  if (type == "claude-code-cli") return "claude";
  if (type == "codex-cli") return "codex";
  return type;
}

// Empty when the key is missing or its value is not a string, so printers never throw on an answer
// of another shape.
std::string text_of(const Json& value, const char* key) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : "";
}

// Pads every column but the last to its widest cell plus two spaces; rows may differ in length.
void print_table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t column = 0; column < row.size(); ++column) {
      if (widths.size() <= column) widths.push_back(0);
      // Columns count characters, not bytes, for names in any script.
      std::size_t length = 0;
      // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so `café`, five bytes,
      // counts as four.
      for (unsigned char c : row[column]) length += (c & 0xC0) != 0x80;
      widths[column] = std::max(widths[column], length);
    }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      if (column + 1 == row.size()) break;
      std::size_t length = 0;
      for (unsigned char c : row[column]) length += (c & 0xC0) != 0x80;
      line += std::string(widths[column] - length + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

// A dash stands for a missing or non-numeric count, so the table keeps its columns.
std::string count_of(const Json& value, const char* key) {
  auto it = value.find(key);
  return it != value.end() && it->is_number() ? std::to_string(it->get<std::uint64_t>()) : "-";
}

// Two decimals, e.g. a cost of 1.236 shows as `$1.24`; a missing cost shows as `$0.00`.
std::string dollars_of(const Json& value) {
  char text[32];
  std::snprintf(text, sizeof text, "$%.2f", value.value("cost", 0.0));
  std::string shown = text;
  // Tokens of a model without a price are not in the cost.
  if (!value.value("unpricedModels", Json::array()).empty()) shown += "+";
  return shown;
}

// One row per agent, then a TOTAL row that leaves blank the columns with no sum (turns, context).
void print_usage(const Json& answer) {
  std::vector<std::vector<std::string>> rows{
      {"AGENT", "ID", "PROGRAM", "MODEL", "INPUT", "OUTPUT", "CACHE WRITE", "CACHE READ", "TURNS", "CONTEXT", "COST"}};
  for (const auto& agent : answer.value("agents", Json::array())) {
    std::string context = "-";
    // The fill is a fraction rounded to a whole percent: 0.456 gives 45.6 + 0.5 = 46.1, shown as
    // `46%`.
    if (agent.contains("contextFill") && agent["contextFill"].is_number())
      context = std::to_string(static_cast<int>(agent["contextFill"].get<double>() * 100 + 0.5)) + "%";
    rows.push_back({text_of(agent, "name"), text_of(agent, "agent"), program_name(text_of(agent, "program")),
                    agent.contains("model") && agent["model"].is_string() ? agent["model"].get<std::string>() : "-",
                    count_of(agent, "input"), count_of(agent, "output"), count_of(agent, "cacheWrite"),
                    count_of(agent, "cacheRead"), count_of(agent, "turns"), context, dollars_of(agent)});
  }
  const Json total = answer.value("total", Json::object());
  rows.push_back({"TOTAL", "", "", "", count_of(total, "input"), count_of(total, "output"), count_of(total, "cacheWrite"),
                  count_of(total, "cacheRead"), "", "", dollars_of(total)});
  print_table(rows);
  // Models without a price are listed after the table, so the `+` on a cost can be told apart from
  // a rounding mark.
  for (const auto& model : total.value("unpricedModels", Json::array()))
    if (model.is_string()) std::printf("no price for %s: its tokens are not in the cost\n", model.get<std::string>().c_str());
}

// One row per agent, naming its workspace and task; a workspace or task without agents gets no
// row.
void print_list(const Json& answer) {
  std::vector<std::vector<std::string>> rows{{"WORKSPACE", "TASK", "AGENT", "ID", "PROGRAM", "STATUS"}};
  for (const auto& workspace : answer.value("workspaces", Json::array()))
    for (const auto& task : workspace.value("tasks", Json::array()))
      for (const auto& agent : task.value("agents", Json::array()))
        rows.push_back({text_of(workspace, "name"), text_of(task, "name"), text_of(agent, "name"), text_of(agent, "id"),
                        program_name(text_of(agent, "program")), text_of(agent, "status")});
  print_table(rows);
}

// The hooks' way in: whatever happens, the program that ran the hook must
// not wait on it, see its output or read a failure into it.
int report_agent_event(const Parsed& parsed) {
  // When the program ran the hook: hooks run side by side, and their reports may arrive out of order.
  auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Both options are needed; without either, nothing is sent, yet the hook still exits 0.
  auto agent = parsed.value("--agent");
  auto event = parsed.value("--event");
  // The answer and any failure are ignored, and the short limit keeps a stalled app from holding
  // up the hook.
  if (agent && event) (void)call("agent-event", Json{{"agent", *agent}, {"event", *event}, {"at", at}}, std::chrono::seconds(2));
  // The hook's input is not needed; what is there is read so the program is
  // not left writing into a closed pipe, for a moment only, since a program
  // may wait on the hook before it goes on.
  auto drain_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  char discard[64 * 1024];
  // A terminal on stdin means no hook input to drain; the loop also stops at end of input, a read
  // error, or no data within the 100 ms.
  while (!::isatty(STDIN_FILENO)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_until - std::chrono::steady_clock::now());
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&input, 1, static_cast<int>(left.count())) <= 0) break;
    if (::read(STDIN_FILENO, discard, sizeof discard) <= 0) break;
  }
  return done;
}

// Turns operands and flags into the request's `args`, calls the app, then prints either its raw
// JSON or a short text form.
int run(const Command& command, const Parsed& parsed) {
  const bool json = parsed.has("--json");
  const auto& operands = parsed.operands;
  Json args = Json::object();
  std::string name = command.name;
  // Three minutes for any command that does not wait; `wait` replaces it below.
  auto limit = std::chrono::milliseconds(180'000);

  if (name == "status" || name == "send" || name == "wait" || name == "screen") args["agent"] = operands[0];
  if (name == "archive") args["task"] = operands[0];
  if (name == "usage" && !operands.empty()) args["of"] = operands[0];
  if (name == "new-task" || name == "new-agent") {
    args[name == "new-task" ? "workspace" : "task"] = operands[0];
    args["name"] = operands[1];
    std::string program = parsed.value("--agent").value_or("terminal");
    // Checked here, before the app is called, so a wrong program name exits 2 with this command's
    // help hint.
    if (program_type(program).empty()) return usage("--agent must be terminal, claude or codex", &command);
    args["program"] = program_type(program);
    if (auto prompt = parsed.value("--prompt")) args["prompt"] = *prompt;
    if (name == "new-task") args["worktree"] = parsed.has("--worktree");
  }
  if (name == "send") {
    args["text"] = operands[1];
    args["force"] = parsed.has("--force");
  }
  if (name == "wait") {
    auto until = parsed.value("--until");
    if (!until) return usage("wait needs --until idle|waiting|busy", &command);
    if (*until != "idle" && *until != "waiting" && *until != "busy") return usage("--until must be idle, waiting or busy", &command);
    args["until"] = *until;
    double seconds = 600;
    if (auto timeout = parsed.value("--timeout")) {
      char* end = nullptr;
      // The whole text must be a number: `30s` stops `strtod` early and is refused, and NaN fails
      // both comparisons.
      seconds = std::strtod(timeout->c_str(), &end);
      if (timeout->empty() || *end != '\0' || !(seconds >= 0 && seconds <= 86400))
        return usage("--timeout must be a number of seconds from 0 to 86400", &command);
    }
    args["timeout"] = seconds;
    // The app's own wait plus a minute of slack, e.g. `--timeout 30` gives a local limit of 90 000
    // ms, so the app's timeout answer arrives first.
    limit = std::chrono::milliseconds(static_cast<long long>(seconds * 1000)) + std::chrono::seconds(60);
  }

  auto answer = call(name, args, limit);
  if (!answer) {
    std::fprintf(stderr, "kestrum-ctl: %s\n", answer.error().message.c_str());
    return answer.error().code;
  }
  // With `--json` the payload is printed as given, indented two spaces, whatever the command.
  if (json) {
    std::printf("%s\n", answer->dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    return done;
  }
  if (name == "list") print_list(*answer);
  if (name == "usage") print_usage(*answer);
  if (name == "status" || name == "wait") std::printf("%s\n", text_of(*answer, "status").c_str());
  if (name == "new-task" || name == "new-agent") std::printf("%s\n", text_of(answer->value("agent", Json::object()), "id").c_str());
  if (name == "screen") {
    std::string text = text_of(*answer, "text");
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Screen text is written byte for byte, with a newline added only when it lacks one, so the
    // shell prompt starts on its own line.
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  }
  if (name == "archive") std::printf("archived %s\n", text_of(answer->value("task", Json::object()), "id").c_str());
  return done;
}

}  // namespace

// Order matters: global help, then command lookup, then a scan for a command's `--help`, and only
// then parsing, so help is printed even when the rest of the line would be refused.
int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    // `kestrum-ctl help send` shows that command's help; a second word that names no command falls
    // through to the general help.
    if (argc > 2)
      for (const auto& command : commands())
        if (argv[2] == std::string(command.name)) return print_command_help(command, stdout), done;
    print_help(stdout);
    return done;
  }
  const Command* command = nullptr;
  for (const auto& known : commands())
    if (first == known.name) command = &known;
  if (!command) return usage("unknown command " + first);
  // The scan stops at `--`, so a `--help` after it is an operand; before it, `--help` wins even
  // where it would be an option's value.
  for (int i = 2; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return print_command_help(*command, stdout), done;

  auto parsed = parse(*command, argc - 2, argv + 2);
  // A hook must never see a failure: a line that does not parse still exits 0, without telling the
  // app anything.
  if (first == "agent-event") return parsed ? report_agent_event(*parsed) : done;
  if (!parsed) return usage(parsed.error(), command);
  return run(*command, *parsed);
}
