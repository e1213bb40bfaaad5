// Screens of the real agent programs as the rig captured them (each with the
// state it was driven to), read as the background monitor reads them: the
// rig's state-by-state run (rig-screens), its scripted sessions over time
// (rig-timeline), including the screens a path once read wrong or late,
// and screens captured by hand in the rig at the window's smaller sizes (rig-small).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { classifyPaneSnapshot } from "./paneSnapshot";

const screens = ["rig-screens", "rig-timeline", "rig-small"].flatMap((name) => {
  const folder = join(import.meta.dirname, "fixtures", name);
  return [...readFileSync(join(folder, "INDEX.md"), "utf8").matchAll(/^\| (\S+\.txt) \| (\w+) \|$/gm)].map(([, file, state]) => ({
    path: join(folder, file),
    file: `${name}/${file}`,
    state,
    type: file.startsWith("claude") ? ("claude-code-cli" as const) : ("codex-cli" as const),
  }));
});

test.each(screens)("$file reads $state", ({ path, state, type }) => {
  const text = readFileSync(path, "utf8");
  expect(classifyPaneSnapshot(text, agentTypeRegistry[type].launchCommand, agentTypeRegistry[type].detection.config).status).toBe(state);
});
