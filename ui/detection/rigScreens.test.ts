// Screens of the real agent programs as the rig captured them (each with the
// state it was driven to), read as the background monitor reads them.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { classifyPaneSnapshot } from "./paneSnapshot";

const folder = join(import.meta.dirname, "fixtures/rig-screens");
const screens = [...readFileSync(join(folder, "INDEX.md"), "utf8").matchAll(/^\| (\S+\.txt) \| (\w+) \|$/gm)].map(([, file, state]) => ({
  file,
  state,
  type: file.startsWith("claude") ? ("claude-code-cli" as const) : ("codex-cli" as const),
}));

test.each(screens)("$file reads $state", ({ file, state, type }) => {
  const text = readFileSync(join(folder, file), "utf8");
  expect(classifyPaneSnapshot(text, agentTypeRegistry[type].launchCommand, agentTypeRegistry[type].detection.config).status).toBe(state);
});
