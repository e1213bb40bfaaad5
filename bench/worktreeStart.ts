// How long a worktree task takes from "Create Task" to its agent's prompt in
// a repository of 10,000 files whose scripts copy five ignored files and run a
// setup, against `git worktree add` alone on the same repository in the same
// run: the app's part is what it adds to git's.
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { App, startDisplay } from "../e2e/harness";
import { UI_LIMIT_MS, addWorkspace, button, click, dialogButton, dialogGone, fillNamingDialog, selectWorkspace, shellWaits, visible } from "../e2e/ui";

const FILES = 10_000;
const RUNS = 5;
const IGNORED = [".env", ".env.local", ".env.test", ".env.development", ".env.production"];
const IDENTITY = { GIT_AUTHOR_NAME: "Bench", GIT_AUTHOR_EMAIL: "b@example.com", GIT_COMMITTER_NAME: "Bench", GIT_COMMITTER_EMAIL: "b@example.com" };

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const ms = (value: number) => `${value.toFixed(0)} ms`;

function git(folder: string, ...args: string[]): string {
  const result = spawnSync("git", ["-C", folder, ...args], { env: { ...process.env, ...IDENTITY }, encoding: "utf8", maxBuffer: 256 << 20 });
  if (result.status !== 0) throw new Error(`git ${args.join(" ")}: ${result.stderr}`);
  return result.stdout.trim();
}

async function main() {
  const display = await startDisplay();
  const app = await App.start({ display, prepare: (env) => writeFileSync(join(env.HOME!, ".bash_profile"), "PS1='$ '\n") });
  try {
    const repo = join(app.env.HOME!, "projects", "big");
    await addWorkspace(app, repo);
    await selectWorkspace(app, "big");
    mkdirSync(join(repo, "src"), { recursive: true });
    mkdirSync(join(repo, ".kestrum"), { recursive: true });
    for (let index = 0; index < FILES; index++) writeFileSync(join(repo, `src/file-${String(index).padStart(5, "0")}.txt`), `${index}\n`);
    writeFileSync(join(repo, ".gitignore"), ".env*\nsetup-marker\n");
    writeFileSync(join(repo, ".kestrum", "config.json"), JSON.stringify({ setup: "echo ready > setup-marker", copy: [".env*"] }));
    git(repo, "init", "-q", "-b", "main");
    git(repo, "add", ".");
    git(repo, "commit", "-q", "-m", "files");
    for (const name of IGNORED) writeFileSync(join(repo, name), `${name}=1\n`);

    // git alone: the same worktree made by hand, then removed.
    const alone: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const path = join(app.env.HOME!, "plain-worktrees", `run-${run}`);
      const started = performance.now();
      git(repo, "worktree", "add", "-q", "-b", `plain/run-${run}`, path, "HEAD");
      alone.push(performance.now() - started);
      git(repo, "worktree", "remove", path);
    }

    const tasks: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const empty = await app.driver.findElements(By.xpath('//button[normalize-space()="Create Task"]'));
      await click(app, empty.length ? By.xpath('//button[normalize-space()="Create Task"]') : button("Add Task"));
      await fillNamingDialog(app, "e.g., Feature implementation", `Bench ${run}`);
      await app.driver.wait(
        async () => (await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled")) === null,
        UI_LIMIT_MS,
      );
      await click(app, By.xpath('//*[@role="dialog"]//label[.//span[normalize-space()="Own git worktree"]]'));
      const create = await visible(app, dialogButton("Create Task"));
      const started = performance.now();
      await create.click();
      await dialogGone(app);
      const agent = (await (await visible(app, By.css('[data-agent-tab][aria-selected="true"]'))).getAttribute("data-agent-tab"))!;
      await shellWaits(app, agent);
      tasks.push(performance.now() - started);
    }

    const task = median(tasks);
    const reference = median(alone);
    console.log(`worktree task, "Create Task" to the agent's prompt (${FILES} files, 5 ignored files copied, setup): median ${ms(task)} of ${RUNS}`);
    console.log(`git worktree add alone on the same repository: median ${ms(reference)} of ${RUNS}`);
    console.log(`ratio: ${(task / reference).toFixed(2)}x git alone (the app adds ${ms(task - reference)})`);
  } finally {
    await app.close();
    await display.stop();
  }
}

await main();
