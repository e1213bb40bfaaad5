// Opening the store: the WebAssembly crypto, the IndexedDB database and the
// local account. The application's entry begins it, with the workspace list
// the first screen shows, before the interface's code has loaded, so that
// code is parsed and run while the store opens.
import { JazzBrowserContextManager } from "jazz-tools/browser";
import { AppAccount } from "./schema";
import { WORKSPACE_LIST } from "./queries";

export type Store = JazzBrowserContextManager<typeof AppAccount>;

function openStore(): { store: Store; opened: Promise<void> } {
  const store = new JazzBrowserContextManager<typeof AppAccount>();
  const opened = store.createContext({ sync: { when: "never" }, AccountSchema: AppAccount, defaultProfileName: "Guest" });
  opened.catch((error: unknown) => console.error("Error creating Jazz browser context:", error));
  return { store, opened };
}

let begun: Store | null = null;

/** For the application's entry, before anything else loads. */
export function beginOpeningStore(): void {
  if (begun) return;
  const { store, opened } = openStore();
  begun = store;
  void opened.then(() => {
    // Loaded now, the list is there when the sidebar first asks for it;
    // should it fail to load, the sidebar says so.
    const context = store.getCurrentValue();
    if (context && "me" in context) context.me.$jazz.ensureLoaded({ resolve: WORKSPACE_LIST }).catch(() => {});
  }, () => {});
}

/** The store begun by the entry, handed out once; otherwise one opened now. */
export function takeStore(): Store {
  const store = begun ?? openStore().store;
  begun = null;
  return store;
}
