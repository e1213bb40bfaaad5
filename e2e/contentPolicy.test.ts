// The page runs only its own code (ui/contentPolicy.ts, sent by the host with
// the document): names typed with markup and script show as typed and run
// nothing, in the live page and in the first-screen picture the next start
// draws from storage, and the page refuses code made from text.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import type { App } from "./harness";
import { appSuite } from "./suite";
import { UI_LIMIT_MS, addAgent, addWorkspace, click, createTask } from "./ui";

const TEST_LIMIT = { timeout: 240_000 };

const suite = appSuite();

// What a payload does if it runs: asks the host to open a mail address, which
// the desktop's stand-in records, in this run or a later one.
const ran = (what: string) =>
  `webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd:'opener.open_url',args:{url:'mailto:${what}@ran.test'}}))`;
// A folder's name holds no slash.
const WORKSPACE = `<img src=x onerror="${ran("workspace")}">`;
const TASK = `<script>${ran("task")}</script>`;
const AGENT = `"><svg onload="${ran("agent")}">`;

// Some element of the page (or of `within`) shows exactly this text and holds no element.
async function showsText(app: App, text: string, within = "body"): Promise<void> {
  await app.driver.wait(
    () =>
      app.driver.executeScript<boolean>(
        `const [text, within] = arguments;
         return [...document.querySelectorAll(within + " *")].some((e) => e.childElementCount === 0 && e.textContent === text);`,
        text,
        within,
      ),
    UI_LIMIT_MS,
    `nothing showed ${text}`,
  );
}

// Everything the page asked the desktop to open, once a last address of the
// test's own has arrived after whatever a payload would have asked for.
async function openedByPage(app: App): Promise<string[]> {
  const last = "mailto:last@test.test";
  await app.invoke("opener.open_url", { url: last });
  return (await app.opened(last)).filter((uri) => uri !== last);
}

// Code made from text in the page, five ways the policy refuses, and what the
// engine did with each. WebDriver's own script is not the page's: it runs.
const PROBES = `
const done = arguments[arguments.length - 1];
const outcome = { ran: [], refused: [] };
const settled = new Promise((resolve) => {
  const count = () => outcome.ran.length + outcome.refused.length === 5 && resolve();
  window.kestrumProbe = (what) => (outcome.ran.push(what), count());
  document.addEventListener("securitypolicyviolation", (event) => {
    outcome.refused.push(event.effectiveDirective + " " + event.blockedURI);
    count();
  });
});
const thrown = (run) => {
  try {
    run();
    return "none";
  } catch (error) {
    return error.name;
  }
};
outcome.eval = thrown(() => eval("kestrumProbe('eval')"));
outcome.function = thrown(() => new Function("kestrumProbe('function')")());
const script = document.createElement("script");
script.textContent = "kestrumProbe('script')";
document.body.append(script);
const markup = document.createElement("div");
markup.innerHTML = '<img src="data:," onerror="kestrumProbe(\\'markup\\')">';
document.body.append(markup);
const button = document.createElement("button");
button.setAttribute("onclick", "kestrumProbe('handler')");
document.body.append(button);
button.click();
// The store's WebAssembly is compiled from bytes, as this empty module is.
const wasm = WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(() => "compiled", String);
Promise.all([settled, wasm]).then(([, compiled]) => {
  script.remove();
  markup.remove();
  button.remove();
  done({ ...outcome, refused: outcome.refused.sort(), wasm: compiled });
});`;

// The policy the document came with, and the hashes of its inline scripts as the engine reads them.
const SERVED = `
const done = arguments[arguments.length - 1];
const hash = async (text) =>
  "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))))) + "'";
Promise.all([
  fetch(location.href).then((response) => response.headers.get("content-security-policy")),
  Promise.all([...document.scripts].filter((script) => !script.src).map((script) => hash(script.text))),
]).then(([policy, hashes]) => done({ policy, hashes }), (error) => done({ error: String(error) }));`;

describe("the page runs only its own code", () => {
  it("shows names with markup as typed, runs none of it now or at the next start, and refuses code made from text", TEST_LIMIT, async () => {
    const prepare = suite.keptStorageAndSessions();
    const first = await suite.start({ prepare });
    await addWorkspace(first, join(first.env.HOME!, "projects", WORKSPACE));
    await click(first, By.css('nav[aria-label="Workspaces"] > div > button'));
    await createTask(first, TASK);
    await addAgent(first, TASK, AGENT);
    for (const name of [WORKSPACE, TASK, AGENT]) await showsText(first, name);
    assert.deepEqual(await openedByPage(first), []);
    assert.deepEqual(first.takePolicyRefusals(), []);
    await first.close({ keepTmuxServer: true });

    // The next start draws the list from storage before its code runs.
    const next = await suite.start({ prepare });
    await click(next, By.css('nav[aria-label="Workspaces"] > div > button'));
    for (const name of [WORKSPACE, TASK, AGENT]) await showsText(next, name);
    // Drawn again by the document's own script, the picture shows the name as text.
    await next.driver.executeScript(
      [...(await next.driver.executeScript<string[]>("return [...document.scripts].map((s) => s.text)"))].find((text) =>
        text.includes('getItem("first-screen")'),
      )!,
    );
    await showsText(next, WORKSPACE, "#first-screen");
    await next.driver.executeScript('document.getElementById("first-screen").remove()');
    assert.deepEqual(await openedByPage(next), []);
    assert.deepEqual(next.takePolicyRefusals(), []);

    const served = await next.driver.executeAsyncScript<{ policy: string; hashes: string[] }>(SERVED);
    const scripts = served.policy.split("; ").find((directive) => directive.startsWith("script-src "));
    assert.equal(scripts, `script-src 'self' ${served.hashes.join(" ")} 'wasm-unsafe-eval'`);
    assert.equal(served.hashes.length, 3);

    const outcome = await next.driver.executeAsyncScript<Record<string, unknown>>(PROBES);
    assert.deepEqual(outcome, {
      ran: [],
      eval: "EvalError",
      function: "EvalError",
      refused: ["script-src eval", "script-src eval", "script-src-attr inline", "script-src-attr inline", "script-src-elem inline"],
      wasm: "compiled",
    });
    // The engine logs the refused script and handlers; the test provoked them.
    const refusals = next.takePolicyRefusals();
    assert.equal(refusals.length, 3, refusals.join("\n"));
  });
});
