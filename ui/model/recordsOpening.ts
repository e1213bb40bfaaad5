// Opening the records: the host's whole tree, asked for as the bundle's entry
// runs, and its announcement of every change from then on. The interface
// first draws once the tree is here, so its first frame is the live list.
import { listen } from "../platform/events";
import { invoke } from "../platform/invoke";
import { applyChange, recordsUnavailable, resetRecords, type Change } from "./records";
import { ORIGIN, readHostTree } from "./writes";

const STORE_CHANGED = "store-changed";

/** Resolves once the tree is here, or known not to come. */
export async function openRecords(): Promise<void> {
  // Listening first: a change made while the tree is on its way is in the
  // tree already, and applying it again changes nothing.
  await listen<Change>(STORE_CHANGED, ({ payload }) => {
    // The page's own writes are in its copy already.
    if (payload.origin !== ORIGIN) applyChange(payload);
  }).catch((error: unknown) => console.error("[Records] Cannot hear the host's changes:", error));
  try {
    resetRecords(await readHostTree());
  } catch (error) {
    console.error("[Records] The host cannot give the records:", error);
    recordsUnavailable();
    return;
  }
  void importEarlierStore();
}

/**
 * Has the host read the whole records file for damage, which takes a while
 * on a large one: for once the window shows the list. The host tells the
 * user of a damaged file in its own dialog.
 */
export async function checkRecords(): Promise<void> {
  await invoke("store_check").catch((error: unknown) => console.error("[Records] The records did not pass their check:", error));
}

// Set once an earlier version's store has been taken in (or found empty), so
// later starts do not open it again; the store itself is left as it is.
const IMPORTED_KEY = "kestrum-earlier-store-imported";
// Where that version kept its local account's secret: its store is there only when this is.
const EARLIER_CREDENTIALS_KEY = "jazz-logged-in-secret";

/** Takes in an earlier version's store, when there is one not yet taken in. */
export async function importEarlierStore(): Promise<void> {
  if (localStorage.getItem(EARLIER_CREDENTIALS_KEY) === null || localStorage.getItem(IMPORTED_KEY) !== null) return;
  try {
    const { readEarlierStore } = await import("./earlierStore");
    const tree = await readEarlierStore();
    // The host takes it only into records that are still empty, once.
    await invoke("store_import", { tree }).catch((error: unknown) => console.warn("[Records] Not imported:", error));
    localStorage.setItem(IMPORTED_KEY, String(Date.now()));
  } catch (error) {
    console.error("[Records] The earlier version's store could not be read:", error);
  }
}
