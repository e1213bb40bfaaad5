// Onboarding in the real app: the first start, the checks of git and tmux
// through the login shell, and what a restart remembers.
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import type { App } from "./harness";
import { appSuite } from "./suite";

const TEST_LIMIT = { timeout: 180_000 };
// Guards against a hang, never a measure of speed.
const UI_LIMIT_MS = 30_000;

let app: App | undefined;
const suite = appSuite();

const button = (label: string) => By.xpath(`//button[normalize-space()="${label}"]`);
const heading = (text: string) => By.xpath(`//*[@role="dialog"]//h2[normalize-space()="${text}"]`);

async function click(app: App, locator: By): Promise<void> {
  const element = await app.driver.wait(until.elementLocated(locator), UI_LIMIT_MS);
  await app.driver.wait(until.elementIsEnabled(element), UI_LIMIT_MS);
  await element.click();
}

async function waitForStep(app: App, title: string): Promise<void> {
  await app.driver.wait(until.elementLocated(heading(title)), UI_LIMIT_MS, `the step "${title}" never showed`);
}

// The status glyph of each tool's row, once none of them is still being checked.
async function toolStates(app: App): Promise<Record<string, string>> {
  const read = () =>
    app.driver.executeScript<Record<string, string>>(
      `return Object.fromEntries([...document.querySelectorAll('ul[aria-label="Prerequisites"] > li')].map(
         (row) => [row.getAttribute("aria-label"), row.querySelector('[role="img"]').getAttribute("aria-label")]));`,
    );
  await app.driver.wait(async () => !Object.values(await read()).includes("Checking"), UI_LIMIT_MS);
  return read();
}

async function isEnabled(app: App, label: string): Promise<boolean> {
  return app.driver.findElement(button(label)).isEnabled();
}

const warningShown = async (app: App) =>
  (await app.driver.findElements(By.xpath('//p[normalize-space()="Please install the required tools before continuing."]')))
    .length > 0;

describe("onboarding", () => {
  it("covers the main window on a first start, deaf to Escape and to clicks outside", TEST_LIMIT, async () => {
    app = await suite.start({ onboarded: false });
    await waitForStep(app, "Kestrum");
    // The main window is drawn behind the dialog from the start.
    await app.driver.wait(until.elementLocated(By.xpath('//aside//h2[normalize-space()="Workspaces"]')), UI_LIMIT_MS);
    assert.equal((await app.driver.findElements(By.css('[role="dialog"] button[aria-label="Close"]'))).length, 0);

    const tryToLeave = async () => {
      await app!.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
      const backdrop = await app!.driver.findElement(By.css("[data-drag-region][data-state='open']"));
      await app!.driver.actions({ async: true }).move({ origin: backdrop, x: -600, y: -350 }).click().perform();
    };
    await tryToLeave();
    await waitForStep(app, "Kestrum");
    await click(app, button("Get Started"));
    await waitForStep(app, "Prerequisites");
    await tryToLeave();
    await waitForStep(app, "Prerequisites");
    assert.equal((await app.driver.findElements(By.css('[role="dialog"]'))).length, 1);
  });

  it("keeps Continue disabled while tmux is not on the login shell's PATH, until a recheck finds it", TEST_LIMIT, async () => {
    // The login shell's PATH holds only this folder, with git but no tmux.
    let tools = "";
    app = await suite.start({
      onboarded: false,
      prepare: (env) => {
        tools = join(env.HOME!, "tools");
        mkdirSync(tools);
        symlinkSync("/usr/bin/git", join(tools, "git"));
        writeFileSync(join(env.HOME!, ".bash_profile"), `PATH=${tools}\nexport PATH\n`);
      },
    });
    await click(app, button("Get Started"));
    await waitForStep(app, "Prerequisites");
    assert.deepEqual(await toolStates(app), { git: "Found", tmux: "Not found", docker: "Not found" });
    assert.equal(await warningShown(app), true);
    assert.equal(await isEnabled(app, "Continue"), false);

    symlinkSync("/usr/bin/tmux", join(tools, "tmux"));
    await click(app, button("Recheck"));
    await app.driver.wait(async () => isEnabled(app!, "Continue"), UI_LIMIT_MS, "Continue stayed disabled");
    assert.deepEqual(await toolStates(app), { git: "Found", tmux: "Found", docker: "Not found" });
    assert.equal(await warningShown(app), false);
    await click(app, button("Continue"));
    await waitForStep(app, "You're All Set!");
  });

  it("is gone after Finish for good, and starts at the welcome again when left on its last step", TEST_LIMIT, async () => {
    const storage = suite.keptStorage();
    const toLastStep = async (app: App) => {
      await click(app, button("Get Started"));
      await click(app, button("Continue"));
      await waitForStep(app, "You're All Set!");
    };

    app = await suite.start({ onboarded: false, prepare: storage });
    await toLastStep(app);
    await app.post("window.close");
    assert.equal(await app.exitStatus(), 0);
    await app.close();

    app = await suite.start({ onboarded: false, prepare: storage });
    await waitForStep(app, "Kestrum");
    await toLastStep(app);
    await app.driver.findElement(By.id("onboarding-email")).sendKeys("  dana@example.com ");
    await click(app, button("Finish"));
    await app.driver.wait(async () => (await app!.driver.findElements(By.css('[role="dialog"]'))).length === 0, UI_LIMIT_MS);
    await click(app, button("Add Workspace"));
    await app.driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//h2[normalize-space()="Add Workspace"]')), UI_LIMIT_MS);
    await app.post("window.close");
    assert.equal(await app.exitStatus(), 0);
    await app.close();

    app = await suite.start({ onboarded: false, prepare: storage });
    await app.driver.wait(until.elementLocated(By.xpath('//p[normalize-space()="No workspaces yet"]')), UI_LIMIT_MS);
    assert.equal((await app.driver.findElements(By.css('[role="dialog"]'))).length, 0);
  });
});
