import "./styles.css";
import { openStore } from "./model/storeOpening";

// The document's one store: this module runs once, and it holds only what
// opening the store takes, so the store opens while the rest of the
// interface's code loads and runs.
const store = openStore();
void import("./shell/start").then(({ start }) => start(store));
