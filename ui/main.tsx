import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { Root } from "./shell/Root";
import { installWindowBehaviours } from "./shell/windowBehaviours";

installWindowBehaviours();

function render() {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}

// The bundle loads async, so it may run before the document is parsed.
if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", render, { once: true });
else render();
