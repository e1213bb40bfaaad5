// Remote workspaces against an sshd of the benchmark's own on loopback:
// 1. the background poll of one host at 1, 10 and 50 remote agents: ssh runs
//    per poll and wall time, through the host command surface (kestrum-ipc);
// 2. keystroke to echo in a remote agent's terminal through the app, to the
//    pixels on screen, against a plain `ssh -tt … tmux attach` client of the
//    same remote session (bench_pty_echo) on the same loopback host.
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { App, freshFolders, startDisplay } from "../e2e/harness";
import { terminalBox } from "../e2e/screenRows";
import { SSH_ALIAS, SshServer } from "../e2e/sshServer";
import { PLAIN_PROMPT, addRemoteWorkspace, createTask, dialogGone, selectWorkspace, shellWaits } from "../e2e/ui";
import { KEYS, keystrokes } from "./keystrokes";
import { ScreenWatch } from "./screenWatch";
import { median, p95 } from "./stats";

const root = resolve(import.meta.dirname, "..");
const build = process.env.KESTRUM_BENCH_BUILD ?? join(root, "build");
const AGENT_COUNTS = [1, 10, 50];
const POLLS = 20;

// The command surface with a login shell whose PATH finds the counting ssh first.
function commandSurface(server: SshServer, dir: string) {
  const { folders } = freshFolders("kestrum-bench-remote-");
  const bin = join(dir, "counting-bin");
  mkdirSync(bin, { recursive: true });
  const runs = join(dir, "ssh-runs");
  writeFileSync(runs, "");
  writeFileSync(join(bin, "ssh"), `#!/bin/sh\necho run >> '${runs}'\nexec '${join(server.clientBin, "ssh")}' "$@"\n`);
  chmodSync(join(bin, "ssh"), 0o755);
  writeFileSync(join(folders.HOME, ".bash_profile"), `PATH="${bin}:$PATH"\n`);
  const ipc = spawn(join(build, "kestrum-ipc"), [], {
    env: { PATH: process.env.PATH, SHELL: "/bin/bash", LANG: "C.UTF-8", ...folders },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const pending = new Map<number, (answer: { ok?: unknown; err?: unknown }) => void>();
  createInterface({ input: ipc.stdout! }).on("line", (line) => {
    const answer = JSON.parse(line);
    pending.get(answer.id)?.(answer);
    pending.delete(answer.id);
  });
  let next = 0;
  const call = (cmd: string, args: Record<string, unknown>) =>
    new Promise<unknown>((done, fail) => {
      const id = next++;
      pending.set(id, (answer) => ("err" in answer ? fail(answer.err) : done(answer.ok)));
      ipc.stdin!.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  const sshRuns = () => readFileSync(runs, "utf8").split("\n").filter(Boolean).length;
  const close = () => {
    ipc.kill();
    rmSync(folders.HOME, { recursive: true, force: true });
  };
  return { call, sshRuns, close };
}

async function pollCost(server: SshServer, dir: string) {
  const surface = commandSurface(server, dir);
  try {
    await surface.call("check_remote_workspace", { host: SSH_ALIAS, folder: "~" });
    console.log("background poll of one host (poll_remote_sessions, median of %d)", POLLS);
    console.log("  agents | ssh runs per poll | wall time median | p95");
    for (const count of AGENT_COUNTS) {
      const names = Array.from({ length: count }, (_, i) => `bench-agent-${count}-${i}`);
      for (const name of names) server.tmux("new-session", "-d", "-s", name, "-c", server.remoteHome);
      const times: number[] = [];
      const before = surface.sshRuns();
      for (let i = 0; i < POLLS; i++) {
        const start = performance.now();
        const answer = (await surface.call("poll_remote_sessions", { host: SSH_ALIAS, sessionNames: names })) as {
          alive: string[];
          panes: Record<string, unknown>;
        };
        times.push(performance.now() - start);
        if (answer.alive.length !== count || Object.keys(answer.panes).length !== count)
          throw new Error(`poll answered ${answer.alive.length} alive, ${Object.keys(answer.panes).length} panes of ${count}`);
      }
      const runsPerPoll = (surface.sshRuns() - before) / POLLS;
      console.log(
        `  ${String(count).padStart(6)} | ${runsPerPoll.toFixed(2).padStart(17)} | ${median(times).toFixed(1).padStart(13)} ms | ${p95(times).toFixed(1)} ms`,
      );
      for (const name of names) server.tmux("kill-session", "-t", `=${name}`);
    }
  } finally {
    surface.close();
  }
}

// The app's terminal of a remote agent against a plain ssh client of a
// session of the same remote tmux server, both at the host's plain prompt.
async function keystrokeEcho(server: SshServer) {
  const display = await startDisplay();
  const app = await App.start({
    display,
    prepare: (env) => writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="${server.clientBin}:$PATH"\nPS1='${PLAIN_PROMPT}'\n`),
  });
  try {
    mkdirSync(join(server.remoteHome, "bench"), { recursive: true });
    await addRemoteWorkspace(app, SSH_ALIAS, "~/bench");
    await dialogGone(app);
    await selectWorkspace(app, "bench");
    const agent = await createTask(app, "Echo", "Terminal");
    await shellWaits(app, agent);
    const box = await terminalBox(app);
    if (!box) throw new Error("the terminal's box is not on screen");
    const watch = ScreenWatch.start(app, box.window);
    // A blinking cursor would change the screen by itself.
    await app.driver.executeScript("window.kestrumLiveTerminal.options.cursorBlink = false");
    const page = await keystrokes(app, watch, box).finally(() => watch.stop());
    const size = await app.driver.executeScript<string>("return window.kestrumLiveTerminal.cols + 'x' + window.kestrumLiveTerminal.rows");

    server.tmux("new-session", "-d", "-s", "bench-plain", "-x", size.split("x")[0]!, "-y", size.split("x")[1]!, "-c", server.remoteHome);
    const plain = spawnSync(
      join(build, "bench_pty_echo"),
      [size, "keys", String(KEYS), join(server.clientBin, "ssh"), "-tt", SSH_ALIAS, "tmux attach -t =bench-plain"],
      { encoding: "utf8", env: { ...process.env, TERM: "xterm-256color" } },
    );
    if (plain.status !== 0) throw new Error(`plain ssh client failed: ${plain.stderr}`);
    const plainKeys = (JSON.parse(plain.stdout) as { samples_ms: number[] }).samples_ms;
    const ms = (value: number) => `${value.toFixed(1)} ms`;
    console.log(`keystroke to echo in a remote agent's terminal, ${KEYS} keys (widget ${size}), median / p95:`);
    console.log(`  app, to the pixels:        ${ms(median(page.screen))} / ${ms(p95(page.screen))}`);
    console.log(`  app, to the render event:  ${ms(median(page.widget))} / ${ms(p95(page.widget))}`);
    console.log(`  plain ssh -tt … tmux attach: ${ms(median(plainKeys))} / ${ms(p95(plainKeys))}`);
    console.log(`  ratio to the pixels: ${(median(page.screen) / median(plainKeys)).toFixed(2)}×`);
  } finally {
    await app.close();
    await display.stop();
  }
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), "kestrum-bench-ssh-"));
  const server = await SshServer.start(dir);
  try {
    await pollCost(server, dir);
    await keystrokeEcho(server);
  } finally {
    // Ending the host's connections ends the master connection with them.
    await server.end();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
