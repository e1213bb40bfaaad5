// Workspaces in the real app: the first start, adding through the native
// folder chooser, the workspace menu, and the data surviving a quit or a kill.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By, until } from "selenium-webdriver";
import type { App } from "./harness";
import { appSuite, keepStorageIn } from "./suite";
import { chooseFolder, pressEnterIn } from "./nativeWindows";
import { UI_LIMIT_MS, addWorkspace, bodyText, button, click, contextClick, dialogGone, fieldValue, menuItem, waitForText } from "./ui";

const TEST_LIMIT = { timeout: 180_000 };

let app: App | undefined;
const suite = appSuite();

// Each workspace row's text: its name followed by its path.
function workspaceRows(app: App): Promise<string[]> {
  return app.driver.executeScript<string[]>(
    `return [...document.querySelectorAll('nav[aria-label="Workspaces"] > div > button')].map((row) => row.textContent);`,
  );
}

async function waitForRows(app: App, rows: string[]): Promise<void> {
  await app.driver.wait(
    async () => JSON.stringify(await workspaceRows(app)) === JSON.stringify(rows),
    UI_LIMIT_MS,
    `the sidebar never listed ${JSON.stringify(rows)}`,
  );
}

async function openMenu(app: App, name: string): Promise<void> {
  await contextClick(app, By.xpath(`//nav[@aria-label="Workspaces"]/div/button[.//span[normalize-space()="${name}"]]`));
}

describe("workspaces", () => {
  it("start with none, nothing selected, and no web view behaviour", TEST_LIMIT, async () => {
    app = await suite.start();
    await waitForText(app, "No workspaces yet");
    const text = await bodyText(app);
    assert.equal(text.split("No Workspace Selected").length - 1, 2, text);
    assert.ok(text.includes("Select a workspace to view tasks"), text);

    const behaviour = await app.driver.executeScript<[boolean, string, string]>(`
      const menuShown = document.querySelector("main").dispatchEvent(
        new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
      return [menuShown, getComputedStyle(document.body).webkitUserSelect, getComputedStyle(document.querySelector("h2")).cursor];`);
    assert.deepEqual(behaviour, [false, "none", "default"]);
  });

  it("are added through the folder chooser, renamed, and their path copied", TEST_LIMIT, async () => {
    app = await suite.start();
    const folder = join(app.env.HOME!, "code", "web-app");
    mkdirSync(folder, { recursive: true });

    await click(app, button("Add Workspace"));
    // A click on the backdrop, near the window's corner, leaves the dialog open.
    const backdrop = await app.driver.findElement(By.css("[data-drag-region][data-state='open']"));
    await app.driver.actions({ async: true }).move({ origin: backdrop, x: -500, y: -300 }).click().perform();
    assert.equal((await app.driver.findElements(By.css('[role="dialog"]'))).length, 1);
    await click(app, button("Choose Directory"));
    await chooseFolder(app, "Select Workspace Directory", folder);
    await app.driver.wait(async () => (await fieldValue(app!, "add-workspace-directory")) === folder, UI_LIMIT_MS);
    assert.equal(await fieldValue(app, "add-workspace-name"), "web-app");
    const preview = await app.driver.findElement(By.xpath('//*[@role="dialog"]//span[normalize-space()="WA"]'));
    assert.ok(await preview.isDisplayed());
    await click(app, button("Save"));
    await dialogGone(app);
    await waitForRows(app, [`web-app${folder}`]);

    await openMenu(app, "web-app");
    await click(app, menuItem("Rename Workspace"));
    const field = await app.driver.wait(until.elementLocated(By.id("rename-workspace-name")), UI_LIMIT_MS);
    assert.equal(await field.getAttribute("value"), "web-app");
    assert.equal(await app.driver.executeScript("return document.activeElement.id"), "rename-workspace-name");
    await field.clear();
    await field.sendKeys("  api  ");
    await click(app, button("Save"));
    await dialogGone(app);
    await waitForRows(app, [`api${folder}`]);

    await openMenu(app, "api");
    await click(app, menuItem("Copy Path"));
    await app.driver.wait(async () => (await app!.invoke("clipboard.read_text")) === folder, UI_LIMIT_MS);

    // Collapsed, the row shows the initials of the new name.
    await click(app, button("Collapse Sidebar"));
    await app.driver.wait(until.elementLocated(By.xpath('//nav[@aria-label="Workspaces"]//button[normalize-space()="AP"]')), UI_LIMIT_MS);
  });

  it("open in the file manager, report a folder that is gone, and are never deleted", TEST_LIMIT, async () => {
    app = await suite.start();
    const folder = join(app.env.HOME!, "clients", "acme");
    await addWorkspace(app, folder);
    await waitForRows(app, [`acme${folder}`]);

    await openMenu(app, "acme");
    await click(app, menuItem("Open in File Manager"));
    // The desktop hands a local folder to its handler as a plain path.
    assert.deepEqual(await app.opened(folder), [folder]);

    rmSync(folder, { recursive: true });
    await openMenu(app, "acme");
    await click(app, menuItem("Open in File Manager"));
    await pressEnterIn(app, "Error");

    await openMenu(app, "acme");
    await click(app, menuItem("Delete Workspace"));
    await app.driver.wait(async () => (await app!.driver.findElements(By.css('[role="menu"]'))).length === 0, UI_LIMIT_MS);
    await waitForRows(app, [`acme${folder}`]);
  });

  it("are there again, in order, after closing the window at once and starting again", TEST_LIMIT, async () => {
    const storage = suite.keptStorage();
    app = await suite.start({ prepare: storage });
    const home = app.env.HOME!;
    const folders = [join(home, "one"), join(home, "two"), join(home, "three")];
    for (const folder of folders) await addWorkspace(app, folder);
    // No wait for the sidebar: the window closes right after the last Save.
    await app.post("window.close");
    assert.equal(await app.exitStatus(), 0);
    await app.close();

    app = await suite.start({ prepare: storage });
    await waitForRows(app, folders.map((folder) => `${folder.split("/").pop()}${folder}`));
    const text = await bodyText(app);
    assert.equal(text.split("No Workspace Selected").length - 1, 2, text);
    // The list was on screen from the document's first paint, drawn from the
    // picture the last run kept, before the live list replaced it.
    const marks = await app.driver.wait(async () => {
      const read = await app!.driver.executeScript<(number | null)[]>(
        `return ["kestrum:sidebar-painted", "kestrum:sidebar-live"].map((name) => performance.getEntriesByName(name)[0]?.startTime ?? null);`,
      );
      return read.every((mark) => mark !== null) ? (read as number[]) : null;
    }, UI_LIMIT_MS);
    const [painted, live] = marks!;
    assert.ok(painted < live, `the list was first painted at ${painted} ms, the live list at ${live} ms`);
  });

  it("are there again after the app is killed one second after adding one", TEST_LIMIT, async () => {
    const storage = suite.keptStorage();
    app = await suite.start({ prepare: storage });
    const folder = join(app.env.HOME!, "sudden");
    await addWorkspace(app, folder);
    await waitForRows(app, [`sudden${folder}`]);

    // The crash this test is about comes one second after the write.
    await new Promise((next) => setTimeout(next, 1_000));
    process.kill(-Number(readFileSync(join(app.dir, "app.pid"), "utf8")), "SIGKILL");
    await app.exitStatus();
    await app.close();

    app = await suite.start({ prepare: storage });
    await waitForRows(app, [`sudden${folder}`]);
  });

  it("are not shown from a damaged records file, which the app names in a dialog and leaves as it was", TEST_LIMIT, async () => {
    let file = "";
    const damaged = "not a database ".repeat(600);
    app = await suite.start({
      prepare: (env) => {
        file = join(env.XDG_DATA_HOME!, "kestrum", "kestrum.db");
        mkdirSync(join(env.XDG_DATA_HOME!, "kestrum"), { recursive: true });
        writeFileSync(file, damaged, { mode: 0o600 });
      },
    });
    const [dialog] = await app.dialogs(1);
    assert.equal(dialog!.title, "Kestrum cannot open its records");
    assert.ok(dialog!.message.includes(file) && dialog!.message.includes("not a database"), dialog!.message);
    await waitForText(app, "Unable to load workspaces");
    assert.equal(readFileSync(file, "utf8"), damaged);
    assert.equal(existsSync(`${file}-wal`), false);
  });

  it("are not shown from a records file damaged past its header, which the check after the first paint names in a dialog", TEST_LIMIT, async () => {
    const kept = suite.keptDir();
    const prepare = (env: NodeJS.ProcessEnv) => keepStorageIn(kept, env);
    const file = join(kept, "records", "kestrum.db");
    app = await suite.start({ prepare });
    const folder = join(app.env.HOME!, "deep");
    await addWorkspace(app, folder);
    await waitForRows(app, [`deep${folder}`]);
    await app.post("window.close");
    assert.equal(await app.exitStatus(), 0);
    await app.close();

    // Every page but the first, which holds the header and the schema: opening finds nothing wrong.
    assert.equal(existsSync(`${file}-wal`), false, "the records were not all in the file after quitting");
    const sound = readFileSync(file);
    const pageSize = sound.readUInt16BE(16);
    const damaged = Buffer.concat([sound.subarray(0, pageSize), Buffer.alloc(sound.length - pageSize, 0xa5)]);
    writeFileSync(file, damaged);
    app = await suite.start({ prepare });
    const [dialog] = await app.dialogs(1);
    assert.equal(dialog!.title, "Kestrum cannot open its records");
    const named = join(app.env.XDG_DATA_HOME!, "kestrum", "kestrum.db");
    assert.ok(dialog!.message.includes(named) && dialog!.message.includes("it is damaged"), dialog!.message);
    await waitForText(app, "Unable to load workspaces");
    assert.ok(readFileSync(file).equals(damaged));
  });
});
