import "@xterm/xterm/css/xterm.css";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { PlugIcon, SquareTerminalIcon } from "lucide-react";
import { typesFirstPrompt } from "../agents/sendPrompt";
import { Button } from "../components/button";
import {
  CONVERSATION_NOT_FOUND,
  planStart,
  startOf,
  withFirstPrompt,
  type ConversationStart,
  type LostAgent,
} from "../conversations/conversations";
import { invoke } from "../platform/invoke";
import { isHostUnreachable, sessionExists } from "../platform/sessions";
import { requestConnect } from "../remote/connectRequest";
import { unreachableRecord } from "../status/statusStore";
import { useSplitView } from "../base/selection";
import { usePlatform } from "../base/usePlatform";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { zoomTerminal } from "../settings/terminalSettings";
import { FindBar } from "./FindBar";
import { LinkNote, LinkQuestionDialog } from "./LinkViews";
import { useTerminalLinks } from "./links";
import { ConversationNotice, ResumeOverlay } from "./ResumeOverlay";
import { resumeInBackground, typeFirstPrompt } from "./resumeInBackground";
import { StartingOverlay, TERMINAL_BACKGROUND } from "./StartingOverlay";
import { TerminalContextMenu } from "./TerminalContextMenu";
import { useAgentTerminal } from "./useAgentTerminal";
import { useTerminalClipboard } from "./useTerminalClipboard";
import { useTerminalKeys, viewShortcut } from "./terminalKeys";

interface TerminalViewProps {
  agentId: string;
  agentType: string;
  cwd: string;
  agentName: string;
  /** The conversation stored on the agent as begun. */
  conversationId?: string;
  /** Keeps a newer conversation found for the agent. */
  onConversation: (conversationId: string) => void;
  /** What the agent's program starts with when its session is made, cleared by `onFirstPromptUsed` once it ran. */
  firstPrompt?: string;
  onFirstPromptUsed?: () => void;
  /** Its other agents that lost their session can be resumed with this one. */
  workspaceId: string;
  /** The ssh host of a remote workspace, whose tmux runs the agent. */
  host?: string;
  /** The pane has the keyboard: of the panes shown, only one does. */
  focused?: boolean;
  /** Changed to have the widget take the keyboard again (after a dialog, or a focus gone astray). */
  focusRequest?: number;
}

type ViewState =
  | { phase: "starting" }
  | { phase: "offer"; conversationId: string }
  | { phase: "running" }
  | { phase: "failed"; message: string }
  | { phase: "unreachable"; message: string };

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

export const TerminalView = memo(function TerminalView({
  agentId,
  agentType,
  cwd,
  agentName,
  conversationId,
  onConversation,
  firstPrompt,
  onFirstPromptUsed,
  workspaceId,
  host,
  focused = true,
  focusRequest = 0,
}: TerminalViewProps) {
  const { isMacOS } = usePlatform();
  const { setTerminated, updateStatus, statuses } = useTerminalStatusContext();
  const { closePanes } = useSplitView();
  const [state, setState] = useState<ViewState>({ phase: "starting" });
  const [notice, setNotice] = useState<string | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const unmounted = useRef(false);
  const hasFocus = useRef(focused);
  hasFocus.current = focused;
  // Read when a start begins, so that storing a conversation does not restart the view.
  const stored = useRef({ conversationId, onConversation, firstPrompt, onFirstPromptUsed });
  stored.current = { conversationId, onConversation, firstPrompt, onFirstPromptUsed };
  // The start under way for this agent: how to abandon it and, once running, tear it down.
  const run = useRef<{ abandon: AbortController; teardown?: () => void } | null>(null);

  // Only a tmux session that has really ended makes the agent terminated; a
  // client that merely detached leaves everything as it is.
  const onExit = async (exitedId: string) => {
    if (unmounted.current) return;
    try {
      if (await sessionExists({ name: exitedId, host })) return;
      await invoke("remove_session_by_name", { sessionName: exitedId }).catch(() => {});
      setTerminated(exitedId);
      closePanes([exitedId]);
    } catch (error) {
      // Out of reach is not ended: the session is left alone until the host answers.
      if (host && isHostUnreachable(error)) {
        updateStatus(exitedId, unreachableRecord(error.message));
        if (!unmounted.current) setState({ phase: "unreachable", message: error.message });
      }
      // Otherwise the host could not tell; the background poll will.
    }
  };

  const { initTerminal, terminal } = useAgentTerminal({
    agentId,
    agentType,
    cwd,
    agentName,
    host,
    focused,
    onReady: () => {
      setState({ phase: "running" });
      // The user selected this agent to work with it: keys go to it at once.
      if (hasFocus.current) terminal.current?.focus();
    },
    onExit: (exitedId) => void onExit(exitedId),
  });
  const running = state.phase === "running";
  const clipboard = useTerminalClipboard(terminal, isMacOS, running);
  const links = useTerminalLinks(terminal, isMacOS, running);
  // How many times find was asked for: each one gives the field the keyboard.
  const [finding, setFinding] = useState({ open: false, openings: 0 });
  useTerminalKeys(terminal, running, (event) => {
    if (!clipboard.handleKey(event)) return false;
    const shortcut = viewShortcut(event, isMacOS);
    if (!shortcut) return true;
    event.preventDefault();
    if (shortcut.kind === "find") setFinding(({ openings }) => ({ open: true, openings: openings + 1 }));
    else zoomTerminal(shortcut.step);
    return false;
  });
  useEffect(() => {
    const widget = terminal.current;
    if (!focused || !running || !widget) return;
    widget.focus();
    window.kestrumLiveTerminal = widget;
  }, [focused, running, terminal, focusRequest]);

  const begin = useCallback(
    (conversation: ConversationStart) => {
      const current = run.current;
      if (!current || current.abandon.signal.aborted) return;
      setState({ phase: "starting" });
      const { firstPrompt: prompt, onFirstPromptUsed: used } = stored.current;
      const typed = prompt !== undefined && typesFirstPrompt(agentType, host);
      initTerminal(container.current!, current.abandon.signal, withFirstPrompt(conversation, typed ? undefined : prompt)).then(
        (done) => {
          // The session holds the prompt now, or gets it typed; it is never sent twice.
          if (prompt) used?.();
          if (typed) typeFirstPrompt({ agentId, agentType, host }, prompt);
          if (current.abandon.signal.aborted) done?.();
          else current.teardown = done;
        },
        (error: unknown) => {
          if (current.abandon.signal.aborted) return;
          if (isHostUnreachable(error)) {
            updateStatus(agentId, unreachableRecord(error.message));
            setState({ phase: "unreachable", message: error.message });
            return;
          }
          console.error("Terminal initialization failed:", error);
          setState({ phase: "failed", message: failureMessage(error) });
        },
      );
    },
    [initTerminal, agentId, agentType, host, updateStatus],
  );

  useEffect(() => {
    unmounted.current = false;
    return () => {
      unmounted.current = true;
    };
  }, []);

  useEffect(() => {
    const current = { abandon: new AbortController() } as { abandon: AbortController; teardown?: () => void };
    run.current = current;
    setState({ phase: "starting" });
    setNotice(null);
    const { conversationId: known, onConversation: record } = stored.current;
    // The host keeps a remote agent's conversations: it starts, or attaches, as it is.
    if (host) {
      begin({});
      return () => {
        current.abandon.abort();
        current.teardown?.();
        if (run.current === current) run.current = null;
      };
    }
    planStart({ agentId, agentType, known }, record).then(
      (plan) => {
        if (current.abandon.signal.aborted) return;
        if (plan.kind === "offer") setState({ phase: "offer", conversationId: plan.conversationId });
        else {
          if (plan.kind === "lost") setNotice(CONVERSATION_NOT_FOUND);
          begin(startOf(plan));
        }
      },
      (error: unknown) => {
        if (current.abandon.signal.aborted) return;
        setState({ phase: "failed", message: failureMessage(error) });
      },
    );
    return () => {
      current.abandon.abort();
      current.teardown?.();
      if (run.current === current) run.current = null;
    };
  }, [agentId, agentType, cwd, agentName, host, begin]);

  // A client that lost its host is let go before a new one starts.
  const restart = () => {
    const current = run.current;
    current?.teardown?.();
    if (current) current.teardown = undefined;
    begin({});
  };
  // The host answers again (the background poll reads the agent): start over.
  const polled = statuses.get(agentId)?.status;
  const retry = useRef(restart);
  retry.current = restart;
  useEffect(() => {
    if (state.phase === "unreachable" && polled !== undefined && polled !== "unreachable") retry.current();
  }, [state.phase, polled]);

  const resumeAll = async (lost: LostAgent[], conversation: string) => {
    const others = lost.filter((agent) => agent.agentId !== agentId);
    const results = await Promise.allSettled(others.map((agent) => resumeInBackground(agent, cwd)));
    for (const result of results) if (result.status === "rejected") console.error("Resume failed:", result.reason);
    begin({ resume: conversation });
  };

  return (
    <TerminalContextMenu
      onCopy={() => void clipboard.copy()}
      onPaste={() => void clipboard.paste()}
      hasSelection={clipboard.hasSelection}
      isMacOS={isMacOS}
    >
      <div className="relative h-full w-full overflow-hidden p-2" style={{ backgroundColor: TERMINAL_BACKGROUND }}>
        {/* The widget's layers keep their order among themselves, under every view shown over it. */}
        <div ref={container} data-terminal-agent={agentId} className="isolate h-full w-full" />
        {state.phase === "starting" && <StartingOverlay cwd={cwd} />}
        {state.phase === "offer" && (
          <ResumeOverlay
            agentId={agentId}
            workspaceId={workspaceId}
            onResume={() => begin({ resume: state.conversationId })}
            onStartNew={() => begin({ after: state.conversationId })}
            onResumeAll={(lost) => resumeAll(lost, state.conversationId)}
          />
        )}
        {state.phase === "failed" && <FailedOverlay message={state.message} />}
        {state.phase === "unreachable" && host && (
          <UnreachableOverlay host={host} message={state.message} onRetry={restart} />
        )}
        {notice && state.phase === "running" && <ConversationNotice text={notice} onDismiss={() => setNotice(null)} />}
        <FindBar
          terminal={terminal}
          isReady={running}
          open={running && finding.open}
          openings={finding.openings}
          onClose={() => setFinding(({ openings }) => ({ open: false, openings }))}
        />
        {running && links.hovered && <LinkNote link={links.hovered} isMacOS={isMacOS} />}
        <LinkQuestionDialog question={links.question} onAnswer={links.answer} />
      </div>
    </TerminalContextMenu>
  );
});

function UnreachableOverlay({ host, message, onRetry }: { host: string; message: string; onRetry: () => void }) {
  return (
    <div
      role="alert"
      data-host-unreachable={host}
      // Over the terminal's own dark background in either theme.
      className="absolute inset-0 flex flex-col items-center justify-center gap-3 px-8 text-center text-zinc-400"
      style={{ backgroundColor: TERMINAL_BACKGROUND }}
    >
      <PlugIcon className="size-8" />
      <p className="text-sm font-medium text-zinc-100">Host unreachable</p>
      <p className="max-w-lg text-xs break-words">
        {host}: {message.replace(/\.$/, "")}. The agent&apos;s session is left as it is there; it comes back when the host
        answers.
      </p>
      <div className="flex gap-2">
        <Button size="sm" variant="outline" className="text-foreground" onClick={() => requestConnect(host)}>
          Connect
        </Button>
        <Button size="sm" variant="ghost" className="text-zinc-300 hover:text-zinc-100" onClick={onRetry}>
          Try Again
        </Button>
      </div>
    </div>
  );
}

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
