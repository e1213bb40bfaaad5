// From "Create Task" to merged work, in the real app against real git, a bare
// repository on disk as the remote and a stand-in gh that records what it is
// asked: the repository's own scripts set up each worktree (copied ignored
// files, a marker written with the task's port; a setup that fails is shown
// and run again), the run script starts and stops, the agent's change is
// committed, a merge into a dirty workspace folder is refused and then done,
// a conflict is listed and handed to the agent, the branch is pushed, a pull
// request is made and its state shown, and teardown runs before the worktree
// goes. No file of the user's is lost on the way.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

const TEST_LIMIT = { timeout: 300_000 };
const suite = appSuite();

// Setup copies .env by the file's patterns, then writes its marker; the task
// named "Fix signup" fails its setup until the file `fixed` is in its worktree.
const CONFIG = {
  setup: 'echo "port=$KESTRUM_PORT branch=$KESTRUM_BRANCH" > setup-marker; test "$KESTRUM_TASK_NAME" != "Fix signup" || test -f fixed || exit 3',
  run: 'echo "serving on $KESTRUM_PORT"; exec sleep 600',
  teardown: 'echo "$KESTRUM_TASK_NAME" >> "$KESTRUM_ROOT_PATH/../teardowns"',
  copy: [".env"],
};

function repository(app: App, folder: string, remote: string): void {
  mkdirSync(join(folder, ".kestrum"), { recursive: true });
  git(app, folder, "init", "-q", "-b", "main");
  writeFileSync(join(folder, "README.md"), "# api\n");
  writeFileSync(join(folder, ".gitignore"), ".env\nsetup-marker\nfixed\n");
  writeFileSync(join(folder, ".kestrum", "config.json"), JSON.stringify(CONFIG, null, 2));
  git(app, folder, "add", ".");
  git(app, folder, "commit", "-q", "-m", "first");
  writeFileSync(join(folder, ".env"), "SECRET=kept\n");
  mkdirSync(remote, { recursive: true });
  git(app, remote, "init", "-q", "--bare");
  git(app, folder, "remote", "add", "origin", remote);
}

// gh as the app calls it: signed in, `pr create` prints the new pull request's address, `pr view` its JSON.
function standInGh(env: NodeJS.ProcessEnv): void {
  const bin = join(env.HOME!, "gh-bin");
  mkdirSync(bin, { recursive: true });
  const log = join(env.HOME!, "gh.log");
  writeFileSync(
    join(bin, "gh"),
    `#!/bin/sh
{ pwd; printf '%s\\n' "$@"; echo --; } >> '${log}'
case "$1 $2" in
  "auth status") echo "Logged in to github.com account ada"; exit 0 ;;
  "pr create") echo "https://github.com/ada/api/pull/7" ;;
  "pr view") echo '{"number":7,"url":"https://github.com/ada/api/pull/7","state":"OPEN","isDraft":false,"statusCheckRollup":[{"status":"COMPLETED","conclusion":"SUCCESS"}]}' ;;
  *) echo "unknown command" >&2; exit 1 ;;
esac
`,
  );
  chmodSync(join(bin, "gh"), 0o755);
  env.PATH = `${bin}:${env.PATH}`;
}

const worktreeRadio = By.xpath('//*[@role="dialog"]//label[.//span[normalize-space()="Own git worktree"]]');
const tab = (label: string) => By.xpath(`//button[@role="tab"][starts-with(normalize-space(), "${label}")]`);
const scriptState = (kind: string) => By.css(`[data-script-state="${kind}"]`);

async function createWorktreeTask(app: App, name: string, firstPrompt?: string): Promise<{ agent: string; task: string; folder: string }> {
  const empty = await app.driver.findElements(By.xpath('//button[normalize-space()="Create Task"]'));
  await click(app, empty.length ? By.xpath('//button[normalize-space()="Create Task"]') : button("Add Task"));
  await fillNamingDialog(app, "e.g., Feature implementation", name);
  await app.driver.wait(async () => (await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled")) === null, UI_LIMIT_MS);
  await click(app, worktreeRadio);
  if (firstPrompt) await (await visible(app, By.css('[role="dialog"] textarea'))).sendKeys(firstPrompt);
  await click(app, dialogButton("Create Task"));
  await dialogGone(app);
  const selected = await visible(app, By.css('[data-agent-tab][aria-selected="true"]'));
  const agent = (await selected.getAttribute("data-agent-tab"))!;
  await terminalRuns(app, agent);
  const entry = await visible(app, By.xpath(`//*[@data-task-id][.//*[normalize-space()="${name}"]]`));
  const folder = app.tmux("display-message", "-p", "-t", `=${agent}:`, "#{pane_current_path}").stdout.trim();
  return { agent, task: (await entry.getAttribute("data-task-id"))!, folder };
}

async function textOf(app: App, locator: By): Promise<string> {
  return (await visible(app, locator)).getText();
}

async function waitForState(app: App, kind: string, text: string): Promise<void> {
  await app.driver.wait(async () => (await textOf(app, scriptState(kind))).startsWith(text), UI_LIMIT_MS, `${kind} never said "${text}"`);
}

async function report(app: App, text: string): Promise<string> {
  const locator = By.css("[data-landing-report]");
  let said = "";
  await app.driver.wait(
    async () => (said = await textOf(app, locator)).includes(text),
    UI_LIMIT_MS,
    `the Changes view never said "${text}"`,
  ).catch((error: Error) => {
    throw new Error(`${error.message}; it said "${said}"`);
  });
  return textOf(app, locator);
}

// A task is shown by its agent: the task's row only folds and unfolds its list.
async function openTask(app: App, name: string, agent: string): Promise<void> {
  if ((await app.driver.findElements(By.css(`[data-agent-id="${agent}"]`))).length === 0)
    await click(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="${name}"]`));
  await click(app, By.css(`[data-agent-id="${agent}"]`));
  await terminalRuns(app, agent);
}

describe("landing a worktree task", () => {
  it("sets up, runs, commits, merges, pushes, opens a pull request and tears down", TEST_LIMIT, async () => {
    const app = await suite.start({
      prepare: (env) => {
        withPlainPrompt(env);
        standInGh(env);
        // The user's git knows who they are.
        writeFileSync(join(env.HOME!, ".gitconfig"), "[user]\n\tname = Ada\n\temail = ada@example.com\n");
      },
    });
    const repo = join(app.env.HOME!, "projects", "api");
    const remote = join(app.env.HOME!, "remote.git");
    await addWorkspace(app, repo);
    repository(app, repo, remote);
    await selectWorkspace(app, "api");
    await visible(app, By.xpath('//button[normalize-space()="Create Task"]'));

    // Setup: the ignored .env copied, the marker written with the task's first port; the agent starts beside it.
    const login = await createWorktreeTask(app, "Fix login", "echo first-prompt-typed");
    await shellWaits(app, login.agent, "first-prompt-typed");
    await click(app, tab("Setup"));
    await waitForState(app, "setup", "Setup done");
    assert.equal(readFileSync(join(login.folder, ".env"), "utf8"), "SECRET=kept\n");
    const branch = git(app, login.folder, "symbolic-ref", "--short", "HEAD");
    assert.equal(readFileSync(join(login.folder, "setup-marker"), "utf8"), `port=3100 branch=${branch}\n`);

    // A second task gets the next ports; its setup fails, shows its status, and runs again once fixed.
    const signup = await createWorktreeTask(app, "Fix signup");
    await click(app, tab("Setup"));
    await waitForState(app, "setup", "Setup failed with exit status 3");
    assert.equal(readFileSync(join(signup.folder, "setup-marker"), "utf8"), `port=3110 branch=${git(app, signup.folder, "symbolic-ref", "--short", "HEAD")}\n`);
    writeFileSync(join(signup.folder, "fixed"), "");
    await click(app, button("Run Again"));
    await waitForState(app, "setup", "Setup done");

    // The run script starts in its tab with the task's port, and stops.
    await openTask(app, "Fix login", login.agent);
    await click(app, tab("Run"));
    await click(app, button("Start"));
    await waitForState(app, "run", "Running");
    await app.driver.wait(
      () => app.tmux("capture-pane", "-p", "-t", `=${login.task}-run:`).stdout.includes("serving on 3100"),
      UI_LIMIT_MS,
    );
    await click(app, button("Stop"));
    await waitForState(app, "run", "Not running");

    // The agent's uncommitted change, committed from the Changes view with the task's name.
    await click(app, By.css(`[data-agent-tab="${login.agent}"]`));
    await terminalRuns(app, login.agent);
    await typeInTerminal(app, "printf 'login\\n' > login.txt\n");
    await click(app, tab("Changes"));
    await visible(app, By.xpath('//ul[@aria-label="Changed files"]//*[normalize-space()="login.txt"]'));
    await click(app, button("Commit All"));
    await report(app, "Committed all changes");
    assert.equal(git(app, login.folder, "log", "-1", "--format=%s"), "Fix login");
    assert.equal(git(app, login.folder, "status", "--porcelain"), "");

    // Push to the bare remote, then a pull request through gh, its state and checks shown.
    await click(app, button("Push"));
    await report(app, `Pushed ${branch} to origin`);
    assert.equal(git(app, remote, "rev-parse", branch), git(app, login.folder, "rev-parse", "HEAD"));
    await click(app, button("Create Pull Request"));
    await report(app, "Opened pull request #7");
    await app.driver.wait(async () => (await textOf(app, By.css("[data-pull-request]"))).includes("Checks passing"), UI_LIMIT_MS);
    assert.match(await textOf(app, By.css("[data-pull-request]")), /#7\s*open/i);
    const asked = readFileSync(join(app.env.HOME!, "gh.log"), "utf8");
    assert.ok(
      asked.includes(`${login.folder}\npr\ncreate\n--title\nFix login\n--body\n- Fix login\n\n--base\nmain\n--head\n${branch}\n--`),
      asked,
    );

    // A merge into a dirty workspace folder is refused, and nothing there changes.
    const head = git(app, repo, "rev-parse", "HEAD");
    writeFileSync(join(repo, "README.md"), "# api\n\nthe user's draft\n");
    await click(app, button("Merge into main"));
    await report(app, "The workspace folder has uncommitted changes");
    assert.equal(git(app, repo, "rev-parse", "HEAD"), head);
    assert.equal(readFileSync(join(repo, "README.md"), "utf8"), "# api\n\nthe user's draft\n");
    // Once the user has committed it there, the merge goes through, and the task offers to archive itself.
    git(app, repo, "commit", "-q", "-am", "the user's draft");
    await click(app, button("Merge into main"));
    await report(app, `Merged ${branch} into main`);
    const [merged] = await app.dialogs(1);
    assert.equal(merged.title, "Merged");
    await pressEnterIn(app, "Merged"); // keep the task
    assert.ok(existsSync(join(repo, "login.txt")));
    assert.equal(git(app, repo, "log", "-1", "--format=%P").split(" ").length, 2);

    // A conflicting update from base lists the files, and the prompt reaches the agent.
    await openTask(app, "Fix signup", signup.agent);
    await shellWaits(app, signup.agent);
    writeFileSync(join(signup.folder, "README.md"), "# api, the signup way\n");
    git(app, signup.folder, "commit", "-q", "-am", "signup edits the readme");
    await click(app, tab("Changes"));
    await click(app, button("Update from main"));
    await report(app, "stopped on conflicts in 1 file");
    const listed = await app.driver.executeScript<string[]>(
      `return [...document.querySelectorAll('[aria-label="Conflicting files"] li')].map((item) => item.textContent)`,
    );
    assert.deepEqual(listed, ["README.md"]);
    await click(app, button("Ask the Agent to Resolve"));
    await report(app, "The agent was asked to resolve the conflicts.");
    await app.driver.wait(
      () => app.tmux("capture-pane", "-p", "-J", "-S", "-40", "-t", `=${signup.agent}:`).stdout.includes("Resolve the conflicts, keeping the intent of both sides"),
      UI_LIMIT_MS,
    );

    // Teardown runs before git removes the worktree.
    await contextClick(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="Fix login"]`));
    await click(app, menuItem("Archive Task"));
    await app.dialogs(2);
    await pressEnterIn(app, "Archive Task"); // end the agent's session
    const [, , removal] = await app.dialogs(3);
    assert.equal(removal.title, "Task Worktree");
    await pressKeysIn(app, "Task Worktree", "Left", "Return");
    await app.driver.wait(async () => !existsSync(login.folder), UI_LIMIT_MS);
    assert.equal(readFileSync(join(repo, "..", "teardowns"), "utf8"), "Fix login\n");

    // Nothing of the user's went: the workspace's own files are as they were.
    assert.equal(readFileSync(join(repo, ".env"), "utf8"), "SECRET=kept\n");
    assert.equal(readFileSync(join(repo, "README.md"), "utf8"), "# api\n\nthe user's draft\n");
    assert.equal(git(app, repo, "status", "--porcelain"), "");
    await waitForText(app, "Fix signup");
  });
});
