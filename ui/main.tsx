import "./styles.css";
import { beginOpeningStore } from "./model/storeOpening";

// The store opens while the rest of the interface's code loads and runs:
// this module holds only what opening it takes.
beginOpeningStore();
void import("./shell/start").then(({ start }) => start());
