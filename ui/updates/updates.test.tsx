import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { deferred, installFakeHost, type Call } from "../testing/fakeHost";
import { UpdateButton } from "./UpdateButton";
import { UpdateCheckButton } from "./UpdateCheckButton";
import { UpdateDialog } from "./UpdateDialog";
import { UPDATE_CHECK_INTERVAL_MS, useUpdater } from "./useUpdater";

const { capture, analytics } = vi.hoisted(() => {
  const capture = vi.fn();
  return { capture, analytics: { capture } };
});
vi.mock("../services/analytics", () => ({ useAnalytics: () => analytics }));

const FOUND = { rid: 7, version: "1.4.0", currentVersion: "1.3.2", date: "2026-12-15T10:00:00Z", body: "Faster **starts**." };

/** The host's updater: what a check finds, and downloads / installs the test holds or fails. */
let found: Record<string, unknown> | null;
let downloadGate: Promise<void> | undefined;
let failDownload: boolean;
let failInstall: boolean;
let packageFile: Record<string, unknown> | null;
let calls: Call[];

beforeEach(() => {
  capture.mockReset();
  found = FOUND;
  downloadGate = undefined;
  failDownload = false;
  failInstall = false;
  packageFile = null;
  calls = installFakeHost({
    "updater.check": () => found,
    "updater.download": async () => {
      await downloadGate;
      if (failDownload) throw "signature does not verify";
      return packageFile;
    },
    "updater.install": () => {
      if (failInstall) throw { message: "the folder is not writable" };
    },
    "process.restart": () => null,
    "clipboard.write_text": () => null,
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const count = (cmd: string) => calls.filter((call) => call.cmd === cmd).length;
const events = () => capture.mock.calls.map(([name]) => name);

describe("useUpdater", () => {
  test("a found update is downloading at once, then ready, with the manifest's fields", async () => {
    const gate = deferred<void>();
    downloadGate = gate.promise;
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(result.current.downloading).toBe(true));
    expect(result.current).toMatchObject({
      available: true,
      version: "1.4.0",
      currentVersion: "1.3.2",
      notes: "Faster **starts**.",
      downloaded: false,
    });
    expect(result.current.date?.toISOString()).toBe("2026-12-15T10:00:00.000Z");
    await act(async () => gate.resolve());
    await waitFor(() => expect(result.current.downloaded).toBe(true));
    expect(result.current.downloading).toBe(false);
    expect(capture).toHaveBeenCalledWith("Download Update", {
      from_version: "1.3.2",
      to_version: "1.4.0",
      duration_ms: expect.any(Number),
    });
  });

  test.each([
    ["no newer version", () => (found = null), { available: false, downloading: false }],
    ["a download that fails to verify", () => (failDownload = true), { available: true, downloading: false, downloaded: false }],
  ])("%s leaves nothing to install", async (_name, arrange, expected) => {
    arrange();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(count("updater.check")).toBe(1));
    await waitFor(() => expect(result.current).toMatchObject(expected));
    expect(errors.mock.calls.map(([text]) => text)).toEqual(failDownload ? ["Failed to check for updates:"] : []);
  });

  test("a manifest without notes or date gives empty notes and no date", async () => {
    found = { rid: 1, version: "1.4.0", currentVersion: "1.3.2" };
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(result.current.downloaded).toBe(true));
    expect(result.current.notes).toBe("");
    expect(result.current.date).toBeNull();
  });

  test("a check while one runs returns at once; the holder checks again every two hours", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const gate = deferred<void>();
    downloadGate = gate.promise;
    const { result, unmount } = renderHook(() => useUpdater());
    await vi.waitFor(() => expect(result.current.downloading).toBe(true));
    await act(() => result.current.checkForUpdate());
    expect(count("updater.check")).toBe(1);
    await act(async () => gate.resolve());
    await vi.waitFor(() => expect(result.current.downloaded).toBe(true));
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await vi.waitFor(() => expect(count("updater.download")).toBe(2));
    unmount();
    vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    expect(count("updater.check")).toBe(2);
  });

  test("installing restarts on success; a failed install is reported and can be tried again", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(result.current.downloaded).toBe(true));

    failInstall = true;
    await act(() => result.current.installAndRelaunch());
    expect(result.current.installing).toBe(false);
    expect(count("process.restart")).toBe(0);
    expect(errors.mock.calls[0]?.[0]).toBe("Failed to install update:");
    expect(capture).toHaveBeenCalledWith("Install Update Failed", {
      from_version: "1.3.2",
      to_version: "1.4.0",
      error: "the folder is not writable",
    });

    failInstall = false;
    await act(() => result.current.installAndRelaunch());
    expect(count("process.restart")).toBe(1);
    expect(events().slice(1)).toEqual(["Install Update", "Install Update Failed", "Install Update", "Install Update Success"]);
  });
});

describe("sidebar entry", () => {
  // The notes' renderer loads on first use; loaded here, a dialog that opens
  // shows at once, so one that stays closed is seen to.
  beforeAll(async () => {
    render(<UpdateDialog open onOpenChange={() => {}} version="1.4.0" notes="Loaded." installing={false} onInstall={() => {}} />);
    // The first load transforms the markdown renderer, which on a busy machine takes longer than a find waits.
    await screen.findByText("Loaded.", undefined, { timeout: 20_000 });
    cleanup();
  });

  test.each([
    ["no update", () => (found = null)],
    ["an update whose package failed to verify", () => (failDownload = true)],
  ])("shows nothing for %s", async (_name, arrange) => {
    arrange();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(<UpdateButton collapsed={false} macOSForm={false} />);
    await waitFor(() => expect(count("updater.check")).toBe(1));
    await act(async () => {});
    expect(container.innerHTML).toBe("");
  });

  test("reads Downloading Update and cannot open the dialog until the package is there", async () => {
    const gate = deferred<void>();
    downloadGate = gate.promise;
    found = { ...FOUND, date: new Date(Date.now() - 3 * 3_600_000).toISOString() };
    render(<UpdateButton collapsed={false} macOSForm={false} />);
    const entry = await screen.findByRole("button", { name: "Downloading Update" });
    expect(entry.textContent).toBe("Downloading Updatev1.4.0 · 3h ago");
    fireEvent.click(entry);
    expect(screen.queryByRole("dialog")).toBeNull();

    await act(async () => gate.resolve());
    fireEvent.click(await screen.findByRole("button", { name: "Update Available" }));
    expect(screen.getByRole("dialog").textContent).toContain("Version v1.4.0 is ready to install.");
    fireEvent.click(screen.getByRole("button", { name: "Update & Relaunch" }));
    await waitFor(() => expect(count("process.restart")).toBe(1));
  });

  test("collapsed, it shows only its glyph", async () => {
    found = { rid: 1, version: "1.4.0", currentVersion: "1.3.2" };
    render(<UpdateButton collapsed macOSForm={false} />);
    const entry = await screen.findByRole("button", { name: "Update Available" });
    expect(entry.textContent).toBe("");
  });
});

describe("update dialog", () => {
  const show = (notes: string, installing = false) =>
    render(
      <UpdateDialog open onOpenChange={() => {}} version="1.4.0" notes={notes} installing={installing} onInstall={() => {}} />,
    );

  test("shows markup in the notes as text and drops link targets of other schemes", async () => {
    show("Fixed <b>bold</b> claims.\n\n[site](https://kestrum.dev) [trap](javascript:alert(1))");
    const site = await screen.findByText("site");
    const dialog = screen.getByRole("dialog");
    expect(dialog.querySelector("b")).toBeNull();
    expect(dialog.textContent).toContain("Fixed <b>bold</b> claims.");
    expect(site.getAttribute("href")).toBe("https://kestrum.dev");
    expect(screen.getByText("trap").getAttribute("href")).toBe("");
  });

  test("without notes says so; while installing both buttons are disabled", () => {
    show("", true);
    expect(screen.getByText("No release notes available.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Installing..." }).hasAttribute("disabled")).toBe(true);
  });
});

describe("a copy the package manager installed", () => {
  const PACKAGE = {
    path: "/home/u/.cache/kestrum/updates/kestrum_1.4.0_amd64.deb",
    command: "sudo apt install '/home/u/.cache/kestrum/updates/kestrum_1.4.0_amd64.deb'",
  };
  beforeEach(() => {
    found = { ...FOUND, form: "package" };
    packageFile = PACKAGE;
  });

  async function openDialog() {
    render(<UpdateButton collapsed={false} macOSForm={false} />);
    fireEvent.click(await screen.findByRole("button", { name: "Update Available" }));
    return screen.getByRole("dialog");
  }

  test("offers the package with the notes and the command, opens it in the software installer and never restarts", async () => {
    const dialog = await openDialog();
    expect(dialog.textContent).toContain("Version v1.4.0 is ready to install.");
    expect(await screen.findByText("starts")).toBeTruthy();
    expect(dialog.querySelector("[data-install-command]")?.textContent).toBe(PACKAGE.command);
    expect(screen.queryByRole("button", { name: "Update & Relaunch" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Copy Command" }));
    await waitFor(() => expect(calls.find((call) => call.cmd === "clipboard.write_text")?.args).toEqual({ text: PACKAGE.command }));

    fireEvent.click(screen.getByRole("button", { name: "Open in Software Installer" }));
    expect(await screen.findByText("The package is open in your software installer.")).toBeTruthy();
    expect(calls.filter((call) => call.cmd === "updater.install").map((call) => call.args)).toEqual([{ rid: 7 }]);
    expect(count("process.restart")).toBe(0);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  test("a desktop without a software installer leaves the command to run, and can be tried again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    failInstall = true;
    await openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Open in Software Installer" }));
    expect((await screen.findByRole("alert")).textContent).toBe("the folder is not writable");
    expect(screen.getByRole("button", { name: "Open in Software Installer" }).hasAttribute("disabled")).toBe(false);
    failInstall = false;
    fireEvent.click(screen.getByRole("button", { name: "Open in Software Installer" }));
    expect(await screen.findByText("The package is open in your software installer.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(count("process.restart")).toBe(0);
  });
});

describe("About section's check button", () => {
  test("reads Checking... through the check and the download, then Update Available", async () => {
    found = null;
    render(<UpdateCheckButton installedVersion="1.3.2" />);
    const button = await screen.findByRole("button", { name: "Check for Updates" });
    await waitFor(() => expect(count("updater.check")).toBe(1));

    found = FOUND;
    const gate = deferred<void>();
    downloadGate = gate.promise;
    fireEvent.click(button);
    expect(button.textContent).toBe("Checking...");
    expect(button.hasAttribute("disabled")).toBe(true);
    await waitFor(() => expect(count("updater.download")).toBe(1));
    expect(button.textContent).toBe("Checking...");
    await act(async () => gate.resolve());
    await waitFor(() => expect(button.textContent).toBe("Update Available"));
    expect(button.hasAttribute("disabled")).toBe(false);

    fireEvent.click(button);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(capture.mock.calls).toEqual([
      ["Check for Updates", { $screen_name: "Settings/About", version: "1.3.2" }],
      ["Download Update", expect.anything()],
      ["Open Update Dialog", { $screen_name: "Settings/About" }],
    ]);
  });

  test("while its own first download runs it reads Downloading... and is disabled", async () => {
    const gate = deferred<void>();
    downloadGate = gate.promise;
    render(<UpdateCheckButton installedVersion="1.3.2" />);
    const button = await screen.findByRole("button", { name: "Downloading..." });
    expect(button.hasAttribute("disabled")).toBe(true);
    await act(async () => gate.resolve());
  });
});
