import { useEffect, useState, type ReactNode } from "react";
import { StoreProvider } from "./StoreProvider";
import { openStore } from "./storeOpening";

// For tests, which start the program many times in one document: a store
// opened as a start opens it when this mounts, and ended when it unmounts.
export function FreshStore({ children }: { children: ReactNode }) {
  const [store] = useState(openStore);
  useEffect(() => () => store.manager.done(), [store]);
  return <StoreProvider store={store}>{children}</StoreProvider>;
}
