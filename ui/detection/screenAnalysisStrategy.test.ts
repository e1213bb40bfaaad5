import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { FakeTerminal } from "../testing/fakeTerminal";
import { classifyPaneSnapshot } from "./paneSnapshot";
import { analyzeScreenContent } from "./promptAnalysis";
import { MISS_SETTLED_MS, ScreenAnalysisStrategy } from "./screenAnalysisStrategy";
import type { DetectionConfig } from "./types";

vi.mock("./promptAnalysis", async (importOriginal) => {
  const original = await importOriginal<typeof import("./promptAnalysis")>();
  return { ...original, analyzeScreenContent: vi.fn(original.analyzeScreenContent) };
});

const AGENT_CONFIG = agentTypeRegistry["claude-code-cli"].detection.config;
const CLEAR = "\x1b[2J\x1b[H";
const crlf = (text: string) => text.replace(/\n/g, "\r\n");
const PERMISSION_SCREEN = crlf(readFileSync(join(import.meta.dirname, "fixtures", "claude-permission.txt"), "utf8"));

/** Lets the emulator take the output in and the idle-time analysis run. */
const settle = () => vi.advanceTimersByTimeAsync(20);

function start({ config = AGENT_CONFIG, terminal = new FakeTerminal(60, 20) }: { config?: Partial<DetectionConfig>; terminal?: FakeTerminal } = {}) {
  const strategy = new ScreenAnalysisStrategy();
  strategy.initialize(terminal, config);
  const listener = vi.fn();
  strategy.onStatusChange(listener);
  const statuses = () => listener.mock.calls.map(([result]) => result.status);
  return { strategy, terminal, listener, statuses };
}

/** Past the settling period, before any output. */
async function startSettled(options?: Parameters<typeof start>[0]) {
  const started = start(options);
  await vi.advanceTimersByTimeAsync(500);
  return started;
}

describe("ScreenAnalysisStrategy", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.mocked(analyzeScreenContent).mockClear();
  });
  afterEach(() => vi.useRealTimers());

  test("output while settling never makes it busy", async () => {
    const { strategy, statuses } = start();
    for (let i = 0; i < 4; i++) {
      strategy.onData(`attach redraw ${i}\r\n`);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(1000);
    expect(statuses()).toEqual([]);
  });

  test.each([
    { name: "agent types", config: AGENT_CONFIG, quietMs: 500 },
    { name: "defaults", config: {}, quietMs: 2000 },
  ])("busy on output without a prompt, idle after the quiet time ($name)", async ({ config, quietMs }) => {
    const { strategy, listener, statuses } = await startSettled({ config });
    strategy.onData("Reading files…\r\n");
    await settle();
    expect(statuses()).toEqual(["busy"]);
    expect(listener).toHaveBeenLastCalledWith(expect.objectContaining({ confidence: 0.6, source: "screen-analysis" }));

    await vi.advanceTimersByTimeAsync(quietMs - 30);
    expect(statuses()).toEqual(["busy"]);
    await vi.advanceTimersByTimeAsync(30);
    expect(statuses()).toEqual(["busy", "idle"]);
  });

  test("output the program's own layout reads as idle leaves it idle: a draft, the slash-command list; its spinner is work", async () => {
    const rule = "─".repeat(50);
    const box = (input: string, ...below: string[]) => crlf([`${CLEAR}⏺ Done.`, "", "✻ Worked for 2s", "", rule, input, rule, ...below].join("\n"));
    const { strategy, statuses } = await startSettled();
    for (const screen of [box("❯ a draft"), box("❯ /", "  /add-dir    Add a working directory", "  /model      Set the model")]) {
      strategy.onData(screen);
      await settle();
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(statuses()).toEqual([]);
    strategy.onData(crlf(`${CLEAR}⏺ Reading.\n\n✳ Reticulating… (2s)\n\n${rule}\n❯ \n${rule}`));
    await settle();
    expect(statuses()).toEqual(["busy"]);
  });

  test("a menu on screen is waiting for input, with what the menu offers", async () => {
    const { strategy, statuses } = await startSettled();
    const outputTime = Date.now();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    expect(statuses()).toEqual(["waiting_input"]);
    expect(strategy.getStatus()).toMatchObject({
      status: "waiting_input",
      confidence: 0.8,
      timestamp: outputTime,
      promptInfo: { type: "choice", question: "Do you want to proceed?", selectedIndex: 0 },
    });

    await vi.advanceTimersByTimeAsync(1000);
    expect(statuses()).toEqual(["waiting_input"]);
  });

  test("a second question while waiting is told with its own words", async () => {
    const { strategy, listener, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    await vi.advanceTimersByTimeAsync(280);
    strategy.onData(`${CLEAR}Overwrite the lock file?\r\n\r\n❯ 1. Yes\r\n  2. No\r\n`);
    await settle();
    expect(statuses()).toEqual(["waiting_input", "waiting_input"]);
    expect(listener).toHaveBeenLastCalledWith(
      expect.objectContaining({ promptInfo: expect.objectContaining({ question: "Overwrite the lock file?" }) }),
    );
  });

  test("three prompt checks in a row without the prompt make it busy; throttled checks do not count", async () => {
    const { strategy, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();

    for (let i = 0; i < 5; i++) {
      strategy.onData(`${CLEAR}working ${i}`);
      await settle();
    }
    expect(statuses()).toEqual(["waiting_input"]);

    for (let i = 0; i < 2; i++) {
      await vi.advanceTimersByTimeAsync(280);
      strategy.onData(`${CLEAR}still working ${i}`);
      await settle();
    }
    expect(statuses()).toEqual(["waiting_input"]);
    expect(strategy.getStatus().promptInfo).toBeDefined();

    await vi.advanceTimersByTimeAsync(280);
    strategy.onData(`${CLEAR}still working 2`);
    await settle();
    expect(statuses()).toEqual(["waiting_input", "busy"]);
    expect(strategy.getStatus().promptInfo).toBeUndefined();
  });

  test("a prompt gone under output the program's layout reads as idle is idle, not busy", async () => {
    const rule = "─".repeat(50);
    const { strategy, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(280);
      strategy.onData(crlf(`${CLEAR}⏺ Done ${i}.\n\n✻ Worked for 2s\n\n${rule}\n❯ \n${rule}`));
      await settle();
    }
    expect(statuses()).toEqual(["waiting_input", "idle"]);
  });

  test("a prompt gone under the program's own working layout is busy at the next check, without waiting for more output", async () => {
    const rule = "─".repeat(50);
    const working = crlf(`${CLEAR}⏺ Running the command.\n\n✳ Reticulating… (2s)\n\n${rule}\n❯ \n${rule}`);
    const { strategy, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    await vi.advanceTimersByTimeAsync(280);
    strategy.onData(working);
    await settle();
    expect(statuses()).toEqual(["waiting_input"]);
    // One check interval later, well before the quiet that ends a prompt on other screens.
    await vi.advanceTimersByTimeAsync(250);
    expect(statuses()).toEqual(["waiting_input", "busy"]);
    expect(strategy.getStatus().promptInfo).toBeUndefined();
  });

  // The rig's captures of the real programs, in a terminal of the rig's size.
  test.each([
    { type: "claude-code-cli", prompt: "claude-waiting-tool-approval.txt", after: "claude-busy-command-running-late.txt", status: "busy" },
    { type: "codex-cli", prompt: "codex-waiting-tool-approval.txt", after: "codex-busy-command-running-late.txt", status: "busy" },
    { type: "claude-code-cli", prompt: "claude-waiting-mode-dialog.txt", after: "claude-idle-start-late.txt", status: "idle" },
  ] as const)("$prompt, then $after: $status one check interval later", async ({ type, prompt, after, status }) => {
    const rigScreen = (file: string) => `${CLEAR}${crlf(readFileSync(join(import.meta.dirname, "fixtures", "rig-timeline", file), "utf8").replace(/\n$/, ""))}`;
    const { strategy, statuses } = await startSettled({ config: agentTypeRegistry[type].detection.config, terminal: new FakeTerminal(200, 60) });
    strategy.onData(rigScreen(prompt));
    await settle();
    expect(statuses()).toEqual(["waiting_input"]);
    await vi.advanceTimersByTimeAsync(280);
    strategy.onData(rigScreen(after));
    await settle();
    await vi.advanceTimersByTimeAsync(250);
    expect(statuses()).toEqual(["waiting_input", status]);
  });

  test("one frame of the program's own layout between frames of the prompt leaves it waiting", async () => {
    const rule = "─".repeat(50);
    const working = crlf(`${CLEAR}⏺ Running the command.\n\n✳ Reticulating… (2s)\n\n${rule}\n❯ \n${rule}`);
    const { strategy, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(280);
      strategy.onData(working);
      await settle();
      strategy.onData(`${CLEAR}${PERMISSION_SCREEN}`);
      await settle();
    }
    await vi.advanceTimersByTimeAsync(1000);
    expect(statuses()).toEqual(["waiting_input"]);
  });

  test("a prompt answered and gone, with the output then quiet, stops waiting half a second later", async () => {
    const { strategy, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    await vi.advanceTimersByTimeAsync(280);
    strategy.onData(`${CLEAR}Never mind`);
    await settle();
    expect(statuses()).toEqual(["waiting_input"]);
    await vi.advanceTimersByTimeAsync(MISS_SETTLED_MS);
    expect(statuses()).toEqual(["waiting_input", "idle"]);
    expect(strategy.getStatus().promptInfo).toBeUndefined();
  });

  test("a prompt check that finds the prompt again starts the miss count over", async () => {
    const { strategy, statuses } = await startSettled();
    const show = async (text: string) => {
      await vi.advanceTimersByTimeAsync(280);
      strategy.onData(text);
      await settle();
    };
    await show(PERMISSION_SCREEN);
    await show(`${CLEAR}redrawing`);
    await show(`${CLEAR}redrawing`);
    await show(`${CLEAR}${PERMISSION_SCREEN}`);
    await show(`${CLEAR}redrawing`);
    await show(`${CLEAR}redrawing`);
    expect(statuses()).toEqual(["waiting_input"]);
  });

  test("a prompt the throttle skipped is found when the output stops", async () => {
    const { strategy, statuses } = await startSettled();
    strategy.onData("thinking…\r\n");
    await settle();
    strategy.onData(`${CLEAR}Overwrite the lock file? (y/n)`);
    await settle();
    expect(statuses()).toEqual(["busy"]);
    await vi.advanceTimersByTimeAsync(500);
    expect(statuses()).toEqual(["busy", "waiting_input"]);
    expect(strategy.getStatus().promptInfo).toEqual({ type: "confirmation", question: "Overwrite the lock file? (y/n)" });
  });

  // Rows of 10: the question is the first line, followed by `fillers` lines of output.
  test.each([
    { rows: 10, resizeTo: undefined, fillers: 13, status: "waiting_input" },
    { rows: 10, resizeTo: undefined, fillers: 14, status: "idle" },
    { rows: 24, resizeTo: undefined, fillers: 14, status: "waiting_input" },
    { rows: 24, resizeTo: 10, fillers: 14, status: "idle" },
  ])("looks at the bottom page and 5 lines above it (rows $rows → $resizeTo, $fillers lines below)", async ({ rows, resizeTo, fillers, status }) => {
    const terminal = new FakeTerminal(60, rows);
    const { strategy } = await startSettled({ terminal });
    if (resizeTo) terminal.resize(60, resizeTo);
    strategy.onData(`Continue? (y/n)\r\n${"output\r\n".repeat(fillers)}`);
    await vi.advanceTimersByTimeAsync(600);
    expect(strategy.getStatus().status).toBe(status);
  });

  const RULE = "─".repeat(70);
  test.each([
    { name: "Claude Code at rest", type: "claude-code-cli", command: "claude", screen: ["⏺ Done.", "", "✻ Worked for 3s", RULE, "❯ ", RULE, "  ? for shortcuts"] },
    { name: "Claude Code working", type: "claude-code-cli", command: "claude", screen: ["✳ Reading… (5s · ↓ 10 tokens)", "", RULE, "❯ ", RULE] },
    {
      name: "Claude Code's trust dialog",
      type: "claude-code-cli",
      command: "claude",
      screen: [RULE, " Is this a project you trust?", " ❯ No, exit", "   Yes, I trust this folder", " Enter to confirm · Esc to cancel"],
    },
    { name: "Codex working", type: "codex-cli", command: "codex", screen: ["• Working (4s • esc to interrupt)", "", "› Ask Codex to do anything"] },
  ] as const)("the live analysis reads $name as the background poll does", async ({ type, command, screen }) => {
    const config = agentTypeRegistry[type].detection.config;
    const { strategy } = await startSettled({ config, terminal: new FakeTerminal(80, 20) });
    strategy.onData(`${CLEAR}${screen.join("\r\n")}`);
    await settle();
    await vi.advanceTimersByTimeAsync(config?.idleThresholdMs ?? 0);

    const live = strategy.getStatus();
    const { status, promptInfo } = classifyPaneSnapshot(screen.join("\n"), command, config);
    expect({ status: live.status, promptInfo: live.promptInfo }).toEqual({ status, promptInfo });
  });

  test("a steady stream of chunks closer together than the analysis delay is seen as busy while it flows", async () => {
    const { strategy, statuses } = await startSettled();
    for (let i = 0; i < 20; i++) {
      strategy.onData(`progress ${i}\r\n`);
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(statuses()).toEqual(["busy"]);
  });

  test("a burst is analysed once, and an unchanged screen is not analysed again", async () => {
    const { strategy } = await startSettled();
    vi.mocked(analyzeScreenContent).mockClear();
    for (let i = 0; i < 50; i++) strategy.onData(`line ${i}\r\n`);
    await settle();
    expect(analyzeScreenContent).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(300);
    strategy.onData("\x1b[H");
    await vi.advanceTimersByTimeAsync(600);
    expect(analyzeScreenContent).toHaveBeenCalledTimes(1);
    expect(strategy.getStatus().status).toBe("idle");
  });

  test("reset forgets the prompt and settles again", async () => {
    const { strategy, listener, statuses } = await startSettled();
    strategy.onData(PERMISSION_SCREEN);
    await settle();
    strategy.reset();
    expect(listener).toHaveBeenLastCalledWith(expect.not.objectContaining({ promptInfo: expect.anything() }));
    expect(statuses()).toEqual(["waiting_input", "idle"]);

    strategy.onData("redraw\r\n");
    await settle();
    expect(statuses()).toEqual(["waiting_input", "idle"]);
  });

  test("after dispose nothing fires, not even for output still being parsed", async () => {
    const { strategy, listener } = await startSettled();
    vi.mocked(analyzeScreenContent).mockClear();
    strategy.onData(PERMISSION_SCREEN);
    strategy.dispose();
    await vi.advanceTimersByTimeAsync(5000);
    expect(analyzeScreenContent).not.toHaveBeenCalled();
    expect(listener).not.toHaveBeenCalled();
  });
});
