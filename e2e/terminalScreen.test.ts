// What the terminal shows on the X screen once a program's output settles,
// with no further input: every text row of the widget's buffer is drawn in
// the window's pixels, after a command, after output that comes a second
// after the last key, after a flood that outruns the widget (its reads pause
// and tmux redraws: the final screen must still be the flood's end in order),
// and after switching agents with the widget reused.
// Both of WebKit's frame paths, since the web view presents the terminal's
// canvas by either.
import { join } from "node:path";
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import type { App } from "./harness";
import { screenShowsBuffer } from "./screenRows";
import { appSuite } from "./suite";
import {
  addAgent,
  addWorkspace,
  click,
  createTask,
  selectWorkspace,
  shellWaits,
  terminalRuns,
  typeInTerminal,
  withPlainPrompt,
  PLAIN_PROMPT,
} from "./ui";

const TEST_LIMIT = { timeout: 180_000 };
// Long enough for any frame to reach the screen; a stale screen stays stale.
const SCREEN_LIMIT_MS = 10_000;

// Some 7 MB: far more than the widget parses before tmux has more to send.
const FLOOD_LAST = 1_000_000;

const suite = appSuite();

const VIEWPORT_SCRIPT = `
const widget = window.kestrumLiveTerminal;
const buffer = widget.buffer.active;
const rows = [];
for (let row = buffer.viewportY; row < buffer.viewportY + widget.rows; row++)
  rows.push(buffer.getLine(row)?.translateToString(true).trimEnd() ?? "");
return rows;`;

// The rows of the viewport: the flood's last numbers in order, then the prompt.
async function showsFloodEnd(app: App, last: number): Promise<void> {
  const rows = await app.driver.executeScript<string[]>(VIEWPORT_SCRIPT);
  const numbers = rows.slice(0, -1);
  assert.deepEqual(
    rows,
    [...numbers.map((_, i) => String(last - numbers.length + 1 + i)), PLAIN_PROMPT.trimEnd()],
  );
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
      await shellWaits(app, first, "5");
      await screenShowsBuffer(app, "after a command's output", SCREEN_LIMIT_MS);

      await typeInTerminal(app, "sleep 1; echo LATE\n");
      await shellWaits(app, first, "LATE");
      await screenShowsBuffer(app, "after output a second after the last key", SCREEN_LIMIT_MS);

      await typeInTerminal(app, `clear; seq 1 ${FLOOD_LAST}\n`);
      await shellWaits(app, first, String(FLOOD_LAST));
      await showsFloodEnd(app, FLOOD_LAST);
      await screenShowsBuffer(app, "after a flood", SCREEN_LIMIT_MS);

      const second = await addAgent(app, "One", "");
      await typeInTerminal(app, "seq 11 13\n");
      await shellWaits(app, second, "13");
      await screenShowsBuffer(app, "in a second agent in the reused widget", SCREEN_LIMIT_MS);

      await click(app, By.css(`[data-agent-tab="${first}"]`));
      await terminalRuns(app, first);
      await shellWaits(app, first, String(FLOOD_LAST));
      await screenShowsBuffer(app, "back in the first agent", SCREEN_LIMIT_MS);
    });
  }
});
