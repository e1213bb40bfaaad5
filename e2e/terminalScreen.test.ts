// What the terminal shows on the X screen once a program's output settles,
// with no further input: every text row of the widget's buffer is drawn in
// the window's pixels, after a command, after output that comes a second
// after the last key, and after switching agents with the widget reused.
// Both of WebKit's frame paths, since the web view presents the terminal's
// canvas by either.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import type { App } from "./harness";
import { terminalRows, type TerminalRows } from "./screenRows";
import { appSuite } from "./suite";
import { UI_LIMIT_MS, addAgent, addWorkspace, click, createTask, selectWorkspace, terminalRuns, typeInTerminal } from "./ui";

const TEST_LIMIT = { timeout: 180_000 };
const PROMPT = "$ ";
// Long enough for any frame to reach the screen; a stale screen stays stale.
const SCREEN_LIMIT_MS = 10_000;

const suite = appSuite();

function withPlainPrompt(env: NodeJS.ProcessEnv): void {
  writeFileSync(join(env.HOME!, ".bash_profile"), `PS1='${PROMPT}'\n`);
}

// The widget of `agentId` holds `line` and, below it, the shell's prompt with the cursor after it.
async function bufferSettles(app: App, agentId: string, line: string): Promise<void> {
  await app.driver.wait(
    () =>
      app.driver.executeScript<boolean>(
        `const [agentId, line, prompt] = arguments;
         const widget = window.kestrumLiveTerminal;
         const container = document.querySelector('[data-terminal-agent="' + agentId + '"]');
         if (!widget?.element || !container?.contains(widget.element)) return false;
         const buffer = widget.buffer.active;
         const text = (row) => buffer.getLine(row)?.translateToString(true).trimEnd();
         const cursor = buffer.baseY + buffer.cursorY;
         if (text(cursor) !== prompt.trimEnd() || buffer.cursorX !== prompt.length) return false;
         for (let row = 0; row < cursor; row++) if (text(row) === line) return true;
         return false;`,
        agentId,
        line,
        PROMPT,
      ),
    UI_LIMIT_MS,
    `the terminal of ${agentId} never showed "${line}" and a prompt after it`,
  );
}

// The screen catches up with the buffer by itself, or the test fails with both.
async function screenShowsBuffer(app: App, when: string): Promise<void> {
  let last: TerminalRows | null = null;
  const matches = async () => {
    last = await terminalRows(app);
    return last !== null && last.buffer.length > 0 && last.screen.join() === last.buffer.join();
  };
  try {
    await app.driver.wait(matches, SCREEN_LIMIT_MS);
  } catch {
    assert.fail(`${when}: the screen's inked rows ${JSON.stringify(last)} never matched the buffer's text rows`);
  }
}

const journeys: [string, Record<string, string>][] = [
  ["frames by the app's own choice", {}],
  // Set but empty: WebKit's DMA-BUF renderer, which the app leaves alone when the user chose.
  ["frames by WebKit's DMA-BUF renderer", { WEBKIT_DISABLE_DMABUF_RENDERER: "" }],
];

describe("the terminal on screen", () => {
  for (const [frames, renderer] of journeys) {
    it(`draws every line of settled output without a further key, across a switch of agents (${frames})`, TEST_LIMIT, async () => {
      const app = await suite.start({
        prepare: (env) => {
          Object.assign(env, renderer);
          withPlainPrompt(env);
        },
      });
      await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
      await selectWorkspace(app, "api");
      const first = await createTask(app, "One");

      await typeInTerminal(app, "echo FIRST; seq 1 5\n");
      await bufferSettles(app, first, "5");
      await screenShowsBuffer(app, "after a command's output");

      await typeInTerminal(app, "sleep 1; echo LATE\n");
      await bufferSettles(app, first, "LATE");
      await screenShowsBuffer(app, "after output a second after the last key");

      const second = await addAgent(app, "One", "");
      await typeInTerminal(app, "seq 11 13\n");
      await bufferSettles(app, second, "13");
      await screenShowsBuffer(app, "in a second agent in the reused widget");

      await click(app, By.css(`[data-agent-tab="${first}"]`));
      await terminalRuns(app, first);
      await bufferSettles(app, first, "LATE");
      await screenShowsBuffer(app, "back in the first agent");
    });
  }
});
