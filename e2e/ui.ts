// What a user does in the window, for the end-to-end tests: find and click
// controls, wait for text, add a workspace through the real folder chooser.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, error, until, type WebElement } from "selenium-webdriver";
import type { App } from "./harness";
import { chooseFolder } from "./nativeWindows";

// Guards against a hang, never a measure of speed.
export const UI_LIMIT_MS = 30_000;

export const button = (label: string) => By.xpath(`//button[normalize-space()="${label}" or @aria-label="${label}"]`);
export const dialogButton = (label: string) =>
  By.xpath(`//*[@role="dialog"]//button[normalize-space()="${label}" or @aria-label="${label}"]`);
export const menuItem = (label: string) => By.xpath(`//*[@role="menuitem"][normalize-space()="${label}"]`);

export function bodyText(app: App): Promise<string> {
  return app.driver.executeScript<string>("return document.body.innerText");
}

export async function waitForText(app: App, text: string): Promise<void> {
  await app.driver.wait(async () => (await bodyText(app)).includes(text), UI_LIMIT_MS, `"${text}" never showed`);
}

export async function visible(app: App, locator: By): Promise<WebElement> {
  let found: WebElement | undefined;
  await waitPastStaleness(
    app,
    async () => {
      const [element] = await app.driver.findElements(locator);
      if (element === undefined || !(await element.isDisplayed())) return false;
      found = element;
      return true;
    },
    `${locator} never showed`,
  );
  return found!;
}

// A list re-rendered between finding the element and clicking it leaves a
// stale one, which did not take the click: it is found again.
export async function click(app: App, locator: By): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      await (await visible(app, locator)).click();
      return;
    } catch (caught) {
      if (!(caught instanceof error.StaleElementReferenceError) || attempt === 3) throw caught;
    }
  }
}

export async function fieldValue(app: App, id: string): Promise<string | null> {
  return app.driver.findElement(By.id(id)).getAttribute("value");
}

// Waits for `condition`. An element gone stale under it (WebKit's driver can
// find one as the page removes or redraws it) is a look to take again.
async function waitPastStaleness(app: App, condition: () => Promise<boolean>, message?: string): Promise<void> {
  await app.driver.wait(async () => {
    try {
      return await condition();
    } catch (caught) {
      if (caught instanceof error.StaleElementReferenceError) return false;
      throw caught;
    }
  }, UI_LIMIT_MS, message);
}

export async function dialogGone(app: App): Promise<void> {
  await waitPastStaleness(app, async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0);
}

// The secondary click is dispatched in the page: after a right click through
// WebKitWebDriver, its later typing loses Shift (capitals come out small) and
// its Enter arrives as "Unidentified".
export async function contextClick(app: App, locator: By): Promise<void> {
  await app.driver.executeScript(
    `const target = arguments[0];
     const { left, top, width, height } = target.getBoundingClientRect();
     const at = { clientX: left + width / 2, clientY: top + height / 2 };
     target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, ...at }));`,
    await visible(app, locator),
  );
  await app.driver.wait(until.elementLocated(By.css('[role="menu"]')), UI_LIMIT_MS);
}

// Adds the folder through the Add Workspace dialog and the real chooser,
// keeping the name the dialog fills in from the folder.
export async function addWorkspace(app: App, folder: string): Promise<void> {
  mkdirSync(folder, { recursive: true });
  await click(app, button("Add Workspace"));
  await click(app, button("Choose Directory"));
  await chooseFolder(app, "Select Workspace Directory", folder);
  await app.driver.wait(async () => (await fieldValue(app, "add-workspace-directory")) === folder, UI_LIMIT_MS);
  await click(app, button("Save"));
  await dialogGone(app);
}

/** Replaces what the field holds with `text`, typed key by key as WebKit's driver takes them. */
// The dialog may still be drawing its fields anew as it opens: a field gone
// stale is looked up again.
export async function typeInto(app: App, id: string, text: string): Promise<void> {
  await waitPastStaleness(app, async () => {
    const field = await visible(app, By.id(id));
    const current = (await field.getAttribute("value")) ?? "";
    await field.sendKeys(Key.END, ...Array.from(current, () => Key.BACK_SPACE), text);
    return true;
  });
}

/** Fills the Add Workspace dialog for a folder on an ssh host and saves; the host is asked before the dialog closes. */
export async function addRemoteWorkspace(app: App, host: string, folder: string): Promise<void> {
  await click(app, button("Add Workspace"));
  await click(app, By.id("workspace-location-remote"));
  await typeInto(app, "add-workspace-host", host);
  await typeInto(app, "add-workspace-remote-path", folder);
  await click(app, button("Save"));
}

/** Makes the workspace of that name the active one. */
export async function selectWorkspace(app: App, name: string): Promise<void> {
  await click(app, By.xpath(`//nav[@aria-label="Workspaces"]//button[.//span[normalize-space()="${name}"]]`));
}

export const agentRow = (id: string) => By.css(`[data-agent-id="${id}"]`);

/** What the agent's status dot says. */
export async function statusOf(app: App, agentId: string): Promise<string | null> {
  return app.driver.findElement(By.css(`[data-agent-id="${agentId}"] [role="img"]`)).getAttribute("aria-label");
}

export async function waitForStatus(app: App, agentId: string, status: string): Promise<void> {
  await app.driver.wait(async () => (await statusOf(app, agentId)) === status, UI_LIMIT_MS, `${agentId} never read "${status}"`);
}

/** The agent whose tab is selected in the session pane. */
export async function currentAgent(app: App): Promise<string> {
  const tab = await visible(app, By.css('[data-agent-tab][aria-selected="true"]'));
  return (await tab.getAttribute("data-agent-tab"))!;
}

export async function fillNamingDialog(app: App, placeholder: string, name: string, agentType?: string): Promise<void> {
  const field = await visible(app, By.css(`[role="dialog"] input[placeholder="${placeholder}"]`));
  if (name) await field.sendKeys(name);
  if (agentType) {
    const choice = `//*[@role="dialog"]//label[.//span[normalize-space()="${agentType}"]]`;
    await app.driver.wait(
      async () => (await app.driver.findElement(By.xpath(`${choice}//button`)).getAttribute("disabled")) === null,
      UI_LIMIT_MS,
    );
    await click(app, By.xpath(choice));
  }
}

/** Creates a task through the Add Task dialog; resolves to its first agent's id once its terminal runs. */
export async function createTask(app: App, name: string, agentType?: string, firstPrompt?: string): Promise<string> {
  const empty = await app.driver.findElements(By.xpath('//button[normalize-space()="Create Task"]'));
  await click(app, empty.length ? By.xpath('//button[normalize-space()="Create Task"]') : button("Add Task"));
  await fillNamingDialog(app, "e.g., Feature implementation", name, agentType);
  if (firstPrompt) await (await visible(app, By.css('[role="dialog"] textarea'))).sendKeys(firstPrompt);
  await click(app, dialogButton("Create Task"));
  await dialogGone(app);
  const agent = await currentAgent(app);
  await terminalRuns(app, agent);
  return agent;
}

export async function addAgent(app: App, task: string, name: string, agentType?: string): Promise<string> {
  const before = await currentAgent(app).catch(() => "");
  await contextClick(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="${task}"]`));
  await click(app, menuItem("Add Agent"));
  await fillNamingDialog(app, "e.g., Backend Agent", name, agentType);
  await click(app, dialogButton("Add Agent"));
  await dialogGone(app);
  await app.driver.wait(async () => (await currentAgent(app)) !== before, UI_LIMIT_MS);
  const agent = await currentAgent(app);
  await terminalRuns(app, agent);
  return agent;
}

export async function terminalRuns(app: App, agentId: string): Promise<void> {
  await visible(app, By.css(`[data-terminal-agent="${agentId}"] .xterm-screen`));
  await app.driver.wait(async () => !(await bodyText(app)).includes("Starting terminal..."), UI_LIMIT_MS);
}

// A line break is sent as the Enter key: as a character WebDriver does not
// always type it as one.
export async function typeInTerminal(app: App, text: string): Promise<void> {
  await app.driver.executeScript('document.querySelector("[data-terminal-agent] .xterm-helper-textarea").focus()');
  await app.driver.actions({ async: true }).sendKeys(text.replaceAll("\n", Key.ENTER)).perform();
}

export async function pressInTerminal(app: App, ...keys: string[]): Promise<void> {
  await app.driver.executeScript('document.querySelector("[data-terminal-agent] .xterm-helper-textarea").focus()');
  const actions = app.driver.actions({ async: true });
  for (const key of keys) actions.keyDown(key);
  for (const key of [...keys].reverse()) actions.keyUp(key);
  await actions.perform();
}

/** The prompt of a login shell given `withPlainPrompt`. */
export const PLAIN_PROMPT = "$ ";

/** The login shells of the app's sessions show a plain prompt. */
export function withPlainPrompt(env: NodeJS.ProcessEnv): void {
  writeFileSync(join(env.HOME!, ".bash_profile"), `PS1='${PLAIN_PROMPT}'\n`);
}

/**
 * The live widget is the agent's and its shell waits at the plain prompt,
 * the cursor after it; given `line`, that line shows above the prompt.
 */
export async function shellWaits(app: App, agentId: string, line?: string): Promise<void> {
  try {
    await app.driver.wait(
      () =>
        app.driver.executeScript<boolean>(
          `const [agentId, prompt, line] = arguments;
           const widget = window.kestrumLiveTerminal;
           const container = document.querySelector('[data-terminal-agent="' + agentId + '"]');
           if (!widget?.element || !container?.contains(widget.element)) return false;
           const buffer = widget.buffer.active;
           const text = (row) => buffer.getLine(row)?.translateToString(true).trimEnd();
           const cursor = buffer.baseY + buffer.cursorY;
           if (text(cursor) !== prompt.trimEnd() || buffer.cursorX !== prompt.length) return false;
           if (line === null) return true;
           for (let row = 0; row < cursor; row++) if (text(row) === line) return true;
           return false;`,
          agentId,
          PLAIN_PROMPT,
          line ?? null,
        ),
      UI_LIMIT_MS,
    );
  } catch (error) {
    const expected = line === undefined ? "its prompt" : `"${line}" and a prompt after it`;
    throw new Error(`the terminal of ${agentId} never showed ${expected}; it showed:\n${await liveScreen(app, agentId)}`, { cause: error });
  }
}

// The live widget's rows up to its cursor, and where the cursor is, for a failure's message.
async function liveScreen(app: App, agentId: string): Promise<string> {
  return app.driver.executeScript<string>(
    `const widget = window.kestrumLiveTerminal;
     const container = document.querySelector('[data-terminal-agent="' + arguments[0] + '"]');
     if (!widget?.element) return "(no live terminal; the agent's area shows: " + (container?.innerText.trim() || "nothing") + ")";
     if (!container?.contains(widget.element)) return "(the live terminal is another agent's)";
     const buffer = widget.buffer.active;
     const cursor = buffer.baseY + buffer.cursorY;
     const rows = [];
     for (let row = Math.max(0, cursor - 8); row <= cursor; row++) rows.push("| " + (buffer.getLine(row)?.translateToString(true) ?? ""));
     return rows.join("\\n") + "\\n(cursor at column " + buffer.cursorX + ")";`,
    agentId,
  );
}
