import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { cleanup, render, waitFor } from "@testing-library/react";
import { co, z } from "jazz-tools";
import type { AnyAccountSchema } from "jazz-tools";
import { JazzReactProvider, useAccount } from "jazz-tools/react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { FreshStore } from "./storeFixture";
import { AppAccount, Workspace } from "./schema";

// The shape an older build (or a write cut short) may have left behind: the
// lists are optional, and only a missing root is repaired.
const OldAgent = co.map({ type: z.string() });
const OldTask = co.map({ type: z.string(), agents: co.optional(co.list(OldAgent)) });
const OldWorkspace = co.map({
  name: z.string(),
  initials: z.string(),
  path: z.string(),
  tasks: co.optional(co.list(OldTask)),
});
const OldAccount = co
  .account({
    root: co.map({ workspaces: co.list(OldWorkspace) }),
    profile: co.profile(),
  })
  .withMigration((account) => {
    if (!account.$jazz.has("root")) account.$jazz.set("root", { workspaces: [] });
  });

beforeEach(() => {
  // A fresh machine: no stored credentials, an empty database.
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
});
afterEach(cleanup);

// Opens the stored account the way a start of the program does and hands it
// over loaded to the given depth; `close` waits until every write is stored.
async function open<S extends AnyAccountSchema>(
  Schema: S,
  resolve: object,
  Provider: "store" | "plain" = "plain",
) {
  let account: any;
  function Probe() {
    const me = useAccount(Schema, { resolve } as any) as any;
    if (me.$isLoaded) account = me;
    return null;
  }
  const view =
    Provider === "store"
      ? render(
          <FreshStore>
            <Probe />
          </FreshStore>,
        )
      : render(
          <JazzReactProvider sync={{ when: "never" }} AccountSchema={Schema}>
            <Probe />
          </JazzReactProvider>,
        );
  await waitFor(() => expect(account).toBeDefined(), { timeout: 10_000 });
  return {
    account,
    async close() {
      await account.$jazz.waitForAllCoValuesSync();
      view.unmount();
    },
  };
}

test("a stored workspace without tasks and a task without agents open with empty lists, written back", async () => {
  const old = await open(OldAccount, { root: { workspaces: true } });
  old.account.root.workspaces.$jazz.push({ name: "bare", initials: "BA", path: "/bare" });
  old.account.root.workspaces.$jazz.push({
    name: "half",
    initials: "HA",
    path: "/half",
    tasks: [{ type: "worktree" }],
  });
  const [bareId, halfId] = old.account.root.workspaces.map((w: any) => w.$jazz.id);
  await old.close();

  const opened = await open(AppAccount, { root: { workspaces: { $each: true } } }, "store");
  const bare = await Workspace.load(bareId, { resolve: { tasks: { $each: { agents: true } } } });
  const half = await Workspace.load(halfId, { resolve: { tasks: { $each: { agents: true } } } });
  expect(bare.$isLoaded && bare.tasks.length).toBe(0);
  expect(half.$isLoaded && half.tasks.map((t) => [t.type, t.agents.length])).toEqual([["worktree", 0]]);
  await opened.close();

  const again = await open(OldAccount, { root: { workspaces: { $each: { tasks: { $each: true } } } } });
  const [storedBare, storedHalf] = again.account.root.workspaces;
  expect(storedBare.$jazz.has("tasks")).toBe(true);
  expect(storedHalf.tasks[0].$jazz.has("agents")).toBe(true);
  await again.close();
}, 30_000);

test("an account that lost its root gets a new, empty one", async () => {
  const old = await open(OldAccount, { root: { workspaces: true } });
  old.account.root.workspaces.$jazz.push({ name: "gone", initials: "GO", path: "/gone" });
  const lostRootId = old.account.root.$jazz.id;
  const accountId = old.account.$jazz.id;
  old.account.$jazz.raw.delete("root");
  await old.close();

  const opened = await open(AppAccount, { root: { workspaces: true } }, "store");
  expect(opened.account.$jazz.id).toBe(accountId);
  expect(opened.account.root.$jazz.id).not.toBe(lostRootId);
  expect(opened.account.root.workspaces.length).toBe(0);
  await opened.close();
}, 30_000);

test("the first start creates an account that every later start opens again, with its workspaces", async () => {
  const first = await open(AppAccount, { root: { workspaces: true }, profile: true }, "store");
  expect(first.account.profile.name).toBe("Guest");
  first.account.root.workspaces.$jazz.push({ name: "api", initials: "AP", path: "/src/api", tasks: [] });
  await first.close();

  const second = await open(AppAccount, { root: { workspaces: { $each: true } } }, "store");
  expect(second.account.$jazz.id).toBe(first.account.$jazz.id);
  expect(second.account.root.workspaces.map((w: any) => [w.name, w.path])).toEqual([["api", "/src/api"]]);
  await second.close();
}, 30_000);
