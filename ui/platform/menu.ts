// The native application menu bar. Item actions stay on this side: the host
// reports an activated item by its id.
import { listen, type UnlistenFn } from "./events";
import { invoke } from "./invoke";

export type MenuEntry =
  | { kind: "item"; id: string; text: string; accelerator?: string; action: () => void }
  | { kind: "separator" }
  | { kind: "submenu"; text: string; items: MenuEntry[] };

type WireEntry =
  | { kind: "item"; id: string; text: string; accelerator?: string }
  | { kind: "separator" }
  | { kind: "submenu"; text: string; items: WireEntry[] };

export const MENU_ITEM_EVENT = "menu-item-activated";

let actions = new Map<string, () => void>();
let subscription: Promise<UnlistenFn> | undefined;

function toWire(entries: MenuEntry[], into: Map<string, () => void>): WireEntry[] {
  return entries.map((entry) => {
    if (entry.kind === "item") {
      into.set(entry.id, entry.action);
      return { kind: "item", id: entry.id, text: entry.text, accelerator: entry.accelerator };
    }
    if (entry.kind === "submenu") return { kind: "submenu", text: entry.text, items: toWire(entry.items, into) };
    return entry;
  });
}

// Replaces the whole menu bar; each top-level entry is a submenu.
export async function setAppMenu(menus: Extract<MenuEntry, { kind: "submenu" }>[]): Promise<void> {
  const next = new Map<string, () => void>();
  const items = toWire(menus, next);
  subscription ??= listen<{ id: string }>(MENU_ITEM_EVENT, ({ payload }) => actions.get(payload.id)?.()).catch(
    (error: unknown) => {
      subscription = undefined;
      throw error;
    },
  );
  await subscription;
  await invoke<void>("menu.set_app_menu", { items });
  actions = next;
}
