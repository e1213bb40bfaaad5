import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Task } from "../model/queries";
import { applyAppendTask, findAgent, findTask } from "../model/records";
import type { Workspace } from "../model/schema";
import { freshRecords } from "../testing/fakeRecordsHost";
import { appendAgent, appendTask, appendWorkspace, newId, setArchived } from "../model/writes";
import type { Call } from "../testing/fakeHost";
import { AgentProvider, TaskProvider, useAgent, useTask } from "../base/selection";
import { TerminalStatusProvider, useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { useAgentArchive, useTaskArchive } from "./archive";
import { host, installTmuxHost } from "../testing/fakeTmuxHost";

let calls: Call[];
let workspace: Workspace;

beforeEach(async () => {
  calls = installTmuxHost();
  freshRecords();
  workspace = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A task with `agents` agents, those at `archived` archived. */
async function makeTask(agents: number, archived: number[] = []): Promise<Task> {
  // A task saved before its agent list existed.
  if (agents === 0) return applyAppendTask(workspace.id, { id: newId("t"), name: "fix login", type: "local" });
  const { task } = appendTask(workspace, { name: "fix login", type: "local" }, { type: "terminal" });
  for (let i = 1; i < agents; i++) appendAgent(task, { type: "claude-code-cli" });
  for (const index of archived) setArchived(now(task).agents[index]!, true);
  return now(task);
}

/** The task as stored now. */
const now = (task: Task) => findTask(task.id)!;

function wrapper({ children }: { children: ReactNode }) {
  return (
    <TaskProvider>
      <TerminalStatusProvider>
        <AgentProvider>{children}</AgentProvider>
      </TerminalStatusProvider>
    </TaskProvider>
  );
}

function mountHooks(selected?: { taskId: string; agentId: string }) {
  const { result } = renderHook(
    () => ({
      ...useTaskArchive(),
      ...useAgentArchive(),
      task: useTask(),
      agent: useAgent(),
      status: useTerminalStatusContext(),
    }),
    { wrapper },
  );
  if (selected) {
    act(() => {
      result.current.task.setCurrentTaskId(selected.taskId);
      result.current.agent.setCurrentAgentId(selected.agentId);
    });
  }
  return result;
}

const ids = (task: Task) => task.agents.map((agent) => agent.id);
const hostCalls = () => calls.map(({ cmd, args }) => [cmd, cmd === "dialog.confirm" ? args : args.sessionNames]);
const confirmation = (message: string, title: string) => [
  "dialog.confirm",
  { message, title, kind: "warning", okLabel: "Archive", cancelLabel: "Cancel" },
];

describe("archiveTask", () => {
  test.each([
    {
      name: "two live sessions are named in the plural and both ended",
      live: [0, 1],
      message: "This will terminate 2 active agent sessions. Are you sure you want to archive this task?",
    },
    {
      name: "one live session is named in the singular and only it is ended",
      live: [1],
      message: "This will terminate 1 active agent session. Are you sure you want to archive this task?",
    },
  ])("$name", async ({ live, message }) => {
    const task = await makeTask(2);
    const agentIds = ids(task);
    for (const index of live) host.live.add(agentIds[index]!);
    const hooks = mountHooks({ taskId: task.id, agentId: agentIds[0]! });

    expect(await act(() => hooks.current.archiveTask(task))).toBe(true);

    const liveIds = live.map((index) => agentIds[index]!);
    expect(hostCalls()).toEqual([
      ["check_tmux_sessions_batch", agentIds],
      confirmation(message, "Archive Task"),
      ["kill_tmux_sessions_batch", liveIds],
    ]);
    expect(now(task).archivedAt).toBeGreaterThan(0);
    expect(agentIds.map(hooks.current.status.getStatus)).toEqual(["terminated", "terminated"]);
    expect([hooks.current.task.currentTaskId, hooks.current.agent.currentAgentId]).toEqual([null, null]);
  });

  test("without live sessions it archives at once, ends every agent's status, archived ones too, and clears the selection", async () => {
    const task = await makeTask(2, [1]);
    const agentIds = ids(task);
    const hooks = mountHooks({ taskId: task.id, agentId: agentIds[1]! });

    expect(await act(() => hooks.current.archiveTask(task))).toBe(true);

    expect(hostCalls()).toEqual([["check_tmux_sessions_batch", agentIds]]);
    expect(agentIds.map(hooks.current.status.getStatus)).toEqual(["terminated", "terminated"]);
    expect([hooks.current.task.currentTaskId, hooks.current.agent.currentAgentId]).toEqual([null, null]);
    // The agents keep their own archive times.
    expect(now(task).agents.map((agent) => agent.archivedAt === undefined)).toEqual([true, false]);
  });

  test("a task without agents is archived without asking the host", async () => {
    const task = await makeTask(0);
    const hooks = mountHooks({ taskId: task.id, agentId: "co_zelsewhere" });
    expect(await act(() => hooks.current.archiveTask(task))).toBe(true);
    expect(calls).toEqual([]);
    expect(now(task).archivedAt).toBeGreaterThan(0);
    expect([hooks.current.task.currentTaskId, hooks.current.agent.currentAgentId]).toEqual([null, "co_zelsewhere"]);
  });

  test("a selection elsewhere is left alone", async () => {
    const [task, other] = [await makeTask(1), await makeTask(1)];
    const hooks = mountHooks({ taskId: other.id, agentId: ids(other)[0]! });
    expect(await act(() => hooks.current.archiveTask(task))).toBe(true);
    expect([hooks.current.task.currentTaskId, hooks.current.agent.currentAgentId]).toEqual([other.id, ids(other)[0]]);
  });

  test.each([
    { name: "the user declines", failOn: undefined, calls: ["check_tmux_sessions_batch", "dialog.confirm"] },
    { name: "the session check fails", failOn: "check_tmux_sessions_batch", calls: ["check_tmux_sessions_batch"] },
    { name: "the confirmation fails", failOn: "dialog.confirm", calls: ["check_tmux_sessions_batch", "dialog.confirm"] },
    {
      name: "ending the sessions fails",
      failOn: "kill_tmux_sessions_batch",
      calls: ["check_tmux_sessions_batch", "dialog.confirm", "kill_tmux_sessions_batch"],
    },
  ])("when $name nothing changes", async ({ failOn, calls: expected }) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    Object.assign(host, { confirms: failOn !== undefined, failOn });
    const task = await makeTask(1);
    const [agentId] = ids(task);
    host.live.add(agentId!);
    const hooks = mountHooks({ taskId: task.id, agentId: agentId! });

    expect(await act(() => hooks.current.archiveTask(task))).toBe(false);

    expect(calls.map(({ cmd }) => cmd)).toEqual(expected);
    expect(now(task).archivedAt).toBeUndefined();
    expect(hooks.current.status.getStatus(agentId!)).toBe("idle");
    expect([hooks.current.task.currentTaskId, hooks.current.agent.currentAgentId]).toEqual([task.id, agentId]);
    expect(logged.mock.calls).toEqual(failOn ? [["Failed to archive task:", "the host is gone"]] : []);
  });

  test("restoring clears the task's archive time and leaves its agents' alone", async () => {
    const task = await makeTask(2, [0]);
    const hooks = mountHooks();
    await act(() => hooks.current.archiveTask(task));
    act(() => hooks.current.unarchiveTask(task));
    expect("archivedAt" in now(task)).toBe(false);
    expect(now(task).agents.map((agent) => agent.archivedAt === undefined)).toEqual([false, true]);
  });
});

describe("archiveAgent", () => {
  test("a live session is ended after the user agrees", async () => {
    const task = await makeTask(2);
    const [agent, sibling] = [task.agents[0], task.agents[1]];
    host.live.add(agent!.id);
    const hooks = mountHooks({ taskId: task.id, agentId: agent!.id });

    expect(await act(() => hooks.current.archiveAgent(agent!))).toBe(true);

    expect(hostCalls()).toEqual([
      ["check_tmux_sessions_batch", [agent!.id]],
      confirmation(
        "This will terminate the active agent session. Are you sure you want to archive this agent?",
        "Archive Agent",
      ),
      ["kill_tmux_sessions_batch", [agent!.id]],
    ]);
    expect(findAgent(agent!.id)!.archivedAt).toBeGreaterThan(0);
    expect([hooks.current.status.getStatus(agent!.id), hooks.current.status.getStatus(sibling!.id)]).toEqual([
      "terminated",
      "idle",
    ]);
    // Only the agent selection goes; the task stays current.
    expect([hooks.current.task.currentTaskId, hooks.current.agent.currentAgentId]).toEqual([task.id, null]);
    expect(now(task).archivedAt).toBeUndefined();
  });

  test("without a live session it archives without asking and keeps another agent selected", async () => {
    const task = await makeTask(2);
    const [agent, sibling] = [task.agents[0], task.agents[1]];
    const hooks = mountHooks({ taskId: task.id, agentId: sibling!.id });
    expect(await act(() => hooks.current.archiveAgent(agent!))).toBe(true);
    expect(calls.map(({ cmd }) => cmd)).toEqual(["check_tmux_sessions_batch"]);
    expect(findAgent(agent!.id)!.archivedAt).toBeGreaterThan(0);
    expect(hooks.current.agent.currentAgentId).toBe(sibling!.id);
  });

  test("declining leaves the agent as it was", async () => {
    host.confirms = false;
    const task = await makeTask(1);
    const agent = task.agents[0];
    host.live.add(agent!.id);
    const hooks = mountHooks({ taskId: task.id, agentId: agent!.id });
    expect(await act(() => hooks.current.archiveAgent(agent!))).toBe(false);
    expect(calls.map(({ cmd }) => cmd)).toEqual(["check_tmux_sessions_batch", "dialog.confirm"]);
    expect(findAgent(agent!.id)!.archivedAt).toBeUndefined();
    expect(hooks.current.status.getStatus(agent!.id)).toBe("idle");
    expect(hooks.current.agent.currentAgentId).toBe(agent!.id);
  });

  test.each(["check_tmux_sessions_batch", "dialog.confirm", "kill_tmux_sessions_batch"])(
    "a failing %s does not keep the agent from being archived",
    async (failOn) => {
      const logged = vi.spyOn(console, "error").mockImplementation(() => {});
      host.failOn = failOn;
      const task = await makeTask(1);
      const agent = task.agents[0];
      host.live.add(agent!.id);
      const hooks = mountHooks({ taskId: task.id, agentId: agent!.id });

      expect(await act(() => hooks.current.archiveAgent(agent!))).toBe(true);

      expect(findAgent(agent!.id)!.archivedAt).toBeGreaterThan(0);
      expect(hooks.current.status.getStatus(agent!.id)).toBe("terminated");
      expect(hooks.current.agent.currentAgentId).toBeNull();
      expect(logged).toHaveBeenCalledWith("Failed to end the agent's session:", "the host is gone");
    },
  );

  test("restoring clears the agent's archive time", async () => {
    const task = await makeTask(1, [0]);
    const hooks = mountHooks();
    act(() => hooks.current.unarchiveAgent(task.agents[0]!));
    expect("archivedAt" in now(task).agents[0]!).toBe(false);
  });
});
