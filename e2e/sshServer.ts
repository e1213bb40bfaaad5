// An sshd of the test's own on 127.0.0.1, logging this user in with a HOME
// and a tmux folder that are not the app's, so the host's tmux server is
// another one than the app's. The app reaches it as the alias "testhost"
// through the ssh on its login shell's PATH: the real ssh, handed a client
// config of the test's own (ssh reads ~/.ssh of the account, not of $HOME).
import { execFileSync, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { userInfo } from "node:os";
import { join } from "node:path";
import { endTmuxServer } from "./harness";

export const SSH_ALIAS = "testhost";
// The same host under a name whose host key the client has never seen: ssh asks before it goes on.
export const UNKNOWN_KEY_ALIAS = "newhost";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

async function until(condition: () => Promise<boolean> | boolean, what: string, limitMs = 20_000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`${what} did not happen`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

export class SshServer {
  private sshd: ChildProcess | null = null;

  private constructor(
    readonly dir: string,
    readonly port: number,
  ) {}

  get remoteHome(): string {
    return join(this.dir, "remote-home");
  }

  /** A folder on the host's PATH for its login shell. */
  get remoteBin(): string {
    return join(this.remoteHome, "bin");
  }

  private get remoteTmuxDir(): string {
    return join(this.dir, "remote-tmux");
  }

  static async start(dir: string): Promise<SshServer> {
    const server = new SshServer(dir, await freePort());
    server.configure();
    await server.resume();
    return server;
  }

  private configure(): void {
    const { dir } = this;
    mkdirSync(this.remoteBin, { recursive: true });
    mkdirSync(this.remoteTmuxDir, { recursive: true, mode: 0o700 });
    // sshd run by root wants its privilege-separation folder.
    if (process.getuid?.() === 0) mkdirSync("/run/sshd", { recursive: true });
    for (const key of ["host_key", "client_key"])
      execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-f", join(dir, key)]);
    writeFileSync(join(dir, "authorized_keys"), readFileSync(join(dir, "client_key.pub")));
    writeFileSync(join(this.remoteHome, ".profile"), `PATH="$HOME/bin:$PATH"\nPS1='$ '\n`);
    writeFileSync(join(this.remoteHome, ".bashrc"), `PS1='$ '\n`);
    writeFileSync(
      join(dir, "sshd_config"),
      [
        `Port ${this.port}`,
        "ListenAddress 127.0.0.1",
        `HostKey ${join(dir, "host_key")}`,
        `AuthorizedKeysFile ${join(dir, "authorized_keys")}`,
        `PidFile ${join(dir, "sshd.pid")}`,
        "StrictModes no",
        "UsePAM no",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PermitRootLogin prohibit-password",
        `SetEnv HOME=${this.remoteHome} TMUX_TMPDIR=${this.remoteTmuxDir}`,
        "",
      ].join("\n"),
    );
    const hostKey = readFileSync(join(dir, "host_key.pub"), "utf8").split(" ").slice(0, 2).join(" ");
    writeFileSync(join(dir, "known_hosts"), `[127.0.0.1]:${this.port} ${hostKey}\n`);
    const hostBlock = (alias: string, knownHosts: string, check: string) => [
      `Host ${alias}`,
      "  HostName 127.0.0.1",
      `  Port ${this.port}`,
      `  User ${userInfo().username}`,
      `  IdentityFile ${join(dir, "client_key")}`,
      "  IdentitiesOnly yes",
      `  UserKnownHostsFile ${join(dir, knownHosts)}`,
      `  StrictHostKeyChecking ${check}`,
    ];
    writeFileSync(
      join(dir, "client_config"),
      [...hostBlock(SSH_ALIAS, "known_hosts", "yes"), ...hostBlock(UNKNOWN_KEY_ALIAS, "new_known_hosts", "ask"), ""].join("\n"),
    );
    mkdirSync(join(dir, "client-bin"), { recursive: true });
    writeFileSync(join(dir, "client-bin", "ssh"), `#!/bin/sh\nexec /usr/bin/ssh -F '${join(dir, "client_config")}' "$@"\n`);
    chmodSync(join(dir, "client-bin", "ssh"), 0o755);
  }

  /** The folder to put first on the app's login-shell PATH. */
  get clientBin(): string {
    return join(this.dir, "client-bin");
  }

  /** Starts listening again on the same port, with the same keys. */
  async resume(): Promise<void> {
    const sshd = spawn("/usr/sbin/sshd", ["-D", "-e", "-f", join(this.dir, "sshd_config")], { stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    sshd.stderr!.on("data", (chunk) => (errors += chunk));
    this.sshd = sshd;
    await until(() => accepts(this.port), `sshd listening (${errors})`);
  }

  /** Ends the listener and every connection it carries: the host is gone. */
  async stop(): Promise<void> {
    const sshd = this.sshd;
    if (!sshd || sshd.exitCode !== null) return;
    spawnSync("pkill", ["-TERM", "-P", String(sshd.pid)]);
    const exited = new Promise((done) => sshd.once("exit", done));
    sshd.kill("SIGTERM");
    await exited;
    await until(() => spawnSync("pgrep", ["-P", String(sshd.pid)]).status !== 0, "sshd's connections ending");
    this.sshd = null;
  }

  private get hostEnv(): NodeJS.ProcessEnv {
    return { ...process.env, HOME: this.remoteHome, TMUX_TMPDIR: this.remoteTmuxDir };
  }

  /** tmux on the host, as its own user would run it there. */
  tmux(...args: string[]) {
    return spawnSync("tmux", args, { env: this.hostEnv, encoding: "utf8" });
  }

  sessions(): string[] {
    return this.tmux("list-sessions", "-F", "#{session_name}").stdout.split("\n").filter(Boolean).sort();
  }

  // sshd first: a client still connecting could otherwise start a new tmux
  // server on the host after this one was killed.
  async end(): Promise<void> {
    await this.stop();
    await endTmuxServer(this.hostEnv);
  }
}
