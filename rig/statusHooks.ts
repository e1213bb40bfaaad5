// The hook options the app starts Claude Code and Codex with
// (src/terminal/status_hooks.cpp, pinned by tests/status_hooks_test.cpp), as
// the argument vector the rig's tmux session takes instead of a shell line.
import type { Program } from "./agentRun";

const EVENTS = ["UserPromptSubmit", "PermissionRequest", "Stop", "Interrupt"];

const report = (reporter: string, agentId: string, event: string) => `${reporter} agent-event --agent ${agentId} --event ${event}`;

export function statusHookArgs(program: Program, reporter: string, agentId: string): string[] {
  if (program === "claude") {
    const hooks = Object.fromEntries(
      EVENTS.map((event) => [event, [{ hooks: [{ type: "command", command: report(reporter, agentId, event), async: true, timeout: 5 }] }]]),
    );
    return ["--settings", JSON.stringify({ hooks })];
  }
  return [
    "--dangerously-bypass-hook-trust",
    ...EVENTS.flatMap((event) => ["-c", `hooks.${event}=[{hooks=[{type="command",command="${report(reporter, agentId, event)}",timeout=5}]}]`]),
  ];
}
