import { describe, expect, test } from "vitest";
import { contentPolicy, inlineScriptHashes } from "./contentPolicy";

// The hashes the engine compares: of each inline script's text as a parser reads it.
async function parsedScriptHashes(html: string): Promise<string[]> {
  const scripts = [...new DOMParser().parseFromString(html, "text/html").scripts].filter((script) => !script.hasAttribute("src"));
  return Promise.all(
    scripts.map(async (script) => {
      const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(script.text));
      return `'sha256-${Buffer.from(digest).toString("base64")}'`;
    }),
  );
}

const directive = (policy: string, name: string) =>
  policy
    .split("; ")
    .find((entry) => entry.startsWith(`${name} `))
    ?.split(" ")
    .slice(1);

describe("the inline scripts' hashes", () => {
  test.each([
    ["a script in the head and two in the body", "<head><script>var a = 1;</script></head><body><script>b()</script><div></div><script>\n  c();\n</script>"],
    ["scripts loaded from a file are the origin's, not hashed", '<script src="/a.js"></script><script type="module" crossorigin src="/b.js"></script><script>d()</script>'],
    ["attributes on an inline script", '<script type="module" data-src="x">e()</script><SCRIPT defer>f()</SCRIPT >'],
    ["line breaks as a parser reads them", "<script>g();\r\nh();\ri();\n</script>"],
    ["text beyond ASCII", "<script>label = 'Café — 工作区 ✓';</script>"],
    ["markup-like text inside a script", "<script>if (a < b && '<div>') j('</scrip' + 't>');</script>"],
    ["an empty script", "<script></script>"],
  ])("%s", async (_, html) => {
    const hashes = inlineScriptHashes(html);
    expect(hashes).toEqual(await parsedScriptHashes(html));
    expect(directive(contentPolicy(html), "script-src")).toEqual(["'self'", ...hashes, "'wasm-unsafe-eval'"]);
  });
});

describe("the policy", () => {
  const html = "<script>a()</script>";

  test("reaches the analytics host's origin only when analytics is configured", () => {
    expect(directive(contentPolicy(html), "connect-src")).toEqual(["'self'"]);
    expect(directive(contentPolicy(html, "http://127.0.0.1:4567"), "connect-src")).toEqual(["'self'", "http://127.0.0.1:4567"]);
    expect(directive(contentPolicy(html, "https://eu.example.com/ingest/"), "connect-src")).toEqual(["'self'", "https://eu.example.com"]);
    expect(() => contentPolicy(html, "not a url")).toThrow();
  });

  test("compiles no script from text and lets nothing be embedded, based elsewhere or posted", () => {
    const policy = contentPolicy(html);
    expect(policy).not.toMatch(/'unsafe-eval'|'unsafe-hashes'|'strict-dynamic'|\*/);
    expect(directive(policy, "script-src")).not.toContain("'unsafe-inline'");
    for (const name of ["object-src", "frame-src", "base-uri", "form-action", "default-src"])
      expect(directive(policy, name)).toEqual(["'none'"]);
    expect(directive(policy, "img-src")).toEqual(["'self'", "data:"]);
    expect(directive(policy, "font-src")).toEqual(["'self'", "data:"]);
  });
});
