import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeHost } from "../testing/fakeHost";
import { FreshStore } from "../testing/FreshStore";
import { ThemeProvider } from "../services/theme";
import { WorkspaceProvider } from "../base/selection";
import { WorkspaceSidebar } from "../shell/WorkspaceSidebar";

vi.mock("../services/analytics", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../services/analytics")>()),
  useAnalytics: () => null,
}));

beforeEach(async () => {
  localStorage.clear();
  window.matchMedia = (query: string) =>
    ({ media: query, matches: false, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList;
  installFakeHost({ "event.listen": () => null, "event.unlisten": () => null, "app.version": () => "0.0.19" });
  render(
    <ThemeProvider>
      <FreshStore>
        <WorkspaceProvider>
          <WorkspaceSidebar collapsed={false} onToggle={() => {}} macOSForm={false} />
        </WorkspaceProvider>
      </FreshStore>
    </ThemeProvider>,
  );
  await screen.findByText("No workspaces yet", {}, { timeout: 10_000 });
});
afterEach(cleanup);

const shownSection = () => screen.getByRole("heading", { level: 3 }).textContent;
const go = (label: string) =>
  fireEvent.click(within(screen.getByRole("navigation", { name: "Settings" })).getByRole("button", { name: label }));
const close = async () => {
  fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
};
// What the host does when the menu's about item is chosen.
const aboutFromMenu = () => act(async () => window.__kestrumEvent!("menu-about-requested", null));

test("Settings opens at Appearance and the menu's about item at About, whatever was shown last", async () => {
  fireEvent.click(screen.getByRole("button", { name: "Settings" }));
  expect(shownSection()).toBe("Appearance");
  go("Contact");
  await close();

  await aboutFromMenu();
  expect(shownSection()).toBe("About");
  go("Contact");
  await close();

  fireEvent.click(screen.getByRole("button", { name: "Settings" }));
  expect(shownSection()).toBe("Appearance");
  // Chosen while the dialog is open, the about item moves it to About.
  go("Contact");
  await aboutFromMenu();
  expect(shownSection()).toBe("About");
});
