import { expect, it, vi } from "vitest";
import { installFakeHost } from "../testing/fakeHost";
import { setAppMenu } from "./menu";

it("sends the menu without its actions and runs an item's action when the host reports it", async () => {
  const calls = installFakeHost({ "event.listen": () => null, "menu.set_app_menu": () => null });
  const about = vi.fn();
  const quit = vi.fn();
  await setAppMenu([
    {
      kind: "submenu",
      text: "Kestrum",
      items: [
        { kind: "item", id: "about", text: "About Kestrum", action: about },
        { kind: "separator" },
        { kind: "item", id: "quit", text: "Quit Kestrum", accelerator: "CmdOrCtrl+Q", action: quit },
      ],
    },
  ]);
  expect(calls.find((call) => call.cmd === "menu.set_app_menu")?.args).toEqual({
    items: [
      {
        kind: "submenu",
        text: "Kestrum",
        items: [
          { kind: "item", id: "about", text: "About Kestrum" },
          { kind: "separator" },
          { kind: "item", id: "quit", text: "Quit Kestrum", accelerator: "CmdOrCtrl+Q" },
        ],
      },
    ],
  });

  window.__kestrumEvent!("menu-item-activated", { id: "quit" });
  expect(quit).toHaveBeenCalledOnce();
  expect(about).not.toHaveBeenCalled();

  // A rebuilt menu replaces the actions.
  const restart = vi.fn();
  await setAppMenu([{ kind: "submenu", text: "Kestrum", items: [{ kind: "item", id: "update", text: "Restart", action: restart }] }]);
  window.__kestrumEvent!("menu-item-activated", { id: "update" });
  window.__kestrumEvent!("menu-item-activated", { id: "quit" });
  expect(restart).toHaveBeenCalledOnce();
  expect(quit).toHaveBeenCalledOnce();
  expect(calls.filter((call) => call.cmd === "event.listen")).toHaveLength(1);
});
