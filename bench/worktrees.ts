// The cost of a worktree task's changes as they grow: with 10, 1,000 and
// 10,000 changed files, the host's refresh (the call the header and the
// Changes tab make on the background poll's cadence) and, in the real app
// with the Changes tab open across refreshes, the interface's frame times.
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { App, startDisplay } from "../e2e/harness";
import {
  UI_LIMIT_MS,
  addWorkspace,
  button,
  click,
  dialogButton,
  dialogGone,
  fillNamingDialog,
  selectWorkspace,
  terminalRuns,
  visible,
} from "../e2e/ui";

const COUNTS = [10, 1000, 10000];
const CALLS = 5;
// Long enough to take in at least two refreshes of the tab.
const WATCH_MS = 7000;
const IDENTITY = { GIT_AUTHOR_NAME: "Bench", GIT_AUTHOR_EMAIL: "b@example.com", GIT_COMMITTER_NAME: "Bench", GIT_COMMITTER_EMAIL: "b@example.com" };

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const percentile = (values: number[], share: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))]!;
const ms = (value: number) => `${value.toFixed(1)} ms`;

function git(folder: string, ...args: string[]): string {
  const result = spawnSync("git", ["-C", folder, ...args], { env: { ...process.env, ...IDENTITY }, encoding: "utf8", maxBuffer: 256 << 20 });
  if (result.status !== 0) throw new Error(`git ${args.join(" ")}: ${result.stderr}`);
  return result.stdout.trim();
}

const fileName = (index: number) => `src/file-${String(index).padStart(5, "0")}.txt`;

interface Worktree {
  path: string;
  branch: string;
  baseCommit: string;
  baseBranch: string | null;
}

// Frame intervals while the tab is shown, from requestAnimationFrame, for `watchMs`.
const FRAMES_SCRIPT = `
const [watchMs, done] = arguments;
const intervals = [];
let last = performance.now();
const end = last + watchMs;
const frame = (now) => {
  intervals.push(now - last);
  last = now;
  if (now < end) requestAnimationFrame(frame);
  else done(intervals);
};
requestAnimationFrame(frame);`;

async function main() {
  const display = await startDisplay();
  const app = await App.start({ display, prepare: (env) => writeFileSync(join(env.HOME!, ".bash_profile"), "PS1='$ '\n") });
  try {
    const repo = join(app.env.HOME!, "projects", "big");
    await addWorkspace(app, repo);
    await selectWorkspace(app, "big");
    mkdirSync(join(repo, "src"), { recursive: true });
    for (let index = 0; index < Math.max(...COUNTS); index++) writeFileSync(join(repo, fileName(index)), "one\ntwo\nthree\n");
    git(repo, "init", "-q", "-b", "main");
    git(repo, "add", ".");
    git(repo, "commit", "-q", "-m", "files");

    console.log("changed files | host refresh (median / max of 5) | Changes tab: first list drawn | frame time p95 / max over refreshes");
    for (const count of COUNTS) {
      const name = `Bench ${count}`;
      const empty = await app.driver.findElements(By.xpath('//button[normalize-space()="Create Task"]'));
      await click(app, empty.length ? By.xpath('//button[normalize-space()="Create Task"]') : button("Add Task"));
      await fillNamingDialog(app, "e.g., Feature implementation", name);
      await app.driver.wait(
        async () => (await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled")) === null,
        UI_LIMIT_MS,
      );
      await click(app, By.xpath('//*[@role="dialog"]//label[.//span[normalize-space()="Own git worktree"]]'));
      await click(app, dialogButton("Create Task"));
      await dialogGone(app);
      const agent = (await (await visible(app, By.css('[data-agent-tab][aria-selected="true"]'))).getAttribute("data-agent-tab"))!;
      await terminalRuns(app, agent);
      const folder = app.tmux("display-message", "-p", "-t", `=${agent}:`, "#{pane_current_path}").stdout.trim();
      for (let index = 0; index < count; index++) writeFileSync(join(folder, fileName(index)), "one\n2\nthree\nfour\n");
      const worktree: Worktree = {
        path: folder,
        branch: git(folder, "symbolic-ref", "--short", "HEAD"),
        baseCommit: git(repo, "rev-parse", "HEAD"),
        baseBranch: "main",
      };

      const calls: number[] = [];
      for (let call = 0; call < CALLS; call++) {
        const started = performance.now();
        const answer = await app.invoke<{ files: unknown[] }>("worktree_changes", { worktree });
        calls.push(performance.now() - started);
        if (answer.files.length !== count) throw new Error(`${answer.files.length} files changed, not ${count}`);
      }

      const clicked = performance.now();
      await click(app, By.xpath('//button[@role="tab"][starts-with(normalize-space(), "Changes")]'));
      await app.driver.wait(
        async () => (await app.driver.findElements(By.css('ul[aria-label="Changed files"] li'))).length === count,
        UI_LIMIT_MS * 4,
      );
      const listed = performance.now() - clicked;
      const frames = await app.driver.executeAsyncScript<number[]>(FRAMES_SCRIPT, WATCH_MS);
      console.log(
        `${String(count).padStart(13)} | ${ms(median(calls))} / ${ms(Math.max(...calls))} | ${ms(listed)} | ${ms(percentile(frames, 0.95))} / ${ms(Math.max(...frames))}`,
      );
      await click(app, By.css('[data-agent-tab]'));
    }
  } finally {
    await app.close();
    await display.stop();
  }
}

await main();
