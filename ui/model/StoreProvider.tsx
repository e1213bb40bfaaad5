import { useSyncExternalStore, type ReactNode } from "react";
import { JazzContext } from "jazz-tools/react-core";
import type { Store } from "./storeOpening";

// Hands the local account, opened (or on a first start created) by
// storeOpening.ts, to the store's hooks. It never opens a store itself: the
// document has one. Children render only once the account is open and the
// workspace list loaded, so their first frame shows the live list; until
// then nothing is drawn at all.
export function StoreProvider({ store, children }: { store: Store; children: ReactNode }) {
  const ready = useSyncExternalStore(store.manager.subscribe, store.ready);
  return <JazzContext.Provider value={store.manager}>{ready ? children : null}</JazzContext.Provider>;
}
