import { useCallback, useEffect, useRef } from "react";
import type { Terminal } from "@xterm/xterm";
import type { ConversationStart } from "../conversations/conversations";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { TerminalConnection, type TerminalTarget, type WidgetParts } from "./terminalConnection";

export interface AgentTerminalOptions extends TerminalTarget {
  /** The pane has the keyboard; true unless told. */
  focused?: boolean;
  onReady?: () => void;
  onExit?: (agentId: string) => void;
}

export interface AgentTerminal {
  /**
   * Starts the terminal in `container` for the agent the hook was last
   * rendered with. Resolves to the teardown, or to nothing when a start is
   * already live. Aborting `signal` abandons a start that is still waiting.
   */
  initTerminal: (
    container: HTMLElement,
    signal?: AbortSignal,
    conversation?: ConversationStart,
  ) => Promise<(() => void) | undefined>;
  /** The widget of the live start; null before a start and after its teardown. */
  terminal: React.RefObject<Terminal | null>;
}

export function useAgentTerminal(options: AgentTerminalOptions): AgentTerminal {
  const { updateStatus } = useTerminalStatusContext();
  const terminal = useRef<Terminal | null>(null);
  const live = useRef<TerminalConnection | null>(null);
  // The widget the last start left in its container, for the next start.
  const retained = useRef<WidgetParts | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const initTerminal = useCallback(
    async (container: HTMLElement, signal?: AbortSignal, conversation?: ConversationStart) => {
      if (live.current?.holdsWidget) return undefined;
      const { agentId, agentType, cwd, agentName, host } = latest.current;
      // A widget is reused only in the container it was opened in.
      const left = retained.current;
      retained.current = null;
      const reused = left?.widget.element?.parentElement === container ? left : null;
      if (left && !reused) {
        left.webgl?.dispose();
        left.widget.dispose();
      }
      const connection: TerminalConnection = new TerminalConnection(
        { agentId, agentType, cwd, agentName, conversation, host },
        {
          onReady: () => latest.current.onReady?.(),
          onExit: (exited) => latest.current.onExit?.(exited),
          updateStatus,
          onWidget: (widget) => {
            if (widget) terminal.current = widget;
            else if (live.current === connection) terminal.current = null;
          },
          onRetain: (parts) => (retained.current = parts),
        },
        reused,
      );
      connection.setFocused(latest.current.focused ?? true);
      live.current = connection;
      return connection.start(container, signal);
    },
    [updateStatus],
  );
  const focused = options.focused ?? true;
  useEffect(() => live.current?.setFocused(focused), [focused]);

  return { initTerminal, terminal };
}
