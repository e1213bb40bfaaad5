import { cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeHost, type Call } from "../testing/fakeHost";
import { useAppMenu } from "./useAppMenu";

let os: string;
vi.mock("../platform/os", () => ({ platform: () => Promise.resolve(os) }));

let calls: Call[];
beforeEach(() => {
  os = "macos";
  calls = installFakeHost({ "event.listen": () => null, "event.emit": () => null, "menu.set_app_menu": () => null });
});
afterEach(cleanup);

const menus = () => calls.filter((call) => call.cmd === "menu.set_app_menu").map((call) => call.args.items);
const itemTexts = (menu: unknown) =>
  (menu as { items: { kind: string; text?: string }[] }[])[0]!.items.map((item) => item.text ?? "—");

test("macOS gets one Kestrum menu, rebuilt only when the downloaded version changes", async () => {
  const install = vi.fn();
  const { rerender } = renderHook(({ version }) => useAppMenu(version, install), {
    initialProps: { version: null as string | null },
  });
  await waitFor(() => expect(menus()).toHaveLength(1));
  expect(itemTexts(menus()[0])).toEqual(["About Kestrum", "—", "Quit Kestrum"]);

  rerender({ version: "1.4.0" });
  await waitFor(() => expect(menus()).toHaveLength(2));
  expect(itemTexts(menus()[1])).toEqual(["About Kestrum", "—", "Restart to Update Kestrum to v1.4.0", "—", "Quit Kestrum"]);

  rerender({ version: "1.4.0" });
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(menus()).toHaveLength(2);

  // The host reports an activated item by its id.
  window.__kestrumEvent!("menu-item-activated", { id: "update" });
  expect(install).toHaveBeenCalledTimes(1);
  window.__kestrumEvent!("menu-item-activated", { id: "quit" });
  await waitFor(() =>
    expect(calls.filter((call) => call.cmd === "event.emit").map((call) => call.args.event)).toEqual(["menu-quit-requested"]),
  );
});

test("other systems get no menu", async () => {
  os = "linux";
  renderHook(() => useAppMenu("1.4.0", () => {}));
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(menus()).toEqual([]);
});
