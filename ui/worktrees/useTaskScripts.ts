import { useEffect, useState } from "react";
import type { ScriptState as RecordedState } from "../model/schema";
import { scriptStates, type ScriptKind, type ScriptState } from "./scripts";

// Scripts are read again at the background poll's cadence, while their task is on screen.
export const SCRIPT_REFRESH_MS = 2000;

export type TaskScripts = Record<ScriptKind, ScriptState> | null;

/** What the setup state recorded on the task becomes, once tmux tells. */
export function recordedSetup(state: ScriptState): { state: RecordedState; exitCode?: number } | null {
  if (!state.exists) return null;
  if (state.running) return { state: "running" };
  return state.exitCode === 0 ? { state: "done" } : { state: "failed", exitCode: state.exitCode ?? undefined };
}

/** The task's setup and run scripts as tmux shows them; `nonce` asks again at once. */
export function useTaskScripts(taskId: string | null, nonce: number): TaskScripts {
  const [states, setStates] = useState<TaskScripts>(null);
  useEffect(() => {
    setStates(null);
    if (!taskId) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      try {
        const next = await scriptStates(taskId);
        if (live) setStates(next);
      } catch (error) {
        console.warn("[Scripts] Could not be read:", error);
      }
      if (live) timer = setTimeout(() => void read(), SCRIPT_REFRESH_MS);
    };
    void read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [taskId, nonce]);
  return states;
}
