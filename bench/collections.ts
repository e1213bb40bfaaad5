// The JavaScript collector's own account of its collections, from the web
// process's output when it runs with JSC_logGC=true. Private dirty memory
// alone cannot tell kept objects from garbage: the collector frees old
// objects only in a full collection, which comes once the heap has grown to
// about twice what the last one kept, so garbage mounts between them.
import { readFileSync } from "node:fs";

/** The environment that has the web process log its collections. */
export const LOG_COLLECTIONS = { JSC_logGC: "true" };

export interface Collection {
  full: boolean;
  /** Heap size in KiB before and after. */
  before: number;
  after: number;
}

// One collection's lines run from "START M <size>kb => <Kind>Collection" to
// the first "=> <size>kb, p=" after it.
const ENTRY = /START M (\d+)kb => (Eden|Full)Collection((?:(?!START M).)*?)=> (\d+)kb, p=/gs;

export function collectionsIn(log: string): Collection[] {
  return Array.from(log.matchAll(ENTRY), ([, before, kind, , after]) => ({
    full: kind === "Full",
    before: Number(before),
    after: Number(after),
  }));
}

export function collectionsOf(logFile: string): Collection[] {
  return collectionsIn(readFileSync(logFile, "utf8"));
}
