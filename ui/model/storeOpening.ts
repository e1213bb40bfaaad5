// Opening the store: the WebAssembly crypto, the IndexedDB database, the
// local account (created on a first start), then the workspace list the first
// screen shows. The application's entry begins it once, before the rest of
// the interface's code has loaded, so that code is parsed and run meanwhile.
import { cojsonInternals } from "jazz-tools";
import { JazzBrowserContextManager } from "jazz-tools/browser";
import { WORKSPACE_LIST } from "./queries";
import { AppAccount } from "./schema";

// With no peers a record that is not in local storage will never arrive, so
// asking again only delays the unavailable answer. Set before any opening.
cojsonInternals.setCoValueLoadingMaxRetries(0);

export interface Store {
  /** Jazz's context manager, which the store's hooks read; its listeners also hear when `ready` turns true. */
  readonly manager: JazzBrowserContextManager<typeof AppAccount>;
  /** Whether the account is open and the workspace list has loaded, or failed to. */
  ready(): boolean;
}

/** Begins opening the local account and loading the workspace list. */
export function openStore(): Store {
  const manager = new JazzBrowserContextManager<typeof AppAccount>();
  let ready = false;
  const settle = () => {
    ready = true;
    manager.notify();
  };
  manager.createContext({ sync: { when: "never" }, AccountSchema: AppAccount, defaultProfileName: "Guest" }).then(
    () => {
      // The list loads level by level (root, list, each workspace), each
      // step waiting on the database; loaded before the interface first
      // draws, its steps do not wait behind that long render. Should it fail
      // to load, the sidebar says so.
      const context = manager.getCurrentValue();
      if (!context || !("me" in context)) return settle();
      context.me.$jazz.ensureLoaded({ resolve: WORKSPACE_LIST }).then(settle, settle);
    },
    (error: unknown) => console.error("Error creating Jazz browser context:", error),
  );
  return { manager, ready: () => ready };
}
