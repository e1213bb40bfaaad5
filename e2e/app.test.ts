// The real app in a real web view under Xvfb.
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createServer, type Server } from "node:http";
import { describe, it } from "node:test";
import { promisify } from "node:util";
import type { App } from "./harness";
import { pressInMainWindow } from "./nativeWindows";
import { appSuite } from "./suite";

const TEST_LIMIT = { timeout: 180_000 };
const run = promisify(execFile);

// Resolves once the process has ended (or is a zombie waiting for its parent).
async function processEnds(pid: number): Promise<void> {
  const running = () => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
    } catch {
      return false;
    }
  };
  while (running()) await new Promise((next) => setTimeout(next, 20));
}

let app: App | undefined;
const suite = appSuite();

describe("start", () => {
  it("has an empty session registry whatever tmux sessions already run", TEST_LIMIT, async () => {
    app = await suite.start({
      prepare: (env) => {
        const made = spawnSync("tmux", ["-f", "/dev/null", "new-session", "-d", "-s", "left-running", "sleep 600"], {
          env,
        });
        assert.equal(made.status, 0, String(made.stderr));
      },
    });
    assert.deepEqual(await app.invoke("list_terminal_sessions"), []);
    assert.equal(await app.invoke("check_tmux_session_exists", { sessionName: "left-running" }), true);
  });

  it("shows the app after a reload on an in-app route", TEST_LIMIT, async () => {
    app = await suite.start();
    const route = "kestrum://localhost/workspaces/w1/tasks/t1";
    await app.driver.get(route);
    await app.waitForInterface();
    await app.driver.navigate().refresh();
    await app.waitForInterface();
    assert.equal(await app.driver.getCurrentUrl(), route);
    assert.equal(await app.invoke("app.version"), "0.0.19");
  });

  it("keeps the window at least 1280 × 600", TEST_LIMIT, async () => {
    app = await suite.start();
    const window = app.driver.manage().window();
    assert.deepEqual(await window.getRect(), { x: 0, y: 0, width: 1440, height: 900 });
    await window.setRect({ width: 800, height: 400 });
    const smallest = await window.getRect();
    assert.deepEqual([smallest.width, smallest.height], [1280, 600]);
    assert.deepEqual(await app.driver.executeScript("return [innerWidth, innerHeight]"), [1280, 600]);
    await window.setRect({ width: 1500, height: 950 });
    const larger = await window.getRect();
    assert.deepEqual([larger.width, larger.height], [1500, 950]);
  });
});

describe("invoke", () => {
  it("answers with a result, a SessionError or the shell's own errors", TEST_LIMIT, async () => {
    app = await suite.start();
    const greeting = await app.invoke<string>("greet", { name: "e2e" });
    assert.ok(greeting.startsWith("Hello, e2e"), greeting);

    const missing = await app.call("get_tmux_spawn_command", { sessionId: "no-such-session" });
    assert.ok("rejected" in missing, JSON.stringify(missing));
    const error = missing.rejected as { code: string; message: string };
    assert.equal(error.code, "SESSION_NOT_FOUND");
    assert.equal(typeof error.message, "string");

    // The bridge keeps answering once the page has collected its garbage.
    await app.driver.executeScript(`
      let junk = [];
      for (let i = 0; i < 3000000; i++) { junk.push({ i, text: "x" + i }); if (junk.length > 100000) junk = []; }`);
    assert.ok((await app.invoke<string>("greet", { name: "again" })).startsWith("Hello, again"));

    for (const name of ["Greet", "no_such_command", "clipboard.no_such_operation", "shell.execute"]) {
      const unknown = await app.call(name);
      assert.ok("rejected" in unknown && typeof unknown.rejected === "string", `${name}: ${JSON.stringify(unknown)}`);
    }
  });

  it("opens what the permission table grants and refuses the rest", TEST_LIMIT, async () => {
    app = await suite.start();
    await app.invoke("clipboard.write_text", { text: "plain text ✓" });
    assert.equal(await app.invoke("clipboard.read_text"), "plain text ✓");

    const home = app.env.HOME!;
    writeFileSync(join(home, "notes.txt"), "notes");
    assert.equal(await app.invoke("opener.open_url", { url: "https://example.com/docs" }), null);
    assert.equal(await app.invoke("opener.open_path", { path: home }), null);
    assert.equal(await app.invoke("opener.reveal_item", { path: join(home, "notes.txt") }), null);
    // Without a file manager service, revealing opens the item's folder; the
    // desktop hands local files to the handler as paths.
    await app.opened("https://example.com/docs");
    assert.deepEqual((await app.opened(home, 2)).sort(), [home, home, "https://example.com/docs"].sort());
    for (const path of ["notes.txt", join(home, "missing")]) {
      const opened = await app.call("opener.open_path", { path });
      assert.ok("rejected" in opened, `${path}: ${JSON.stringify(opened)}`);
    }

    const image = await app.call("clipboard.read_image");
    assert.ok("rejected" in image && String(image.rejected).includes("not allowed"), JSON.stringify(image));
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "JAVASCRIPT:alert(1)", "data:text/html,x"]) {
      const opened = await app.call("opener.open_url", { url });
      assert.ok("rejected" in opened && String(opened.rejected).includes("Not allowed"), `${url}: ${JSON.stringify(opened)}`);
    }
  });

  it("answers no caller but the app's own page", TEST_LIMIT, async () => {
    let requests = 0;
    const server: Server = createServer((_, response) => {
      requests += 1;
      response.end("<!doctype html><title>elsewhere</title>");
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    const address = server.address();
    const elsewhere = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/`;
    try {
      app = await suite.start();

      // A frame of another (opaque) origin inside the app's own page. The
      // page's policy refuses the frame's own scripts, so WebDriver, whose
      // script it does not refuse, makes the calls inside it.
      await app.driver.executeAsyncScript(`
        const frame = document.createElement("iframe");
        frame.id = "elsewhere";
        frame.sandbox = "allow-scripts";
        frame.srcdoc = "<p>elsewhere</p>";
        frame.onload = arguments[arguments.length - 1];
        document.body.append(frame);`);
      await app.driver.switchTo().frame(await app.driver.findElement({ css: "#elsewhere" }));
      const fromFrame = await app.driver.executeAsyncScript<string[]>(`
        const done = arguments[arguments.length - 1];
        const results = [];
        const report = (line) => {
          results.push(line);
          if (results.length === 2) done(results);
        };
        for (const cmd of ["create_terminal_session", "exit_app"]) {
          const args = { request: { name: "x", cwd: "/", cols: 80, rows: 24 } };
          try {
            window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })).then(
              (answer) => report(cmd + " answered " + answer),
              (error) => report(cmd + " refused " + error));
          } catch (error) {
            report(cmd + " refused " + error);
          }
        }`);
      await app.driver.switchTo().defaultContent();
      assert.deepEqual(fromFrame.map((line) => line.split(" ").slice(0, 2).join(" ")).sort(), [
        "create_terminal_session refused",
        "exit_app refused",
      ]);

      // A link to another origin opens in the desktop's browser, not in the window.
      const link = elsewhere + "page?from=app";
      await app.driver.executeScript(
        `const a = document.createElement("a"); a.id = "away"; a.href = arguments[0]; a.textContent = "away";
         document.body.prepend(a);`,
        link,
      );
      await app.driver.findElement({ css: "#away" }).click();
      assert.deepEqual(await app.opened(link), [link]);
      assert.match(await app.driver.getCurrentUrl(), /^kestrum:\/\/localhost\//);
      assert.equal(requests, 0);

      assert.deepEqual(await app.invoke("list_terminal_sessions"), []);
    } finally {
      server.close();
    }
  });

  it("offers a close request to the page, which cancels it or destroys the window", TEST_LIMIT, async () => {
    app = await suite.start();
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__closeRequests = 0;
      window.__kestrumEvent = (event) => { if (event === "window-close-requested") window.__closeRequests += 1; };
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "event.listen", args: { event: "window-close-requested" } }))
        .then(done, (error) => done(String(error)));`);
    await app.invoke("window.close");
    await app.driver.wait(async () => (await app!.driver.executeScript("return window.__closeRequests")) === 1);
    // Not destroyed: the page did not let it close.
    assert.equal(await app.invoke("app.version"), "0.0.19");
    await app.post("window.destroy");
    assert.equal(await app.exitStatus(), 0);
  });
});

describe("process and menu", () => {
  it("ends with the status the page asks for", TEST_LIMIT, async () => {
    app = await suite.start();
    await app.post("process.exit", { code: 3 });
    assert.equal(await app.exitStatus(), 3);
  });

  it("builds a menu bar whose shortcut reports its item to the page", TEST_LIMIT, async () => {
    app = await suite.start();
    const heard = app.driver.executeAsyncScript<unknown>(`
      const done = arguments[arguments.length - 1];
      window.__kestrumEvent = (event, payload) => { if (event === "menu-item-activated") done(payload); };
      const call = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args }));
      call("event.listen", { event: "menu-item-activated" }).then(() => call("menu.set_app_menu", { items: [
        { kind: "submenu", text: "Kestrum", items: [
          { kind: "item", id: "about", text: "About Kestrum" },
          { kind: "separator" },
          { kind: "item", id: "quit", text: "Quit Kestrum", accelerator: "CmdOrCtrl+Q" },
        ] },
      ] })).then(() => { window.__menuReady = true; });`);
    await app.driver.wait(async () => (await app!.driver.executeScript("return window.__menuReady === true")) === true);
    await pressInMainWindow(app, "ctrl+q");
    assert.deepEqual(await heard, { id: "quit" });

    const broken = await app.call("menu.set_app_menu", { items: [{ kind: "item", id: "x", text: "X", accelerator: "Hyper+Q" }] });
    assert.ok("rejected" in broken, JSON.stringify(broken));
  });
});

describe("dialogs", () => {
  // Answers the dialog titled `title` with a key press, as a user would.
  async function answer(title: string, key: string) {
    const xdotool = async (...args: string[]) =>
      (await run("xdotool", args, { env: { ...process.env, DISPLAY: suite.display().name } })).stdout.trim();
    const window = (await xdotool("search", "--sync", "--name", `^${title}$`)).split("\n")[0];
    await xdotool("windowfocus", "--sync", window);
    await xdotool("key", "--clearmodifiers", ...key.split(" "));
  }

  it("asks the user and answers with the choice", TEST_LIMIT, async () => {
    app = await suite.start();
    const cases: [string, Record<string, unknown>, string, unknown][] = [
      ["dialog.confirm", { message: "Terminate 2 agents?", title: "Quit Kestrum", kind: "warning", okLabel: "Terminate & Quit", cancelLabel: "Keep Running & Quit" }, "Return", true],
      ["dialog.confirm", { message: "Terminate 2 agents?", title: "Quit Kestrum", kind: "warning" }, "Escape", false],
      ["dialog.ask", { message: "Really?", title: "A question" }, "Return", true],
      ["dialog.message", { message: "Something failed", title: "Error", kind: "error" }, "Return", null],
      ["dialog.choose", { message: "Keep its worktree?", title: "Archive Task", choices: ["Keep Worktree", "Remove Worktree"] }, "Return", 0],
      ["dialog.choose", { message: "Keep its worktree?", title: "Archive Task", choices: ["Keep Worktree", "Remove Worktree"] }, "Left Return", 1],
      ["dialog.choose", { message: "Keep its worktree?", title: "Archive Task", choices: ["Keep Worktree", "Remove Worktree"] }, "Escape", null],
    ];
    for (const [cmd, args, key, expected] of cases) {
      const pending = app.call(cmd, args);
      await answer(String(args.title), key);
      assert.deepEqual(await pending, { resolved: expected }, `${cmd} ${key}`);
    }
    const wrongKind = await app.call("dialog.message", { message: "x", kind: "fatal" });
    assert.ok("rejected" in wrongKind, JSON.stringify(wrongKind));
  });
});

describe("pseudo-terminal", () => {
  it("runs a new agent session's tmux command, which outlives exit_app", TEST_LIMIT, async () => {
    app = await suite.start();
    const home = app.env.HOME!;
    const { sessionId } = await app.invoke<{ sessionId: string }>("create_terminal_session", {
      request: { name: "e2e agent", cwd: home, cols: 100, rows: 30, tmuxSessionName: "agent-e2e", agentType: "terminal" },
    });
    const [program, args] = await app.invoke<[string, string[]]>("get_tmux_spawn_command", { sessionId });
    const env = await app.invoke<Record<string, string>>("get_terminal_env", { cwd: home, additionalEnv: null });
    const id = await app.invoke<number>("pty.spawn", { file: program, args, cols: 100, rows: 30, cwd: home, env });

    // Reads in the page until the output holds the text, as the terminal view does.
    const readUntil = (text: string) =>
      app!.driver.executeAsyncScript<string>(`
        const [id, text, done] = arguments;
        let output = "";
        const read = () => window.webkit.messageHandlers.ipc
          .postMessage(JSON.stringify({ cmd: "pty.read", args: { id } }))
          .then((raw) => {
            const answer = typeof raw === "string" ? JSON.parse(raw) : raw;
            if ("err" in answer) return done("ended: " + answer.err + " after " + output);
            output += answer.ok;
            if (output.includes(text)) done(output); else read();
          });
        read();`, id, text);

    // The first output: tmux drawing the shell's screen.
    assert.notEqual((await readUntil("")).length, 0);
    await app.invoke("pty.write", { id, data: "echo kestrum-$((6 * 7))\r" });
    assert.match(await readUntil("kestrum-42"), /kestrum-42/);

    await app.post("exit_app");
    assert.equal(await app.exitStatus(), 0);
    assert.equal(app.tmux("has-session", "-t", "agent-e2e").status, 0);
  });

  it("ends the programs a page started when a new document loads", TEST_LIMIT, async () => {
    app = await suite.start();
    const id = await app.invoke<number>("pty.spawn", { file: "sh", args: ["-c", "echo \"pid:$$\"; exec sleep 600"], cols: 80, rows: 24 });
    const output = await app.invoke<string>("pty.read", { id });
    const pid = Number(/pid:(\d+)/.exec(output)?.[1]);
    assert.ok(pid > 0, output);
    await app.driver.navigate().refresh();
    await app.waitForInterface();
    await processEnds(pid);
    const stale = await app.call("pty.read", { id });
    assert.ok("rejected" in stale, JSON.stringify(stale));
  });
});
