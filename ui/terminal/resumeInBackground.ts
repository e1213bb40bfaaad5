import { sendFirstPrompt, typesFirstPrompt, type PromptTarget } from "../agents/sendPrompt";
import type { LostAgent } from "../conversations/conversations";
import { invoke } from "../platform/invoke";
import { spawn } from "../platform/pty";

interface CreateSessionResponse {
  sessionId: string;
}

// The size a tmux session takes until a client shows it.
const COLS = 80;
const ROWS = 24;

/**
 * Makes the agent's tmux session again with its program resuming its
 * conversation, without showing it: a tmux client in a pseudo-terminal, with
 * the environment an attached one gets, creates the session and leaves.
 */
export function resumeInBackground(agent: LostAgent, cwd: string): Promise<void> {
  return startInBackground(agent, cwd, { resume: agent.conversationId });
}

/** Starts the agent's session as a new one (its program beginning a conversation of its own, with a first prompt if given), without showing it. */
export async function startInBackground(
  agent: Pick<LostAgent, "agentId" | "agentName" | "agentType">,
  cwd: string,
  conversation?: { resume: string } | { firstPrompt: string },
): Promise<void> {
  const typed = conversation && "firstPrompt" in conversation && typesFirstPrompt(agent.agentType, undefined) ? conversation.firstPrompt : undefined;
  if (typed !== undefined) conversation = undefined;
  const session = await invoke<CreateSessionResponse>("create_terminal_session", {
    request: {
      name: agent.agentName || agent.agentId,
      cwd,
      cols: COLS,
      rows: ROWS,
      tmuxSessionName: agent.agentId,
      agentType: agent.agentType,
      ...(conversation && { conversation }),
    },
  });
  const [program, args] = await invoke<[string, string[]]>("get_tmux_spawn_command", { sessionId: session.sessionId, detached: true });
  const env = await invoke<Record<string, string>>("get_terminal_env", { cwd, additionalEnv: null });
  const client = spawn(program, args, { cols: COLS, rows: ROWS, cwd, env });
  const exited = new Promise<number>((done) => client.onExit(({ exitCode }) => done(exitCode)));
  await client.started;
  const code = await exited;
  if (code !== 0) throw new Error(`tmux could not start the session of ${agent.agentName || agent.agentId} (exit ${code})`);
  if (typed !== undefined) typeFirstPrompt({ agentId: agent.agentId, agentType: agent.agentType }, typed);
}

/** Types a shell's first prompt once its empty prompt shows, while the rest goes on; one that cannot be typed is logged. */
export function typeFirstPrompt(target: PromptTarget, prompt: string): void {
  sendFirstPrompt(target, prompt).then(
    (outcome) => {
      if (!outcome.sent) console.error(`[Terminal] The first prompt of ${target.agentId} was not typed: ${outcome.reason}`);
    },
    (error: unknown) => console.error(`[Terminal] The first prompt of ${target.agentId} was not typed:`, error),
  );
}
