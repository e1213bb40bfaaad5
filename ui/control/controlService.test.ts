// Names and ids as scripts give them: a record by its id whatever its state,
// by its name only among records not archived, and never a guess between two.
import { describe, expect, test } from "vitest";
import type { SessionInput } from "../agents/sendPrompt";
import type { AgentStatus } from "../detection/types";
import type { Tree } from "../model/schema";
import { createControlService, findAgent, findTask, findWorkspace, Refusal, type ControlWorld } from "./controlService";

const record = <T extends object>(id: string, fields: T) => ({ $isLoaded: true, id, ...fields });

// The page's copy of the records, with the fields these lookups read.
const tree = {
  $isLoaded: true,
  installationId: "i",
  workspaces: [
      record("w1", {
        name: "shop",
        path: "/src/shop",
        tasks: [
          record("t1", { name: "fix login", agents: [record("a1", { name: "Claude" }), record("a2", { name: "shell" })] }),
          record("t2", { name: "docs", agents: [record("a3", { name: "Claude" }), record("a4", { name: "old", archivedAt: 1 })] }),
          record("t3", { name: "fix login", archivedAt: 1, agents: [record("a5", { name: "gone" })] }),
        ],
      }),
      record("w2", { name: "shop", path: "/src/shop-2", host: "build-box", tasks: [record("t4", { agents: [record("a6", {})] })] }),
  ],
} as unknown as Tree;

function refusal(find: () => unknown) {
  try {
    find();
  } catch (error) {
    if (error instanceof Refusal) return error.failure;
    throw error;
  }
  throw new Error("not refused");
}

describe("finding records", () => {
  test.each([
    ["an agent by id", () => findAgent(tree, "a1").agent.id, "a1"],
    ["an archived agent by id", () => findAgent(tree, "a4").agent.id, "a4"],
    ["an agent by a name only one has", () => findAgent(tree, "shell").agent.id, "a2"],
    ["an agent without a name by the name the window shows", () => findAgent(tree, "Unnamed Agent").agent.id, "a6"],
    ["a task by a name an archived task shares", () => findTask(tree, "fix login").task.id, "t1"],
    ["a task without a name by the name the window shows", () => findTask(tree, "Unnamed Task").workspace.id, "w2"],
    ["a workspace by id", () => findWorkspace(tree, "w2").path, "/src/shop-2"],
  ])("%s", (_, find, expected) => {
    expect(find()).toBe(expected);
  });

  test.each([
    ["an agent's name two agents have", () => findAgent(tree, "Claude"), "ambiguous", [
      { id: "a1", path: "shop / fix login / Claude" },
      { id: "a3", path: "shop / docs / Claude" },
    ]],
    ["a workspace's name two workspaces have", () => findWorkspace(tree, "shop"), "ambiguous", [
      { id: "w1", path: "shop (/src/shop)" },
      { id: "w2", path: "shop (build-box:/src/shop-2)" },
    ]],
    ["the name of an archived agent", () => findAgent(tree, "old"), "not_found", undefined],
    ["an agent of an archived task by name", () => findAgent(tree, "gone"), "not_found", undefined],
    ["no name at all", () => findTask(tree, ""), "usage", undefined],
    ["something that is not a name", () => findAgent(tree, 7), "usage", undefined],
  ])("%s is refused", (_, find, code, candidates) => {
    const failure = refusal(find);
    expect(failure.code).toBe(code);
    expect(failure.candidates).toEqual(candidates);
  });
});

describe("usage for scripts", () => {
  const agent = (agentId: string, taskId: string, workspaceId: string) => ({
    agentId,
    agentName: agentId,
    agentType: "claude-code-cli",
    taskId,
    taskName: taskId,
    workspaceId,
    workspaceName: workspaceId,
  });
  const agents = [agent("a1", "t1", "w1"), agent("a3", "t2", "w1"), agent("a6", "t4", "w2")];
  const spent = (input: number) => ({
    total: { input, output: 0, cacheWrite: 0, cacheRead: 0 },
    responses: 1,
    turns: 1,
    model: "m",
    contextTokens: null,
    contextWindow: null,
    entries: [{ day: "2026-12-17", model: "m", tokens: { input, output: 0, cacheWrite: 0, cacheRead: 0 }, responses: 1 }],
    files: 1,
    skippedLines: 0,
    unreadableFiles: 0,
  });
  const usages = new Map([["a1", spent(1_000_000)], ["a3", spent(2_000_000)], ["a6", spent(4_000_000)]]);
  const prices = { takenOn: "2026-12-17", prices: [{ model: "m", input: 1, output: 1, cacheWrite: 1, cacheRead: 1 }] };
  const world = { tree: async () => tree, usage: () => ({ agents, usages, prices }) } as unknown as ControlWorld;
  const handle = createControlService(world);

  test.each([
    ["every agent", undefined, null, 7],
    ["an agent by id", "a3", { kind: "agent", id: "a3", name: "Claude" }, 2],
    ["a task's agents by its name", "docs", { kind: "task", id: "t2", name: "docs" }, 2],
    ["a workspace's agents by id", "w1", { kind: "workspace", id: "w1", name: "shop" }, 3],
  ])("of %s", async (_, of, scope, dollars) => {
    const answer = await handle("usage", of === undefined ? {} : { of });
    expect(answer).toMatchObject({ ok: { of: scope, total: { cost: dollars } } });
  });

  test.each([
    ["a name no record has", "nothing", "not_found"],
    ["an agent's name two agents have", "Claude", "ambiguous"],
  ])("refuses %s", async (_, of, code) => {
    expect(await handle("usage", { of })).toMatchObject({ error: { code } });
  });
});

describe("sending text for scripts", () => {
  const EMPTY_CLAUDE = ["✻ Brewed for 3s", "", "─".repeat(40), "❯ ", "─".repeat(40), "  ? for shortcuts"].join("\n");
  const DRAFT_CLAUDE = EMPTY_CLAUDE.replace("❯ ", "❯ half a draft");
  const claudeTree = {
    $isLoaded: true,
    workspaces: [
      record("w1", { name: "shop", path: "/src/shop", tasks: [record("t1", { name: "fix", agents: [record("a1", { name: "Claude", type: "claude-code-cli" })] })] }),
      record("w2", { name: "far", path: "/src/far", host: "build-box", tasks: [record("t2", { name: "far", agents: [record("a2", { name: "Remote", type: "claude-code-cli" })] })] }),
    ],
  } as unknown as Tree;

  function world(screen: string, status: AgentStatus, alive = true) {
    const pasted: string[] = [];
    const input: SessionInput = {
      read: async () => ({ alive, currentCommand: "claude", screen }),
      paste: async (_target, text) => void pasted.push(text),
    };
    const handle = createControlService({ tree: async () => claudeTree, status: async () => status, input } as unknown as ControlWorld);
    return { handle, pasted };
  }

  test("to an agent whose ssh host cannot be reached", async () => {
    const input: SessionInput = {
      read: async () => Promise.reject({ code: "HOST_UNREACHABLE", message: "ssh: connect to host build-box: Connection refused" }),
      paste: async () => {},
    };
    const handle = createControlService({ tree: async () => claudeTree, status: async () => "idle", input } as unknown as ControlWorld);
    expect(await handle("send", { agent: "a2", text: "ship it" })).toEqual({
      error: { code: "unreachable", message: "the agent's host cannot be reached: ssh: connect to host build-box: Connection refused" },
    });
  });

  test.each<[string, string, AgentStatus, boolean, string | null, RegExp | null]>([
    ["at its empty prompt", EMPTY_CLAUDE, "idle", false, null, null],
    ["over a draft, even forced", DRAFT_CLAUDE, "idle", true, "draft", /^the agent's input line holds a draft; nothing was sent$/],
    ["while busy by its event", EMPTY_CLAUDE, "busy", false, "busy", /busy; nothing was sent \(--force sends it anyway\)$/],
    ["while busy, forced", EMPTY_CLAUDE, "busy", true, null, null],
    ["while it waits on a question, even forced", EMPTY_CLAUDE, "waiting_input", true, "waiting", /waits on a question/],
    ["to an ended session", "", "terminated", true, "terminated", /not running; nothing was sent/],
  ])("%s", async (_name, screen, status, force, code, message) => {
    const { handle, pasted } = world(screen, status, status !== "terminated");
    const answer = await handle("send", { agent: "a1", text: "ship it", force });
    if (code === null) {
      expect(answer).toEqual({ ok: { sent: true, agent: "a1" } });
      expect(pasted).toEqual(["ship it"]);
      return;
    }
    expect(answer).toMatchObject({ error: { code } });
    expect("error" in answer && answer.error.message).toMatch(message!);
    expect(pasted).toEqual([]);
  });
});
