import { useEffect, useState } from "react";
import { isActive, onActiveChanged } from "../platform/window";

/** Whether the window is the active one, as the desktop says; the page's own focus does not always follow it. */
export function useWindowFocus(): boolean {
  const [focused, setFocused] = useState(() => document.hasFocus());
  useEffect(() => {
    let current = true;
    const unlisten = onActiveChanged((active) => current && setFocused(active));
    isActive().then(
      (active) => current && setFocused(active),
      (error: unknown) => console.error("[Attention] Window state unknown:", error),
    );
    return () => {
      current = false;
      void unlisten.then((stop) => stop());
    };
  }, []);
  return focused;
}
