// Tasks in git worktrees of their own, in the real app against real git: the
// agent works in the worktree on its own branch, its changes show in the
// header and the Changes tab while the workspace folder stays clean, two
// tasks are isolated, a folder that is no repository offers none, a failure
// leaves nothing behind, and archiving keeps or removes the worktree as the
// user answers, asking again before work is lost.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import type { App } from "./harness";
import { pressEnterIn, pressKeysIn } from "./nativeWindows";
import { git } from "./git";
import { appSuite } from "./suite";
import {
  UI_LIMIT_MS,
  addWorkspace,
  button,
  click,
  contextClick,
  dialogButton,
  dialogGone,
  fillNamingDialog,
  menuItem,
  selectWorkspace,
  shellWaits,
  terminalRuns,
  typeInTerminal,
  visible,
  waitForText,
  withPlainPrompt,
} from "./ui";

const TEST_LIMIT = { timeout: 240_000 };
const suite = appSuite();

function repository(app: App, folder: string): void {
  mkdirSync(folder, { recursive: true });
  git(app, folder, "init", "-q", "-b", "main");
  writeFileSync(join(folder, "README.md"), "# api\n");
  git(app, folder, "add", ".");
  git(app, folder, "commit", "-q", "-m", "first");
}

const worktreeRadio = By.xpath('//*[@role="dialog"]//label[.//span[normalize-space()="Own git worktree"]]');

async function openAddTask(app: App): Promise<void> {
  const empty = await app.driver.findElements(By.xpath('//button[normalize-space()="Create Task"]'));
  await click(app, empty.length ? By.xpath('//button[normalize-space()="Create Task"]') : button("Add Task"));
}

/** Creates a worktree task with a terminal agent; resolves to the agent's id once its shell waits. */
async function createWorktreeTask(app: App, name: string): Promise<{ agent: string; task: string }> {
  await openAddTask(app);
  await fillNamingDialog(app, "e.g., Feature implementation", name);
  await app.driver.wait(async () => (await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled")) === null, UI_LIMIT_MS);
  await click(app, worktreeRadio);
  await click(app, dialogButton("Create Task"));
  await dialogGone(app);
  const tab = await visible(app, By.css('[data-agent-tab][aria-selected="true"]'));
  const agent = (await tab.getAttribute("data-agent-tab"))!;
  await terminalRuns(app, agent);
  await shellWaits(app, agent);
  const entry = await visible(app, By.xpath(`//*[@data-task-id][.//*[normalize-space()="${name}"]]`));
  return { agent, task: (await entry.getAttribute("data-task-id"))! };
}

const paneFolder = (app: App, agent: string) => app.tmux("display-message", "-p", "-t", `=${agent}:`, "#{pane_current_path}").stdout.trim();

async function archive(app: App, name: string): Promise<void> {
  await contextClick(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="${name}"]`));
  await click(app, menuItem("Archive Task"));
}

async function restore(app: App, task: string): Promise<void> {
  const listed = By.css(`[data-archived-task-id="${task}"]`);
  // Archived once it has left the task list.
  await app.driver.wait(async () => (await app.driver.findElements(By.css(`[data-task-id="${task}"]`))).length === 0, UI_LIMIT_MS);
  // The archived list may be open already from an earlier restore.
  const toggle = await visible(app, By.xpath('//button[starts-with(normalize-space(), "Archived")]'));
  if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  const row = await visible(app, listed);
  // Off and onto the row: a row drawn under a resting pointer is not hovered until it moves.
  await app.driver.actions({ async: true }).move({ x: 1, y: 1 }).move({ origin: row }).perform();
  await click(app, By.css(`[data-archived-task-id="${task}"] button[title="Restore task"]`));
}

// 32-bit FNV-1a of the folder, as the app names its worktrees' folder.
function pathHash(path: string): string {
  let hash = 2166136261;
  for (const byte of Buffer.from(path)) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
  return hash.toString(16).padStart(8, "0");
}

describe("worktree tasks", () => {
  it("work in their own worktree, show their changes, stay apart, and are kept or removed on archiving", TEST_LIMIT, async () => {
    const app = await suite.start({ prepare: withPlainPrompt });
    const plain = join(app.env.HOME!, "projects", "notes");
    const repo = join(app.env.HOME!, "projects", "api");
    // The folder chooser is given empty folders: in a full one it would complete a file's name.
    await addWorkspace(app, plain);
    await addWorkspace(app, repo);
    repository(app, repo);

    // A folder that is no repository offers no worktree, and says why.
    await selectWorkspace(app, "notes");
    await openAddTask(app);
    await waitForText(app, "Not a git repository");
    assert.equal(await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled"), "true");
    await click(app, dialogButton("Cancel"));
    await dialogGone(app);

    await selectWorkspace(app, "api");
    const login = await createWorktreeTask(app, "Fix login");
    const folder = paneFolder(app, login.agent);
    assert.ok(folder.startsWith(join(app.env.XDG_DATA_HOME!, "kestrum/worktrees/api-")), folder);
    const branch = (await (await visible(app, By.css("[data-worktree-branch]"))).getAttribute("textContent"))!;
    assert.match(branch, /^kestrum\/fix-login-[0-9a-z]{6}$/);
    assert.match(git(app, repo, "worktree", "list", "--porcelain"), new RegExp(`branch refs/heads/${branch}`));

    // The agent writes a file: its counts and the Changes tab show it, the workspace folder stays clean.
    await typeInTerminal(app, "printf 'one\\ntwo\\n' > notes.md\n");
    await app.driver.wait(async () => (await (await visible(app, By.css("[data-worktree-counts]"))).getText()) === "+2 −0", UI_LIMIT_MS);
    await click(app, By.xpath('//button[@role="tab"][starts-with(normalize-space(), "Changes")]'));
    await visible(app, By.xpath('//ul[@aria-label="Changed files"]//*[normalize-space()="notes.md"]'));
    await app.driver.wait(async () => (await app.driver.findElement(By.css('[aria-label="Diff"]')).getText()).includes("+two"), UI_LIMIT_MS);
    assert.equal(git(app, repo, "status", "--porcelain"), "");

    // A second worktree task is apart from the first.
    const signup = await createWorktreeTask(app, "Fix signup");
    const other = paneFolder(app, signup.agent);
    assert.notEqual(other, folder);
    assert.ok(!existsSync(join(other, "notes.md")));

    // A failure to create leaves nothing: the worktrees' folder is blocked by a file.
    const blocked = join(app.env.XDG_DATA_HOME!, "kestrum/worktrees");
    const branchesBefore = git(app, repo, "for-each-ref", "refs/heads");
    const tasksBefore = (await app.driver.findElements(By.css("[data-task-id]"))).length;
    const elsewhere = join(app.env.HOME!, "projects", "web");
    await addWorkspace(app, elsewhere);
    repository(app, elsewhere);
    writeFileSync(join(blocked, `web-${pathHash(elsewhere)}`), "in the way\n");
    await selectWorkspace(app, "web");
    await openAddTask(app);
    await fillNamingDialog(app, "e.g., Feature implementation", "Blocked");
    await app.driver.wait(async () => (await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled")) === null, UI_LIMIT_MS);
    await click(app, worktreeRadio);
    await click(app, dialogButton("Create Task"));
    await visible(app, By.css('[role="dialog"] [role="alert"]'));
    assert.equal(git(app, elsewhere, "for-each-ref", "refs/heads/kestrum"), "");
    await click(app, dialogButton("Cancel"));
    await dialogGone(app);
    assert.equal((await app.driver.findElements(By.css("[data-task-id]"))).length, 0);
    await selectWorkspace(app, "api");
    assert.equal((await app.driver.findElements(By.css("[data-task-id]"))).length, tasksBefore);
    assert.equal(git(app, repo, "for-each-ref", "refs/heads"), branchesBefore);

    // Archiving with uncommitted work: Enter keeps the worktree, which a restore uses again.
    await archive(app, "Fix login");
    await app.dialogs(1);
    await pressEnterIn(app, "Archive Task"); // end the agent's session
    const [, kept] = await app.dialogs(2);
    assert.equal(kept.title, "Task Worktree");
    assert.match(kept.message, /Removing it would lose 1 file with uncommitted changes\./);
    await pressEnterIn(app, "Task Worktree");
    await visible(app, By.xpath('//button[starts-with(normalize-space(), "Archived")]'));
    assert.ok(existsSync(join(folder, "notes.md")));
    await restore(app, login.task);
    await click(app, By.css(`[data-agent-id="${login.agent}"]`));
    await terminalRuns(app, login.agent);
    assert.equal(paneFolder(app, login.agent), folder);

    // Remove asks again, naming the files, and only then removes.
    await archive(app, "Fix login");
    await app.dialogs(3);
    await pressEnterIn(app, "Archive Task");
    await app.dialogs(4);
    await pressKeysIn(app, "Task Worktree", "Left", "Return");
    const [again] = (await app.dialogs(5)).slice(4);
    assert.deepEqual(again, { title: "Remove Worktree", message: "Removing the worktree loses 1 file with uncommitted changes for good." });
    await pressKeysIn(app, "Remove Worktree", "Left", "Return");
    await app.driver.wait(async () => !existsSync(folder), UI_LIMIT_MS);

    // Restored, it works in the workspace folder and says so.
    await restore(app, login.task);
    const [restored] = (await app.dialogs(6)).slice(5);
    assert.deepEqual(restored, {
      title: "Restore Task",
      message: "The worktree of “Fix login” was removed when it was archived. The task now works in the workspace folder.",
    });
    await pressEnterIn(app, "Restore Task");
    await click(app, By.css(`[data-agent-id="${login.agent}"]`));
    await terminalRuns(app, login.agent);
    assert.equal(paneFolder(app, login.agent), repo);
    assert.equal((await app.driver.findElements(By.css("[data-worktree-branch]"))).length, 0);

    // A clean worktree removed leaves no folder and no branch.
    const signupBranch = git(app, other, "symbolic-ref", "--short", "HEAD");
    await archive(app, "Fix signup");
    await app.dialogs(7);
    await pressEnterIn(app, "Archive Task");
    const clean = (await app.dialogs(8))[7]!;
    assert.match(clean.message, /no uncommitted changes/);
    await pressKeysIn(app, "Task Worktree", "Left", "Return");
    await app.driver.wait(async () => !existsSync(other), UI_LIMIT_MS);
    await app.driver.wait(async () => git(app, repo, "for-each-ref", `refs/heads/${signupBranch}`) === "", UI_LIMIT_MS);

    // A worktree folder deleted by hand shows on its task, and no agent starts there.
    const docs = await createWorktreeTask(app, "Fix docs");
    rmSync(paneFolder(app, docs.agent), { recursive: true, force: true });
    await waitForText(app, "Worktree folder is missing");
    await waitForText(app, "This task's worktree folder is missing");
    assert.equal((await app.driver.findElements(By.css(`[data-terminal-agent="${docs.agent}"]`))).length, 0);
  });
});
