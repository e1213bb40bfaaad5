// Classifies a saved pane text the way the session monitor would:
//   npm run --silent classify -- <screen-file> <agent-type> <foreground-command>
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { classifyPaneSnapshot } from "../detection/paneSnapshot";
import { AGENT_TYPES, getDetectionDescriptor } from "./agentTypeRegistry";

const [screenFile, agentType, foregroundCommand, ...extra] = process.argv.slice(2);
const descriptor = agentType === undefined ? undefined : getDetectionDescriptor(agentType);

if (foregroundCommand === undefined || extra.length > 0 || !descriptor) {
  console.error("usage: classify <screen-file> <agent-type> <foreground-command>");
  console.error(`agent types: ${AGENT_TYPES.join(", ")}; give an empty foreground command as ""`);
  process.exit(2);
}

// npm runs scripts from the package folder; paths are meant from where it was called.
const text = readFileSync(resolve(process.env.INIT_CWD ?? process.cwd(), screenFile), "utf8");
console.log(JSON.stringify(classifyPaneSnapshot(text, foregroundCommand, descriptor.config)));
