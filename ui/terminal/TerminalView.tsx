import "@xterm/xterm/css/xterm.css";
import { memo, useEffect, useRef, useState } from "react";
import { SquareTerminalIcon } from "lucide-react";
import { invoke } from "../platform/invoke";
import { useAgent } from "../shell/selection";
import { usePlatform } from "../shell/usePlatform";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { StartingOverlay, TERMINAL_BACKGROUND } from "./StartingOverlay";
import { TerminalContextMenu } from "./TerminalContextMenu";
import { useAgentTerminal } from "./useAgentTerminal";
import { useTerminalClipboard } from "./useTerminalClipboard";

interface TerminalViewProps {
  agentId: string;
  agentType: string;
  cwd: string;
  agentName: string;
}

type ViewState = { phase: "starting" } | { phase: "running" } | { phase: "failed"; message: string };

// Host commands fail with a SessionError record or a plain string; both say
// more than "Unknown error".
export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string" && error !== "") return error;
  if (typeof error === "object" && error !== null && "message" in error && typeof error.message === "string") {
    return error.message;
  }
  return "Unknown error";
}

export const TerminalView = memo(function TerminalView({ agentId, agentType, cwd, agentName }: TerminalViewProps) {
  const { isMacOS } = usePlatform();
  const { setTerminated } = useTerminalStatusContext();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const [state, setState] = useState<ViewState>({ phase: "starting" });
  const container = useRef<HTMLDivElement>(null);
  const unmounted = useRef(false);
  const currentAgent = useRef(currentAgentId);
  currentAgent.current = currentAgentId;

  // Only a tmux session that has really ended makes the agent terminated; a
  // client that merely detached leaves everything as it is.
  const onExit = async (exitedId: string) => {
    if (unmounted.current) return;
    try {
      if (await invoke<boolean>("check_tmux_session_exists", { sessionName: exitedId })) return;
      await invoke("remove_session_by_name", { sessionName: exitedId }).catch(() => {});
      setTerminated(exitedId);
      if (currentAgent.current === exitedId) setCurrentAgentId(null);
    } catch {
      // The host could not tell; the background poll will.
    }
  };

  const { initTerminal, terminal } = useAgentTerminal({
    agentId,
    agentType,
    cwd,
    agentName,
    onReady: () => {
      setState({ phase: "running" });
      // The user selected this agent to work with it: keys go to it at once.
      terminal.current?.focus();
    },
    onExit: (exitedId) => void onExit(exitedId),
  });
  const clipboard = useTerminalClipboard(terminal, isMacOS, state.phase === "running");

  useEffect(() => {
    unmounted.current = false;
    return () => {
      unmounted.current = true;
    };
  }, []);

  useEffect(() => {
    const abandon = new AbortController();
    let teardown: (() => void) | undefined;
    setState({ phase: "starting" });
    initTerminal(container.current!, abandon.signal).then(
      (done) => {
        if (abandon.signal.aborted) done?.();
        else teardown = done;
      },
      (error: unknown) => {
        if (abandon.signal.aborted) return;
        console.error("Terminal initialization failed:", error);
        setState({ phase: "failed", message: failureMessage(error) });
      },
    );
    return () => {
      abandon.abort();
      teardown?.();
    };
  }, [agentId, agentType, cwd, agentName, initTerminal]);

  return (
    <TerminalContextMenu
      onCopy={() => void clipboard.copy()}
      onPaste={() => void clipboard.paste()}
      hasSelection={clipboard.hasSelection}
      isMacOS={isMacOS}
    >
      <div className="relative h-full w-full overflow-hidden p-2" style={{ backgroundColor: TERMINAL_BACKGROUND }}>
        <div ref={container} data-terminal-agent={agentId} className="h-full w-full" />
        {state.phase === "starting" && <StartingOverlay cwd={cwd} />}
        {state.phase === "failed" && <FailedOverlay message={state.message} />}
      </div>
    </TerminalContextMenu>
  );
});

function FailedOverlay({ message }: { message: string }) {
  return (
    <div
      role="alert"
      className="absolute inset-0 flex flex-col items-center justify-center gap-3 px-8 text-center text-destructive"
      style={{ backgroundColor: TERMINAL_BACKGROUND }}
    >
      <SquareTerminalIcon className="size-8" />
      <p className="max-w-lg text-sm break-words">Failed to initialize terminal: {message}</p>
    </div>
  );
}
