// The frame every end-to-end file shares: one Xvfb display for its tests,
// and after each test every app it started closed and every folder it kept
// removed.
import { mkdirSync, mkdtempSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before } from "node:test";
import { App, endEvery, removeFolder, startDisplay, type AppOptions, type Display } from "./harness";

// Where the web view keeps its storage: $XDG_DATA_HOME/<application identifier>.
export const APP_ID = "dev.kestrum.Kestrum";

/**
 * Points the app's storage in XDG_DATA_HOME at a folder that outlives it:
 * the web view's (local storage) and the host's (the records' database).
 */
export function keepStorageIn(dir: string, env: NodeJS.ProcessEnv): void {
  for (const [kept, used] of [["web", APP_ID], ["records", "kestrum"]]) {
    mkdirSync(join(dir, kept), { recursive: true, mode: 0o700 });
    symlinkSync(join(dir, kept), join(env.XDG_DATA_HOME!, used));
  }
}

export interface Suite {
  /** The display the suite's apps run on, once the suite has started. */
  display(): Display;
  /** Starts an app on the suite's display; it is closed after the test. */
  start(options?: Omit<AppOptions, "display">): Promise<App>;
  /** A folder that outlives one app, removed after the test. */
  keptDir(): string;
  /** Web view storage that a later app of the same test finds again. */
  keptStorage(): (env: NodeJS.ProcessEnv) => void;
  /** Web view storage and a tmux server that a later app of the same test finds again. */
  keptStorageAndSessions(): (env: NodeJS.ProcessEnv) => void;
}

export function appSuite(): Suite {
  let display: Display;
  const started: App[] = [];
  const kept: string[] = [];

  before(async () => {
    display = await startDisplay();
  });
  afterEach(async () => {
    try {
      await endEvery(started, (app) => app.close());
    } finally {
      await endEvery(kept, removeFolder);
    }
  });
  after(async () => {
    await display.stop();
  });

  const keptDir = () => {
    const dir = mkdtempSync(join(tmpdir(), "kestrum-e2e-kept-"));
    kept.push(dir);
    return dir;
  };

  const keptStorage = () => {
    const dir = keptDir();
    return (env: NodeJS.ProcessEnv) => keepStorageIn(dir, env);
  };

  return {
    display: () => display,
    async start(options = {}) {
      const app = await App.start({ display, ...options });
      started.push(app);
      return app;
    },
    keptDir,
    keptStorage,
    keptStorageAndSessions() {
      const storage = keptStorage();
      // mkdtemp makes it private to its owner, as tmux wants of its socket folder.
      const tmux = keptDir();
      return (env) => {
        storage(env);
        env.TMUX_TMPDIR = tmux;
      };
    },
  };
}
