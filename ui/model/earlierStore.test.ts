import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, expect, test, vi } from "vitest";
import { makeEarlierStore } from "../testing/earlierVersionStore";
import { installFakeHost, type Call } from "../testing/fakeHost";
import { EMPTY_TREE } from "../testing/fakeRecordsHost";
import { readEarlierStore } from "./earlierStore";
import { importEarlierStore, openRecords } from "./recordsOpening";

// Each test opens Jazz stores of its own, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  // A machine the earlier version never ran on.
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
});

function host(answer: () => unknown = () => null): Call[] {
  return installFakeHost({ "event.listen": () => null, store_tree: () => JSON.stringify(EMPTY_TREE), store_import: answer });
}
const imports = (calls: Call[]) => calls.filter((call) => call.cmd === "store_import");

test("an earlier version's store is read whole with its ids, imported once and left in place", async () => {
  const made = await makeEarlierStore();
  expect(await readEarlierStore()).toEqual(made);

  let calls = host();
  await openRecords();
  await vi.waitFor(() => expect(imports(calls)).toEqual([{ cmd: "store_import", args: { tree: made } }]), { timeout: 20_000 });

  // The next start does not read it again; the store itself is still there.
  calls = host();
  await importEarlierStore();
  expect(imports(calls)).toEqual([]);
  expect(await readEarlierStore()).toEqual(made);
});

test("a start without an earlier store neither reads nor imports one", async () => {
  const calls = host();
  await openRecords();
  await importEarlierStore();
  expect(imports(calls)).toEqual([]);
  expect(await indexedDB.databases()).toEqual([]);
});

test("records the host already holds are not imported over; the store is not read again", async () => {
  await makeEarlierStore();
  let calls = host(() => {
    throw "invalid args `tree` for command `store_import`: the records were imported or begun before";
  });
  const warned = vi.spyOn(console, "warn").mockImplementation(() => {});
  await importEarlierStore();
  expect(imports(calls)).toHaveLength(1);
  expect(warned).toHaveBeenCalled();
  calls = host();
  await importEarlierStore();
  expect(imports(calls)).toEqual([]);
});
