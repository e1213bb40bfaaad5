import { useEffect, useRef } from "react";
import { emit } from "../platform/events";
import { setAppMenu, type MenuEntry } from "../platform/menu";
import { platform } from "../platform/os";
import { ABOUT_REQUESTED_EVENT } from "../settings/useAboutRequests";
import { MENU_QUIT_REQUESTED } from "./useQuitHandler";

function send(event: string) {
  return () => void emit(event).catch((error: unknown) => console.error(`Failed to send ${event}:`, error));
}

export function appMenuItems(updateVersion: string | null, onUpdateClick: () => void): MenuEntry[] {
  const about: MenuEntry = { kind: "item", id: "about", text: "About Kestrum", action: send(ABOUT_REQUESTED_EVENT) };
  const quit: MenuEntry = {
    kind: "item",
    id: "quit",
    text: "Quit Kestrum",
    accelerator: "CmdOrCtrl+Q",
    action: send(MENU_QUIT_REQUESTED),
  };
  if (updateVersion === null) return [about, { kind: "separator" }, quit];
  const update: MenuEntry = {
    kind: "item",
    id: "update",
    text: `Restart to Update Kestrum to v${updateVersion}`,
    action: onUpdateClick,
  };
  return [about, { kind: "separator" }, update, { kind: "separator" }, quit];
}

/** The macOS menu bar: one Kestrum menu, with the downloaded update's restart item when there is one. */
export function useAppMenu(updateVersion: string | null, onUpdateClick: () => void): void {
  // undefined until built; then the version it was built for.
  const builtFor = useRef<string | null | undefined>(undefined);

  useEffect(() => {
    let active = true;
    const build = async () => {
      if ((await platform()) !== "macos" || !active || builtFor.current === updateVersion) return;
      await setAppMenu([{ kind: "submenu", text: "Kestrum", items: appMenuItems(updateVersion, onUpdateClick) }]);
      builtFor.current = updateVersion;
    };
    build().catch((error: unknown) => console.error("Failed to build the application menu:", error));
    return () => {
      active = false;
    };
  }, [updateVersion, onUpdateClick]);
}
