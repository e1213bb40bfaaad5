// For tests: the host's record commands as the page sees them. Every write is
// taken (the host's copy is then the page's, as no one else writes), and the
// tree is the page's own copy.
import { currentTree, resetRecords, type HostTree } from "../model/records";
import type { Call, Handler } from "./fakeHost";

/** The record commands the stand-in answered, in order. */
export const recordsCalls: Call[] = [];

export const EMPTY_TREE: HostTree = { installationId: "test-installation", workspaces: [] };

function hostTree(): HostTree {
  const tree = currentTree();
  if (!tree.$isLoaded) throw "the records are not open";
  return JSON.parse(JSON.stringify(tree, (key, value) => (key === "$isLoaded" ? undefined : value)));
}

export const recordsHandlers: Record<string, Handler> = {
  store_tree: () => JSON.stringify(hostTree()),
  store_append_workspace: () => null,
  store_create_task: () => null,
  store_append_agent: () => null,
  store_set: () => null,
  store_import: () => null,
  store_check: () => null,
};

/** A fresh start's records: none, or the tree given. */
export function freshRecords(tree: HostTree = EMPTY_TREE): void {
  resetRecords(tree);
}
