import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { JazzBrowserContextManager } from "jazz-tools/browser";
import { JazzReactProvider, useAccount } from "jazz-tools/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { useWorkspaceList } from "./queries";
import { AppAccount } from "./schema";
import { StoreProvider } from "./StoreProvider";
import { openStore } from "./storeOpening";

const CREDENTIALS_KEY = "jazz-logged-in-secret";
const LIMIT = { timeout: 10_000 };

beforeEach(() => {
  // A fresh machine: no stored credentials, an empty database.
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Every state the list was drawn in, in order.
let drawn: string[] = [];
beforeEach(() => {
  drawn = [];
});

function WorkspaceNames() {
  const me = useWorkspaceList();
  const text = me.$isLoaded ? me.root.workspaces.map((workspace) => workspace.name).join(",") || "no workspaces" : me.$jazz.loadingState;
  drawn.push(text);
  return <p data-account={me.$isLoaded ? me.$jazz.id : undefined}>{text}</p>;
}

const shownAccount = () => screen.getByText(/workspaces|alpha/).getAttribute("data-account");

test("the provider hands on the one store it is given, drawn again or twice, and never opens one", async () => {
  const openings = vi.spyOn(JazzBrowserContextManager.prototype, "createContext");
  const store = openStore();
  const app = (
    <StrictMode>
      <StoreProvider store={store}>
        <WorkspaceNames />
      </StoreProvider>
    </StrictMode>
  );

  const first = render(app);
  // Nothing below the store is drawn before the account is open.
  expect(first.container.childElementCount).toBe(0);
  await waitFor(() => screen.getByText("no workspaces"), LIMIT);
  const account = shownAccount();
  first.unmount();
  render(app);
  await waitFor(() => screen.getByText("no workspaces"), LIMIT);

  expect(shownAccount()).toBe(account);
  expect(openings).toHaveBeenCalledTimes(1);
  expect(JSON.parse(localStorage.getItem(CREDENTIALS_KEY)!).accountID).toBe(account);
  store.manager.done();
});

test("an account stored by the earlier provider opens with its workspaces, drawn first as they are, its credentials left as they were", async () => {
  let stored: any;
  function AddWorkspace() {
    const me = useAccount(AppAccount, { resolve: { root: { workspaces: true } } });
    if (me.$isLoaded && !stored) {
      me.root.workspaces.$jazz.push({ name: "alpha", initials: "AL", path: "/alpha", tasks: [] });
      stored = me;
    }
    return null;
  }
  const earlier = render(
    <JazzReactProvider sync={{ when: "never" }} AccountSchema={AppAccount} defaultProfileName="Guest">
      <AddWorkspace />
    </JazzReactProvider>,
  );
  await waitFor(() => expect(stored).toBeDefined(), LIMIT);
  await stored.$jazz.waitForAllCoValuesSync();
  earlier.unmount();
  const credentials = localStorage.getItem(CREDENTIALS_KEY);

  const store = openStore();
  render(
    <StoreProvider store={store}>
      <WorkspaceNames />
    </StoreProvider>,
  );
  await waitFor(() => screen.getByText("alpha"), LIMIT);

  expect(shownAccount()).toBe(stored.$jazz.id);
  expect(drawn[0]).toBe("alpha");
  expect(localStorage.getItem(CREDENTIALS_KEY)).toBe(credentials);
  store.manager.done();
});

test("an opening that fails is reported as the earlier provider reported it, and nothing is drawn", async () => {
  // Credentials whose account is not in the database.
  const first = openStore();
  await waitFor(() => expect(first.ready()).toBe(true), LIMIT);
  first.manager.done();
  globalThis.indexedDB = new IDBFactory();
  const reported = vi.spyOn(console, "error").mockImplementation(() => {});

  const { container } = render(
    <StoreProvider store={openStore()}>
      <WorkspaceNames />
    </StoreProvider>,
  );

  await waitFor(
    () => expect(reported).toHaveBeenCalledWith("Error creating Jazz browser context:", expect.any(Error)),
    LIMIT,
  );
  expect(container.childElementCount).toBe(0);
});
