import { act, cleanup, render, waitFor } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { useRecordTree, type Tree } from "../model/queries";
import { FreshStore } from "../testing/FreshStore";
import { appendAgent, appendTask, appendWorkspace, setArchived } from "../model/writes";
import { deferred, installFakeHost, type Call } from "../testing/fakeHost";
import { CLOSE_REQUESTED_EVENT } from "../platform/window";
import { MENU_QUIT_REQUESTED, useQuitHandler } from "./useQuitHandler";

type Account = Tree;

let sessions: Set<string>;
let answer: Promise<boolean>;
let failCheck: boolean;
// The host's answer is kept for the program's life; each test here has its own.
let os: string;
vi.mock("../platform/os", () => ({ platform: () => Promise.resolve(os) }));
let calls: Call[];
let listening: Set<string>;

beforeEach(() => {
  localStorage.clear();
  sessions = new Set();
  answer = Promise.resolve(true);
  failCheck = false;
  os = "linux";
  listening = new Set();
  calls = installFakeHost({
    check_tmux_sessions_batch: ({ sessionNames }) => {
      if (failCheck) throw "tmux is gone";
      return (sessionNames as string[]).filter((name) => sessions.has(name));
    },
    kill_tmux_sessions_batch: ({ sessionNames }) => (sessionNames as string[]).forEach((name) => sessions.delete(name)),
    "dialog.confirm": () => answer,
    exit_app: () => null,
    "window.destroy": () => null,
    "event.listen": ({ event }) => void listening.add(event as string),
    "event.unlisten": ({ event }) => void listening.delete(event as string),
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

let quit: () => Promise<void>;

function Quitter() {
  quit = useQuitHandler().handleQuitRequest;
  return null;
}

// Opens the store, lets the test fill it, then installs quit handling.
async function mount(fill: (account: Account) => void = () => {}) {
  let account: Account | undefined;
  function Fill() {
    const me = useRecordTree();
    const [filled, setFilled] = useState(false);
    useEffect(() => {
      if (me.$isLoaded && !account) {
        account = me;
        fill(me);
        setFilled(true);
      }
    }, [me]);
    return filled ? <Quitter /> : null;
  }
  render(
    <FreshStore>
      <Fill />
    </FreshStore>,
  );
  await waitFor(() => expect(account).toBeDefined(), { timeout: 10_000 });
  await waitFor(() => expect(listening).toEqual(new Set([CLOSE_REQUESTED_EVENT, MENU_QUIT_REQUESTED])));
}

/** Three agents with live sessions (one archived, one in an archived task) and one whose session is gone. */
function fillWithAgents() {
  const workspace = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
  const first = appendTask(workspace, { name: "login", type: "local" }, { type: "terminal" });
  const archivedAgent = appendAgent(first.task, { type: "claude-code-cli" });
  setArchived(archivedAgent, true);
  const gone = appendAgent(first.task, { type: "terminal" });
  const second = appendTask(workspace, { name: "docs", type: "local" }, { type: "codex-cli" });
  setArchived(second.task, true);
  for (const agent of [first.agent, archivedAgent, second.agent]) sessions.add(agent.id);
  void gone;
}

const commands = () => calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("event."));
const question = () => calls.find((call) => call.cmd === "dialog.confirm")?.args;

test.each([
  ["no workspace", () => {}, []],
  ["agents none of which runs", () => {
    fillWithAgents();
    sessions.clear();
  }, ["check_tmux_sessions_batch"]],
])("with %s the app exits at once, without a question", async (_name, fill, before) => {
  await mount(fill);
  await act(() => quit());
  await waitFor(() => expect(commands()).toEqual([...before, "exit_app"]));
});

test.each([
  ["Terminate & Quit", true, ["check_tmux_sessions_batch", "dialog.confirm", "kill_tmux_sessions_batch", "exit_app"], 0],
  ["Keep Running & Quit", false, ["check_tmux_sessions_batch", "dialog.confirm", "exit_app"], 3],
])("three live sessions, archived ones included: %s", async (_label, confirmed, expected, left) => {
  answer = Promise.resolve(confirmed);
  await mount(fillWithAgents);
  await act(() => quit());
  await waitFor(() => expect(commands()).toEqual(expected));
  expect(question()).toEqual({
    message: "You have 3 active agent session(s). Do you want to terminate them before quitting?",
    title: "Quit Kestrum",
    kind: "warning",
    okLabel: "Terminate & Quit",
    cancelLabel: "Keep Running & Quit",
  });
  expect(sessions.size).toBe(left);
});

test("when the host fails the app stays open, and the next request starts afresh", async () => {
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  await mount(fillWithAgents);
  failCheck = true;
  await act(() => quit());
  expect(errors.mock.calls).toEqual([["Error during quit handling:", "tmux is gone"]]);
  expect(commands()).toEqual(["check_tmux_sessions_batch"]);

  failCheck = false;
  await act(() => quit());
  await waitFor(() => expect(commands()).toContain("exit_app"));
  expect(commands().filter((cmd) => cmd === "dialog.confirm")).toHaveLength(1);
});

test("a close request is held for the question; a second one while it is asked closes the window", async () => {
  const pending = deferred<boolean>();
  answer = pending.promise;
  await mount(fillWithAgents);
  await act(async () => window.__kestrumEvent!(CLOSE_REQUESTED_EVENT, null));
  await waitFor(() => expect(question()).toBeDefined());
  expect(commands()).not.toContain("window.destroy");

  // The menu's Quit while asking does nothing more.
  await act(async () => window.__kestrumEvent!(MENU_QUIT_REQUESTED, null));
  await act(async () => window.__kestrumEvent!(CLOSE_REQUESTED_EVENT, null));
  await waitFor(() => expect(commands()).toContain("window.destroy"));
  expect(commands().filter((cmd) => cmd === "dialog.confirm")).toHaveLength(1);
  await act(async () => pending.resolve(false));
  await waitFor(() => expect(commands().at(-1)).toBe("exit_app"));
});

test.each([
  ["linux", { ctrlKey: true, key: "q" }, true],
  ["linux", { ctrlKey: true, shiftKey: true, key: "Q" }, false],
  ["macos", { ctrlKey: true, key: "q" }, false],
])("on %s the key %o quits: %s", async (platform, key, quits) => {
  os = platform;
  await mount();
  await act(async () => {
    await Promise.resolve();
    window.dispatchEvent(new KeyboardEvent("keydown", { ...key, bubbles: true }));
  });
  if (quits) await waitFor(() => expect(commands()).toEqual(["exit_app"]));
  else expect(commands()).toEqual([]);
});
