import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { Root } from "./shell/Root";
import { installWindowBehaviours } from "./shell/windowBehaviours";

installWindowBehaviours();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
