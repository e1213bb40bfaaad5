import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import type { Store } from "../model/storeOpening";
import { Root } from "./Root";
import { installWindowBehaviours } from "./windowBehaviours";

/** Draws the interface, on the document's store, into the document's root. */
export function start(store: Store): void {
  installWindowBehaviours();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Root store={store} />
    </StrictMode>,
  );
}
