// Updates in the real app, from an update server on 127.0.0.1: a newer signed
// release is downloaded, offered in the sidebar and installed in place of the
// installed program, which then starts; anything not newer, or not verified,
// is never offered and leaves the installed program as it was. A copy that
// the package manager installed is offered the newer Debian package instead,
// handed to the software installer, and never replaces itself.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync, type PathLike } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { afterEach, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { appBinary, type App } from "./harness";
import { keySetting, makeKeyPair, ReleaseServer, type KeyPair, type Release } from "./releaseServer";
import { appSuite } from "./suite";
import { UI_LIMIT_MS, button, click, dialogButton, visible } from "./ui";

const TEST_LIMIT = { timeout: 180_000 };
const VERSION = /project\(kestrum VERSION (\S+)/.exec(
  readFileSync(resolve(import.meta.dirname, "../CMakeLists.txt"), "utf8"),
)![1]!;

const suite = appSuite();
let server: ReleaseServer | undefined;
afterEach(async () => {
  await server?.close();
  server = undefined;
});

const entry = By.css("[data-update-button]");
// The program a release carries: it only leaves a mark that it was started.
const NEW_PROGRAM = Buffer.from('#!/bin/sh\necho started > "$KESTRUM_E2E_DIR/new-program-started"\n');

const digest = (path: PathLike) => createHash("sha256").update(readFileSync(path)).digest("hex");

// dpkg's record that the kestrum package owns the installed copy, in a
// database of the test's own that the app's dpkg-query reads.
function ownedByThePackage(dir: string, program: string) {
  const database = join(dir, "dpkg");
  mkdirSync(join(database, "info"), { recursive: true });
  writeFileSync(
    join(database, "status"),
    `Package: kestrum\nStatus: install ok installed\nVersion: ${VERSION}\nArchitecture: amd64\nMaintainer: Kestrum developers <support@kestrum.dev>\nDescription: installed\n\n`,
  );
  writeFileSync(join(database, "info/kestrum.list"), `${dirname(program)}\n${program}\n`);
  return (env: NodeJS.ProcessEnv) => {
    env.DPKG_ADMINDIR = database;
  };
}

// A copy of the app where the updater may replace it, pointed at the server.
function installedApp(dir: string, server: ReleaseServer, key: KeyPair) {
  const bin = join(dir, "bin");
  mkdirSync(bin);
  const path = join(bin, "kestrum");
  copyFileSync(appBinary, path);
  chmodSync(path, 0o755);
  const prepare = (env: NodeJS.ProcessEnv) => {
    env.KESTRUM_E2E_APP = path;
    env.KESTRUM_E2E_UPDATE_ENDPOINT = server.endpointSetting;
    env.KESTRUM_E2E_UPDATE_PUBKEY = keySetting(key);
  };
  return { path, prepare };
}

// What the sidebar's update entry reads, its two lines joined; null when there is none.
async function entryText(app: App): Promise<string | null> {
  const text = await app.driver.executeScript<string | null>(
    'return document.querySelector("[data-update-button]")?.innerText ?? null',
  );
  return text === null ? null : text.replace(/\s+/g, " ").trim();
}

async function waitForEntry(app: App, text: string | null): Promise<void> {
  await app.driver.wait(async () => (await entryText(app)) === text, UI_LIMIT_MS, `the update entry never read ${text}`);
}

async function waitUntil(check: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + UI_LIMIT_MS;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`${what} never happened`);
    await new Promise((next) => setTimeout(next, 20));
  }
}

describe("updates", () => {
  it("downloads a newer release, offers it with its notes, and relaunches into it", TEST_LIMIT, async () => {
    const dir = suite.keptDir();
    const key = makeKeyPair(dir, "release");
    server = await ReleaseServer.start(dir, {
      version: "99.0.0",
      notes: "## What's new\n\n- Starts <b>faster</b>\n- Fewer [dropped keys](https://kestrum.dev/notes)\n",
      program: NEW_PROGRAM,
      key,
    });
    server.hold();
    const installed = installedApp(dir, server, key);
    const app = await suite.start({ prepare: installed.prepare });

    await waitForEntry(app, "Downloading Update v99.0.0 · just now");
    assert.equal(await (await app.driver.findElement(entry)).getAttribute("aria-disabled"), "true");
    server.letGo();
    await waitForEntry(app, "Update Available v99.0.0 · just now");

    await click(app, entry);
    const dialog = await visible(app, By.css('[role="dialog"]'));
    const text = await dialog.getText();
    assert.match(text, /Version v99\.0\.0 is ready to install\./);
    assert.match(text, /What's new/);
    assert.match(text, /Starts <b>faster<\/b>/);
    assert.equal((await dialog.findElements(By.css("b"))).length, 0);
    assert.match(text, /Your agents will continue running in the background unaffected\./);

    await click(app, dialogButton("Update & Relaunch"));
    assert.equal(await app.exitStatus(), 0);
    await waitUntil(() => existsSync(join(app.dir, "new-program-started")), "the new program's start");
    assert.deepEqual(readFileSync(installed.path), NEW_PROGRAM);
    assert.equal(statSync(installed.path).mode & 0o777, 0o755);
  });

  it("installed by the package manager, hands the newer package to the software installer and never replaces itself", TEST_LIMIT, async () => {
    const dir = suite.keptDir();
    const key = makeKeyPair(dir, "release");
    server = await ReleaseServer.start(dir, {
      version: "99.0.0",
      notes: "## What's new\n\n- Comes as a package\n",
      program: NEW_PROGRAM,
      key,
      deb: true,
    });
    const installed = installedApp(dir, server, key);
    const owned = ownedByThePackage(dir, installed.path);
    const before = digest(installed.path);
    const app = await suite.start({
      prepare: (env) => {
        installed.prepare(env);
        owned(env);
      },
    });

    await waitForEntry(app, "Update Available v99.0.0 · just now");
    assert.ok(server.downloaded.length > 0 && server.downloaded.every((path) => path.endsWith("_amd64.deb")), `${server.downloaded}`);
    const deb = join(app.env.XDG_CACHE_HOME!, "kestrum/updates/kestrum_99.0.0_amd64.deb");
    assert.equal(digest(deb), digest(join(dir, "release/kestrum_99.0.0_amd64.deb")));

    await click(app, entry);
    const dialog = await visible(app, By.css('[role="dialog"]'));
    const text = await dialog.getText();
    assert.match(text, /Version v99\.0\.0 is ready to install\./);
    assert.match(text, /Comes as a package/);
    assert.match(text, /installed by the system's package manager/);
    const command = await app.driver.executeScript<string>(
      'return document.querySelector("[data-install-command]").textContent',
    );
    assert.equal(command, `sudo apt install '${deb}'`);
    assert.equal((await app.driver.findElements(button("Update & Relaunch"))).length, 0);
    await app.screenshot();

    await click(app, dialogButton("Open in Software Installer"));
    await app.opened(deb);
    await app.driver.wait(
      async () => (await dialog.getText()).includes("The package is open in your software installer."),
      UI_LIMIT_MS,
      "the dialog never said the package was handed over",
    );
    assert.equal(digest(installed.path), before);
    assert.ok(!existsSync(join(app.dir, "new-program-started")));
    assert.equal(await entryText(app), "Update Available v99.0.0 · just now", "the app runs on, its update still offered");
  });

  const notOffered: [string, (key: KeyPair, other: KeyPair) => Omit<Release, "program">, boolean][] = [
    ["the running version", (key) => ({ version: VERSION, key }), false],
    ["an older version", (key) => ({ version: "0.0.1", key }), false],
    ["a package changed after signing", (key) => ({ version: "99.0.0", key, tampered: true }), true],
    ["a package signed with another key", (_key, other) => ({ version: "99.0.0", key: other }), true],
    ["a signed comment naming an older version", (key) => ({ version: "99.0.0", key, signedVersion: "0.0.1" }), true],
  ];
  for (const [name, release, downloads] of notOffered) {
    it(`never offers ${name}, and the installed program stays as it was`, TEST_LIMIT, async () => {
      const dir = suite.keptDir();
      const key = makeKeyPair(dir, "release");
      const other = makeKeyPair(dir, "other");
      server = await ReleaseServer.start(dir, { ...release(key, other), program: NEW_PROGRAM });
      server.hold();
      const installed = installedApp(dir, server, key);
      const before = digest(installed.path);
      // One page load (the sidebar is drawn under onboarding), so exactly two
      // holders check: the app's and the sidebar's.
      const app = await suite.start({ prepare: installed.prepare, onboarded: false });

      if (downloads) {
        await waitUntil(() => server!.checks === 2 && server!.downloads === 2, "both holders' downloads");
        await waitForEntry(app, "Downloading Update v99.0.0 · just now");
        server.letGo();
        await waitForEntry(app, null);
      } else {
        await waitUntil(() => server!.checks === 2, "both holders' checks");
        assert.equal(await app.invoke("updater.check"), null);
      }
      await app.screenshot();
      assert.equal(await entryText(app), null);
      assert.equal(server.downloads, downloads ? 2 : 0);
      assert.equal(digest(installed.path), before);
    });
  }
});
