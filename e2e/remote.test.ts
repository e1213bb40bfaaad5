// Remote workspaces against a real sshd of the test's own: the workspace is
// checked on the host before it is stored, its agents run in tmux there (not
// in the app's tmux), are watched off screen through the one connection to
// the host, outlive the app, read "Host unreachable" while the host is gone
// and come back by themselves, are sent a prompt through the host by the same
// rule as here, and the quit question counts and ends them.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { endEvery, removeFolder, type App } from "./harness";
import { pressEnterIn, pressInMainWindow } from "./nativeWindows";
import { SSH_ALIAS, SshServer, UNKNOWN_KEY_ALIAS } from "./sshServer";
import { appSuite } from "./suite";
import {
  PLAIN_PROMPT,
  UI_LIMIT_MS,
  addAgent,
  addRemoteWorkspace,
  agentRow,
  button,
  click,
  contextClick,
  createTask,
  dialogButton,
  dialogGone,
  menuItem,
  selectWorkspace,
  shellWaits,
  statusOf,
  typeInTerminal,
  typeInto,
  visible,
  waitForStatus,
} from "./ui";

const TEST_LIMIT = { timeout: 300_000 };
const programs = join(import.meta.dirname, "programs");
const HOSTILE = "it's; touch planted";
const TERMINAL = "Terminal";
const CLAUDE = "Claude Code CLI";

const suite = appSuite();
const hosts: { server: SshServer; dir: string }[] = [];
after(async () => {
  await endEvery(hosts, async ({ server, dir }) => {
    await server.end();
    await removeFolder(dir);
  });
});

async function startHost(): Promise<SshServer> {
  // A folder of its own, not a test's kept one: that goes with the test, and
  // with it the socket through which the host's tmux server is ended.
  const dir = mkdtempSync(join(tmpdir(), "kestrum-e2e-ssh-"));
  const server = await SshServer.start(dir);
  hosts.push({ server, dir });
  mkdirSync(join(server.remoteHome, HOSTILE), { recursive: true });
  copyFileSync(join(programs, "attention", "claude"), join(server.remoteBin, "claude"));
  return server;
}

// The app's login shell finds the test's ssh first; its own sessions show a plain prompt.
function reaching(server: SshServer, also?: (env: NodeJS.ProcessEnv) => void) {
  return (env: NodeJS.ProcessEnv) => {
    also?.(env);
    writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="${server.clientBin}:$PATH"\nPS1='${PLAIN_PROMPT}'\n`);
  };
}

const localSessions = (app: App) => app.tmux("list-sessions", "-F", "#{session_name}").stdout.split("\n").filter(Boolean);

describe("remote workspaces", () => {
  it("are checked on the host, run their agents in its folder and tmux, are watched there, are sent a prompt, and quitting ends them", TEST_LIMIT, async () => {
    const host = await startHost();
    const app = await suite.start({ prepare: reaching(host) });

    // A folder the host lacks is named in the dialog, and nothing is stored.
    await addRemoteWorkspace(app, SSH_ALIAS, "~/no-such-folder");
    const failure = await visible(app, By.css("[data-remote-check-failure]"));
    assert.match(await failure.getText(), /does not exist on the host/);
    assert.equal((await app.driver.findElements(By.css("[data-workspace-host]"))).length, 0);

    await typeInto(app, "add-workspace-remote-path", `~/${HOSTILE}`);
    await click(app, button("Save"));
    await dialogGone(app);
    const label = await visible(app, By.css(`[data-workspace-host="${SSH_ALIAS}"]`));
    assert.equal(await label.getAttribute("textContent"), SSH_ALIAS);
    await selectWorkspace(app, HOSTILE);

    // The shell is the host's login shell, in the remote folder, in the host's tmux.
    const shell = await createTask(app, "Remote job", TERMINAL);
    await shellWaits(app, shell);
    await typeInTerminal(app, "pwd\n");
    await shellWaits(app, shell, join(host.remoteHome, HOSTILE));
    assert.deepEqual(host.sessions(), [shell]);
    assert.deepEqual(localSessions(app), []);
    assert.equal(existsSync(join(host.remoteHome, "planted")), false, "the folder's name ran as a command");

    // A stand-in agent there asks a question while another agent is on screen:
    // the background poll reads it through the host.
    const asker = await addAgent(app, "Remote job", "Asker", CLAUDE);
    await click(app, agentRow(shell));
    await shellWaits(app, shell);
    assert.equal(host.tmux("send-keys", "-t", `=${asker}:`, "ask Deploy now?", "Enter").status, 0);
    await waitForStatus(app, asker, "Waiting for input");

    // One prompt to both, judged on their screens there: the shell at its prompt takes it, the open question keeps it off.
    await contextClick(app, By.xpath('//*[@data-task-id]//*[normalize-space()="Remote job"]'));
    await click(app, menuItem("Send to Agents…"));
    await (await visible(app, By.id("send-prompt"))).sendKeys("echo sent-over-ssh");
    await click(app, dialogButton("Send to 2 Agents"));
    const result = async (agentId: string) =>
      (await visible(app, By.css(`[data-send-agent="${agentId}"] [data-send-result]`))).getText();
    assert.equal((await result(shell)).trim(), "Sent");
    assert.equal((await result(asker)).trim(), "Skipped: asks a question");
    await shellWaits(app, shell, "sent-over-ssh");
    assert.doesNotMatch(host.tmux("capture-pane", "-p", "-t", `=${asker}:`).stdout, /sent-over-ssh|You chose/);
    await click(app, dialogButton("Done"));
    await dialogGone(app);

    assert.equal(host.tmux("send-keys", "-t", `=${asker}:`, "1", "Enter").status, 0);
    await app.driver.wait(async () => (await statusOf(app, asker)) !== "Waiting for input", UI_LIMIT_MS);

    await pressInMainWindow(app, "ctrl+q");
    const [question] = await app.dialogs(1);
    assert.deepEqual(question, {
      title: "Quit Kestrum",
      message: "You have 2 active agent session(s). Do you want to terminate them before quitting?",
    });
    await pressEnterIn(app, "Quit Kestrum");
    assert.equal(await app.exitStatus(), 0);
    assert.deepEqual(host.sessions(), []);
  });

  it("outlive a killed app, read Host unreachable while the host is gone, and come back with it", TEST_LIMIT, async () => {
    const host = await startHost();
    const prepare = reaching(host, suite.keptStorageAndSessions());
    const first = await suite.start({ prepare });
    await addRemoteWorkspace(first, SSH_ALIAS, `~/${HOSTILE}`);
    await dialogGone(first);
    await selectWorkspace(first, HOSTILE);
    // The first prompt is typed into the shell there once its prompt shows.
    const shell = await createTask(first, "Long job", TERMINAL, "echo before-the-crash");
    await shellWaits(first, shell, "before-the-crash");

    process.kill(-Number(readFileSync(join(first.dir, "app.pid"), "utf8")), "SIGKILL");
    await first.exitStatus();
    await first.close({ keepTmuxServer: true });
    assert.deepEqual(host.sessions(), [shell], "the agent outlived the app on its host");

    const app = await suite.start({ prepare });
    await selectWorkspace(app, HOSTILE);
    await click(app, agentRow(shell));
    await shellWaits(app, shell, "before-the-crash");
    assert.deepEqual(host.sessions(), [shell], "the restart attached to the same session");

    // The host goes: nothing is ended, archived or started again.
    await host.stop();
    await visible(app, By.css(`[data-host-unreachable="${SSH_ALIAS}"]`));
    await waitForStatus(app, shell, "Host unreachable");
    assert.deepEqual(host.sessions(), [shell]);

    await host.resume();
    await waitForStatus(app, shell, "Idle");
    await shellWaits(app, shell, "before-the-crash");
    assert.deepEqual(host.sessions(), [shell]);
  });

  it("let the user answer a new host key in a terminal, then store the workspace", TEST_LIMIT, async () => {
    const host = await startHost();
    const app = await suite.start({ prepare: reaching(host) });
    await addRemoteWorkspace(app, UNKNOWN_KEY_ALIAS, `~/${HOSTILE}`);
    const failure = await visible(app, By.css("[data-remote-check-failure]"));
    assert.match(await failure.getText(), /asks for a password, a passphrase or a new host key/);

    await click(app, button("Connect"));
    const terminalText = () => app.driver.executeScript<string>('return document.querySelector("[data-connect-terminal] .xterm-rows")?.textContent ?? ""');
    await app.driver.wait(async () => (await terminalText()).includes("continue connecting"), UI_LIMIT_MS, "ssh never asked about the host key");
    await app.driver.executeScript('document.querySelector("[data-connect-terminal] .xterm-helper-textarea").focus()');
    await app.driver.actions({ async: true }).sendKeys("yes", Key.ENTER).perform();
    await dialogGone(app);
    await visible(app, By.css(`[data-workspace-host="${UNKNOWN_KEY_ALIAS}"]`));
    assert.match(readFileSync(join(host.dir, "new_known_hosts"), "utf8"), /ssh-ed25519/);
  });
});
