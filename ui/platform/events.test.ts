import { describe, expect, it } from "vitest";
import { emit, listen } from "./events";
import { installFakeHost } from "../testing/fakeHost";
import { onCloseRequested } from "./window";

describe("events", () => {
  it("tells the host about listeners and delivers host events to them", async () => {
    const calls = installFakeHost({ "event.listen": () => null, "event.unlisten": () => null, "event.emit": () => null });
    const heard: unknown[] = [];
    const unlisten = await listen<{ id: string }>("menu-item-activated", ({ payload }) => heard.push(payload));
    window.__kestrumEvent!("menu-item-activated", { id: "quit" });
    window.__kestrumEvent!("something-else", { id: "about" });
    unlisten();
    unlisten();
    window.__kestrumEvent!("menu-item-activated", { id: "late" });
    await emit("menu-quit-requested");

    expect(heard).toEqual([{ id: "quit" }]);
    expect(calls).toEqual([
      { cmd: "event.listen", args: { event: "menu-item-activated" } },
      { cmd: "event.unlisten", args: { event: "menu-item-activated" } },
      { cmd: "event.emit", args: { event: "menu-quit-requested", payload: null } },
    ]);
  });

  it("destroys the window after a close request unless a handler prevents it", async () => {
    const calls = installFakeHost({ "event.listen": () => null, "window.destroy": () => null });
    let prevent = true;
    await onCloseRequested((event) => {
      if (prevent) event.preventDefault();
    });
    window.__kestrumEvent!("window-close-requested", null);
    await new Promise((done) => setTimeout(done, 0));
    expect(calls.some((call) => call.cmd === "window.destroy")).toBe(false);

    prevent = false;
    window.__kestrumEvent!("window-close-requested", null);
    await new Promise((done) => setTimeout(done, 0));
    expect(calls.filter((call) => call.cmd === "window.destroy")).toHaveLength(1);
  });
});
