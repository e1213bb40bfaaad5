import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { deferred, installFakeHost, type Call } from "../testing/fakeHost";
import { useRecordTree, type Tree } from "../model/queries";
import { FreshStore } from "../testing/FreshStore";
import { appendAgent, appendTask, appendWorkspace, setArchived, setName } from "../model/writes";
import { AdvancedSection } from "./AdvancedSection";

type Account = Tree;

/** The tmux server: which sessions run. A kill may be held or refused by the test. */
let sessions: Set<string>;
let killGate: Promise<void> | undefined;
let failCheck: boolean;
let failKill: boolean;
let calls: Call[];

beforeEach(() => {
  localStorage.clear();
  sessions = new Set();
  killGate = undefined;
  failCheck = false;
  failKill = false;
  calls = installFakeHost({
    check_tmux_sessions_batch: ({ sessionNames }) => {
      if (failCheck) throw "tmux is gone";
      return (sessionNames as string[]).filter((name) => sessions.has(name));
    },
    kill_tmux_sessions_batch: async ({ sessionNames }) => {
      await killGate;
      if (failKill) throw "no server";
      for (const name of sessionNames as string[]) sessions.delete(name);
    },
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const STORE_LIMIT = { timeout: 10_000 };

// Opens the store, lets the test fill it, then shows the section.
async function show(fill: (account: Account) => void) {
  let account: Account | undefined;
  function Fill() {
    const me = useRecordTree();
    useEffect(() => {
      if (me.$isLoaded && !account) {
        account = me;
        fill(me);
      }
    }, [me]);
    return account ? <AdvancedSection /> : null;
  }
  render(
    <FreshStore>
      <Fill />
    </FreshStore>,
  );
  await waitFor(() => expect(account).toBeDefined(), STORE_LIMIT);
  await waitFor(() => expect(screen.getByRole("button", { name: "Refresh" }).hasAttribute("disabled")).toBe(false));
  return account!;
}

const checks = () => calls.filter((call) => call.cmd === "check_tmux_sessions_batch");
const count = () => screen.getByText(/active session/).textContent;
const killButton = (agent: string) =>
  within(screen.getByRole("listitem", { name: agent })).getByRole("button", { name: "Kill Session" }) as HTMLButtonElement;
const agentNames = () => screen.queryAllByRole("listitem").map((row) => row.getAttribute("aria-label"));

test("a store without agents shows none and asks the host nothing", async () => {
  await show(() => appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" }));
  expect(count()).toBe("No active sessions");
  expect(checks()).toEqual([]);
});

test("lists only running agents, archived ones too, under their workspace and task", async () => {
  const ids: Record<string, string> = {};
  await show(() => {
    const api = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
    const login = appendTask(api, { name: "fix login", type: "local" }, { name: "claude", type: "claude-code-cli" });
    ids.claude = login.agent.id;
    ids.idle = appendAgent(login.task, { name: "idle shell", type: "terminal" }).id;
    const old = appendTask(api, { type: "worktree" }, { type: "codex-cli" });
    setArchived(old.task, true);
    ids.codex = old.agent.id;
    const gone = appendAgent(old.task, { name: "archived shell", type: "terminal" });
    setArchived(gone, true);
    ids.gone = gone.id;
    const quiet = appendWorkspace({ name: "quiet", initials: "QU", path: "/srv/quiet" });
    ids.quiet = appendTask(quiet, { name: "nothing", type: "local" }, { type: "terminal" }).agent.id;
    const unnamed = appendWorkspace({ name: "", initials: "", path: "/srv/x" });
    ids.unnamed = appendTask(unnamed, { name: "x", type: "local" }, { name: "x shell", type: "terminal" }).agent.id;
    for (const running of ["claude", "codex", "gone", "unnamed"]) sessions.add(ids[running]!);
  });

  expect(count()).toBe("4 active sessions");
  expect(checks().map((call) => (call.args.sessionNames as string[]).sort())).toEqual([Object.values(ids).sort()]);
  const text = document.body.textContent!;
  expect(text).not.toContain("quiet");
  expect(text).not.toContain("idle shell");
  expect(agentNames()).toEqual(["claude", "Unnamed Agent", "archived shell", "x shell"]);
  expect(screen.getByText("Unnamed Workspace")).toBeTruthy();

  // "Archived" marks the archived task only, not the task of the live agent.
  const badgeOf = (task: string) => within(screen.getByText(task).closest("p")!).queryByText("Archived") !== null;
  expect([badgeOf("fix login"), badgeOf("Unnamed Task")]).toEqual([false, true]);

  const details = (agent: string) => within(screen.getByRole("listitem", { name: agent })).getAllByText(/\.\.\./)[0]!;
  expect(details("claude").parentElement!.textContent).toBe(`Claude Code · ${ids.claude!.slice(0, 20)}...`);
  expect(details("Unnamed Agent").parentElement!.textContent).toMatch(/^Codex · /);
  expect(details("x shell").parentElement!.textContent).toMatch(/^Terminal · /);
});

test("a kill ends one session, disables only its own button, and the list and count follow", async () => {
  const ids: string[] = [];
  await show(() => {
    const api = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
    const one = appendTask(api, { name: "one", type: "local" }, { name: "first", type: "terminal" });
    const two = appendTask(api, { name: "two", type: "local" }, { name: "second", type: "terminal" });
    ids.push(one.agent.id, two.agent.id);
    ids.forEach((id) => sessions.add(id));
  });
  expect(count()).toBe("2 active sessions");

  const gate = deferred<void>();
  killGate = gate.promise;
  fireEvent.click(killButton("first"));
  expect([killButton("first").disabled, killButton("second").disabled]).toEqual([true, false]);
  await act(async () => gate.resolve());

  expect(calls.filter((call) => call.cmd === "kill_tmux_sessions_batch")).toEqual([
    { cmd: "kill_tmux_sessions_batch", args: { sessionNames: [ids[0]] } },
  ]);
  await waitFor(() => expect(count()).toBe("1 active session"));
  expect(agentNames()).toEqual(["second"]);
  expect(screen.queryByText("one")).toBeNull();

  fireEvent.click(killButton("second"));
  await waitFor(() => expect(count()).toBe("No active sessions"));
  expect(screen.queryByText("api")).toBeNull();
});

test("a failed kill is logged, enables its button again and does not query", async () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  await show(() => {
    const api = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
    sessions.add(appendTask(api, { name: "one", type: "local" }, { name: "first", type: "terminal" }).agent.id);
  });
  failKill = true;
  fireEvent.click(killButton("first"));
  await waitFor(() => expect(killButton("first").disabled).toBe(false));
  expect(logged).toHaveBeenCalledWith("Failed to kill session:", "no server");
  expect(checks()).toHaveLength(1);
  expect(count()).toBe("1 active session");
});

test("Refresh finds sessions started meanwhile; a failed query keeps the list as it was", async () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const ids: string[] = [];
  await show(() => {
    const api = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
    const task = appendTask(api, { name: "one", type: "local" }, { name: "first", type: "terminal" }).task;
    ids.push(task.agents[0]!.id, appendAgent(task, { name: "second", type: "terminal" }).id);
    sessions.add(ids[0]!);
  });
  expect(agentNames()).toEqual(["first"]);

  sessions.add(ids[1]!);
  fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
  expect(screen.getByRole("button", { name: "Refresh" }).hasAttribute("disabled")).toBe(true);
  await waitFor(() => expect(agentNames()).toEqual(["first", "second"]));

  failCheck = true;
  sessions.clear();
  fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
  await waitFor(() => expect(logged).toHaveBeenCalledWith("Failed to check active sessions:", "tmux is gone"));
  expect(agentNames()).toEqual(["first", "second"]);
  expect(count()).toBe("2 active sessions");
});

test("a new agent in the store queries again; a rename does not", async () => {
  let task: ReturnType<typeof appendTask>["task"];
  let first: ReturnType<typeof appendTask>["agent"];
  await show(() => {
    const api = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
    const made = appendTask(api, { name: "one", type: "local" }, { name: "first", type: "terminal" });
    ({ task, agent: first } = made);
    sessions.add(made.agent.id);
  });

  act(() => setName(first, "renamed"));
  await waitFor(() => expect(agentNames()).toEqual(["renamed"]));
  expect(checks()).toHaveLength(1);

  act(() => void sessions.add(appendAgent(task, { name: "added", type: "terminal" }).id));
  await waitFor(() => expect(agentNames()).toEqual(["renamed", "added"]));
  expect(checks()).toHaveLength(2);
  expect(count()).toBe("2 active sessions");
});
