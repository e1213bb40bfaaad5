// The settings dialog in the real app: the theme from the first paint of the
// next start, the version and support contact, and the Advanced switch.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, it } from "node:test";
import { By, until } from "selenium-webdriver";
import type { App } from "./harness";
import { appSuite } from "./suite";
import { pressEnterIn } from "./nativeWindows";
import { UI_LIMIT_MS, addWorkspace, button, click, contextClick, createTask, menuItem, selectWorkspace } from "./ui";

const TEST_LIMIT = { timeout: 180_000 };
// The version the build is configured with.
const VERSION = /project\(kestrum VERSION (\S+)/.exec(
  readFileSync(resolve(import.meta.dirname, "../CMakeLists.txt"), "utf8"),
)![1]!;

let app: App | undefined;
const suite = appSuite();

const navEntry = (label: string) => By.xpath(`//nav[@aria-label="Settings"]/button[normalize-space()="${label}"]`);
const sectionHeading = (title: string) => By.xpath(`//*[@role="dialog"]//h3[normalize-space()="${title}"]`);

async function waitForSection(app: App, title: string): Promise<void> {
  await app.driver.wait(until.elementLocated(sectionHeading(title)), UI_LIMIT_MS, `the section "${title}" never showed`);
}

async function openSettings(app: App): Promise<void> {
  await click(app, button("Settings"));
  await waitForSection(app, "Appearance");
}

async function closeDialog(app: App): Promise<void> {
  await click(app, By.css('[role="dialog"] button[aria-label="Close"]'));
  await app.driver.wait(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, UI_LIMIT_MS);
}

// The mean lightness of a screenshot, from 0 (black) to 1 (white).
function lightness(png: Buffer): number {
  const result = spawnSync("convert", ["png:-", "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"], { input: png });
  assert.equal(result.status, 0, String(result.stderr));
  return Number(String(result.stdout));
}

async function navigationLabels(app: App): Promise<string[]> {
  return app.driver.executeScript<string[]>(
    `return [...document.querySelectorAll('nav[aria-label="Settings"] > button')].map((entry) => entry.textContent);`,
  );
}

describe("settings", () => {
  it("darken the window at once with Dark, and the next start is dark from its first paint", TEST_LIMIT, async () => {
    const storage = suite.keptStorage();
    app = await suite.start({ prepare: storage });
    assert.ok(lightness(await app.screenshot()) > 0.8, "the window starts light");
    await openSettings(app);
    await click(app, By.xpath('//label[normalize-space()="Dark"]'));
    await app.driver.wait(
      async () => (await app!.driver.executeScript("return document.documentElement.classList.contains('dark')")) === true,
      UI_LIMIT_MS,
    );
    await closeDialog(app);
    assert.ok(lightness(await app.screenshot()) < 0.2, "the window turned dark");
    await app.post("window.close");
    assert.equal(await app.exitStatus(), 0);
    await app.close();

    app = await suite.start({ prepare: storage });
    // Start the document again and look at its first frames, before the
    // interface has drawn anything of its own.
    await app.driver.navigate().refresh();
    assert.ok(lightness(await app.screenshot()) < 0.2, "the first paint is dark");
    await app.waitForInterface();
    await openSettings(app);
    const dark = await app.driver.findElement(By.xpath('//button[@role="radio"][@value="dark"]'));
    assert.equal(await dark.getAttribute("aria-checked"), "true");
  });

  it("show the configured version in About, from the menu's about item too, and mail support through the desktop", TEST_LIMIT, async () => {
    app = await suite.start();
    // What the application menu's about item sends.
    await app.invoke("event.emit", { event: "menu-about-requested", payload: null });
    await waitForSection(app, "About");
    await app.driver.wait(until.elementLocated(By.xpath(`//*[@role="dialog"]//span[normalize-space()="v${VERSION}"]`)), UI_LIMIT_MS);

    await click(app, navEntry("Contact"));
    await waitForSection(app, "Contact");
    await click(app, button("support@kestrum.dev"));
    assert.deepEqual(await app.opened("mailto:support@kestrum.dev"), ["mailto:support@kestrum.dev"]);
  });

  it("show Advanced as soon as it is switched on, list every live agent session, and end one there", TEST_LIMIT, async () => {
    app = await suite.start();
    await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
    await selectWorkspace(app, "api");
    const running = await createTask(app, "Docs");
    const archived = await createTask(app, "Spike");
    await contextClick(app, By.xpath('//*[@data-task-id]//*[normalize-space()="Spike"]'));
    await click(app, menuItem("Archive Task"));
    await pressEnterIn(app, "Archive Task");
    // A session that outlived its task's archiving, as one whose end failed would.
    await app.driver.wait(async () => app!.tmux("has-session", "-t", `=${archived}`).status !== 0, UI_LIMIT_MS, "the archived task's session never ended");
    assert.equal(app.tmux("new-session", "-d", "-s", archived, "-c", app.env.HOME!).status, 0);

    await openSettings(app);
    assert.deepEqual(await navigationLabels(app), ["Appearance", "Notifications", "Prices", "Contact", "About"]);
    await click(app, navEntry("About"));
    await click(app, By.xpath('//label[normalize-space()="Enable Advanced Settings"]'));
    await app.driver.wait(
      async () => (await navigationLabels(app!)).join() === "Appearance,Notifications,Prices,Contact,About,Advanced",
      UI_LIMIT_MS,
      "Advanced never joined the navigation",
    );
    await click(app, navEntry("Advanced"));
    await waitForSection(app, "Advanced");
    await app.driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="2 active sessions"]')), UI_LIMIT_MS);
    const taskOf = (agentId: string) =>
      app!.driver.executeScript<string>(
        `const row = [...document.querySelectorAll('[role="dialog"] li')].find((li) => li.textContent.includes(arguments[0].slice(0, 20)));
         return row?.closest("ul")?.parentElement?.textContent ?? "";`,
        agentId,
      );
    assert.ok((await taskOf(archived)).includes("Archived"), await taskOf(archived));
    assert.ok(!(await taskOf(running)).includes("Archived"), await taskOf(running));

    const archivedRow = `//*[@role="dialog"]//li[contains(., "${archived.slice(0, 20)}...")]`;
    await click(app, By.xpath(`${archivedRow}//button[@aria-label="Kill Session"]`));
    await app.driver.wait(async () => app!.tmux("has-session", "-t", `=${archived}`).status !== 0, UI_LIMIT_MS, "Kill Session left the session running");
    await app.driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="1 active session"]')), UI_LIMIT_MS);
    assert.equal((await app.driver.findElements(By.xpath(archivedRow))).length, 0);
    assert.equal(app.tmux("has-session", "-t", `=${running}`).status, 0);

    // Switched off again, the entry goes; the choice outlives the dialog.
    await click(app, navEntry("About"));
    await click(app, By.xpath('//label[normalize-space()="Enable Advanced Settings"]'));
    await app.driver.wait(
      async () => (await navigationLabels(app!)).join() === "Appearance,Notifications,Prices,Contact,About",
      UI_LIMIT_MS,
      "Advanced stayed in the navigation",
    );
    assert.equal(await app.driver.executeScript('return localStorage.getItem("advanced-settings-enabled")'), "false");
  });
});
