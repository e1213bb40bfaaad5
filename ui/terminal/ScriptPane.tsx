import { lazy, Suspense, useState } from "react";
import { CircleCheckIcon, CircleXIcon, LoaderCircleIcon, PlayIcon, RotateCcwIcon, SquareIcon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import type { ScriptState } from "../worktrees/scripts";
import { StartingTerminal } from "./StartingOverlay";

const TerminalView = lazy(() => import("./TerminalView").then((module) => ({ default: module.TerminalView })));

interface ScriptPaneProps {
  kind: "setup" | "run";
  /** The tmux session the script runs in. */
  session: string;
  workspaceId: string;
  cwd: string;
  /** What tmux says of it; null until asked. */
  state: ScriptState | null;
  /** The setup state recorded on the task, for a script whose session is gone. */
  recorded?: { state: "running" | "done" | "failed"; exitCode?: number };
  port: number | undefined;
  /** Why the script cannot run (no command, a refused repository file). */
  unavailable: string | null;
  onStart: () => Promise<void>;
  onStop: () => Promise<void>;
}

/** A task's setup or run script: its state, its controls and its terminal. */
export function ScriptPane({ kind, session, workspaceId, cwd, state, recorded, port, unavailable, onStart, onStop }: ScriptPaneProps) {
  const [acting, setActing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const act = (work: () => Promise<void>) => {
    setActing(true);
    setFailure(null);
    work()
      .catch((error: unknown) => setFailure(typeof error === "string" ? error : String(error)))
      .finally(() => setActing(false));
  };
  const running = state?.running ?? false;
  const ended = state?.exists && !state.running ? state.exitCode : recorded?.state === "failed" ? (recorded.exitCode ?? null) : undefined;

  return (
    <div className="flex h-full flex-col">
      <div data-script-pane={kind} className="flex min-h-10 shrink-0 items-center gap-3 border-b px-3 text-[13px]">
        <ScriptStatus kind={kind} state={state} recorded={recorded} ended={ended} port={port} />
        <div className="ml-auto flex items-center gap-2">
          {kind === "run" && running && (
            <Button size="sm" variant="outline" disabled={acting} onClick={() => act(onStop)}>
              <SquareIcon />
              Stop
            </Button>
          )}
          <Button size="sm" variant="outline" disabled={acting || unavailable !== null || (kind === "setup" && running)} onClick={() => act(onStart)}>
            {kind === "run" && !running ? <PlayIcon /> : <RotateCcwIcon />}
            {kind === "setup" ? "Run Again" : running ? "Restart" : "Start"}
          </Button>
        </div>
      </div>
      {(unavailable || failure) && (
        <p role="alert" className="border-b bg-amber-500/10 px-3 py-2 text-xs break-words text-amber-900 dark:text-amber-200">
          {failure ?? unavailable}
        </p>
      )}
      <div className="min-h-0 flex-1">
        {state?.exists ? (
          <Suspense fallback={<StartingTerminal cwd={cwd} />}>
            <TerminalView
              key={session}
              agentId={session}
              agentType="terminal"
              cwd={cwd}
              agentName={session}
              onConversation={() => {}}
              workspaceId={workspaceId}
            />
          </Suspense>
        ) : (
          <p className="p-6 text-sm text-muted-foreground">
            {state === null
              ? "Reading the script's state…"
              : kind === "setup"
                ? "The setup script's output is no longer kept. Run it again to see it."
                : "The run script is not running."}
          </p>
        )}
      </div>
    </div>
  );
}

function ScriptStatus({
  kind,
  state,
  recorded,
  ended,
  port,
}: Pick<ScriptPaneProps, "kind" | "state" | "recorded" | "port"> & { ended: number | null | undefined }) {
  const name = kind === "setup" ? "Setup" : "Run";
  let look: { icon: React.ReactNode; text: string; tone: string };
  if (state === null) look = { icon: <LoaderCircleIcon className="size-4 animate-spin" />, text: `${name}…`, tone: "text-muted-foreground" };
  else if (state.running)
    look = { icon: <LoaderCircleIcon className="size-4 animate-spin" />, text: kind === "setup" ? "Setup running" : "Running", tone: "" };
  else if (ended === 0 || (ended === undefined && recorded?.state === "done"))
    look = { icon: <CircleCheckIcon className="size-4 text-emerald-600 dark:text-emerald-400" />, text: kind === "setup" ? "Setup done" : "Stopped", tone: "" };
  else if (ended !== undefined)
    look = {
      icon: <CircleXIcon className="size-4 text-destructive" />,
      text: `${name} failed${ended === null ? "" : ` with exit status ${ended}`}`,
      tone: "text-destructive",
    };
  else look = { icon: <SquareIcon className="size-4 text-muted-foreground" />, text: kind === "setup" ? "No setup run" : "Not running", tone: "text-muted-foreground" };
  return (
    <span role="status" data-script-state={kind} className={cn("flex items-center gap-2 font-medium", look.tone)}>
      {look.icon}
      {look.text}
      {port !== undefined && <span className="font-normal text-muted-foreground">· KESTRUM_PORT {port}</span>}
    </span>
  );
}
