import { useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { cojsonInternals } from "jazz-tools";
import { JazzContext } from "jazz-tools/react-core";
import { takeStore } from "./storeOpening";

// With no peers a record that is not in local storage will never arrive, so
// asking again only delays the unavailable answer.
cojsonInternals.setCoValueLoadingMaxRetries(0);

// Hands the local account (opened, or on first start created, by
// storeOpening.ts) to the store's hooks. Children render only once it is
// open; until then nothing is drawn at all.
export function StoreProvider({ children }: { children: ReactNode }) {
  const [store] = useState(takeStore);
  const open = useSyncExternalStore(store.subscribe, () => store.getCurrentValue() !== undefined);
  useEffect(() => {
    // Development's strict mode runs effects twice; the store must outlive the first run.
    if (import.meta.env.MODE === "development") return;
    return () => store.done();
  }, [store]);
  return <JazzContext.Provider value={store}>{open ? children : null}</JazzContext.Provider>;
}
