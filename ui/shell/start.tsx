import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterNextPaint } from "../base/firstPaint";
import { checkRecords } from "../model/recordsOpening";
import { Root } from "./Root";
import { installWindowBehaviours } from "./windowBehaviours";

/** Draws the interface into the document's root; the records are open by now. */
export function start(): void {
  installWindowBehaviours();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
  afterNextPaint(() => void checkRecords());
}
