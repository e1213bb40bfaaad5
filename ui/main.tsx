import "./styles.css";
import { openRecords } from "./model/recordsOpening";

// The records are asked for before the rest of the interface's code has
// loaded, so the host answers while that code is parsed and run; the
// interface first draws once both are here.
const records = openRecords();
void Promise.all([records, import("./shell/start")]).then(([, { start }]) => start());
