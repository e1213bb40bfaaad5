import { useCallback, useEffect, useRef } from "react";
import { allAgentSessionsNow } from "../model/queries";
import { flushRecords } from "../model/writes";
import { confirm } from "../platform/dialog";
import { listen } from "../platform/events";
import { invoke } from "../platform/invoke";
import { platform } from "../platform/os";
import { endSessions, liveSessions } from "../platform/sessions";
import { onCloseRequested } from "../platform/window";
import { useHostSubscription } from "../base/useHostSubscription";

export const MENU_QUIT_REQUESTED = "menu-quit-requested";

function sessionsQuestion(count: number): string {
  return `You have ${count} active agent session(s). Do you want to terminate them before quitting?`;
}

/**
 * Every way of quitting ends here: the agents' live tmux sessions are offered
 * for termination, the store is written out, then the app exits.
 */
export function useQuitHandler(): { handleQuitRequest: () => Promise<void> } {
  const inProgress = useRef(false);

  const handleQuitRequest = useCallback(async () => {
    if (inProgress.current) return;
    inProgress.current = true;
    const fail = (error: unknown) => {
      console.error("Error during quit handling:", error);
      inProgress.current = false;
    };
    try {
      const sessions = allAgentSessionsNow();
      // Remote sessions count too; a host out of reach cannot be asked and is left out.
      const live = sessions.length === 0 ? [] : await liveSessions(sessions);
      if (live.length > 0) {
        const terminate = await confirm(sessionsQuestion(live.length), {
          title: "Quit Kestrum",
          kind: "warning",
          okLabel: "Terminate & Quit",
          cancelLabel: "Keep Running & Quit",
        });
        if (terminate) await endSessions(live);
      }
      // Whatever was written just before quitting must be on disk first.
      await flushRecords();
      invoke("exit_app").catch(fail);
    } catch (error) {
      fail(error);
    }
  }, []);

  const onClose = useCallback(
    () =>
      onCloseRequested((event) => {
        // A second close while quitting is let through: the window goes at once.
        if (inProgress.current) return;
        event.preventDefault();
        void handleQuitRequest();
      }),
    [handleQuitRequest],
  );
  const onMenuQuit = useCallback(() => listen(MENU_QUIT_REQUESTED, () => void handleQuitRequest()), [handleQuitRequest]);
  useHostSubscription(onClose, "the window closing");
  useHostSubscription(onMenuQuit, "the Quit menu item");
  useQuitShortcut(handleQuitRequest);

  return { handleQuitRequest };
}

// Control+Q quits on Linux and Windows as desktop apps there do; macOS has it
// from the application menu. Caught before the terminal would take the key.
function useQuitShortcut(quit: () => Promise<void>) {
  useEffect(() => {
    let active = true;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!event.ctrlKey || event.shiftKey || event.altKey || event.metaKey || event.key.toLowerCase() !== "q") return;
      event.preventDefault();
      event.stopPropagation();
      void quit();
    };
    platform().then(
      (name) => active && name !== "macos" && window.addEventListener("keydown", onKeyDown, true),
      (error: unknown) => console.error("Failed to read the platform:", error),
    );
    return () => {
      active = false;
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [quit]);
}
