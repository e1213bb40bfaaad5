import { Terminal } from "@xterm/xterm";
import { describe, expect, test } from "vitest";
import { localPath, wordAt } from "./fileLinks";

describe("a local path", () => {
  test.each([
    ["an absolute path", "/srv/api/src/app.ts", "/srv/api/src/app.ts"],
    ["a path under the agent's folder", "src/app.ts", "/work/api/src/app.ts"],
    ["a path that climbs out of it", "../web/index.html", "/work/web/index.html"],
    ["a file: URL", "file:///srv/api/notes%20on%20it.md", "/srv/api/notes on it.md"],
    ["a file: URL of localhost", "file://localhost/etc/hosts", "/etc/hosts"],
    ["a file: URL that climbs", "file:///srv/../etc/passwd", "/etc/passwd"],
  ])("from %s", (_, text, path) => {
    expect(localPath(text, "/work/api")).toBe(path);
  });

  test.each([
    ["a file: URL of another machine", "file://server/share/a.txt"],
    ["a web address", "https://example.org/a/b"],
    ["another scheme", "x-kestrum-e2e:run/a"],
    ["a bare word", "README.md"],
    ["a home-relative path, which is the shell's", "~/notes/a.md"],
    ["control characters", "/tmp/a\u001b[31m/b"],
    ["a broken escape", "file:///%E0%A4%A"],
  ])("not from %s", (_, text) => {
    expect(localPath(text, "/work/api")).toBeNull();
  });
});

describe("the word at a cell", () => {
  test.each([
    ["a path among words", "see /srv/api/app.ts here", 8, "/srv/api/app.ts"],
    ["with its line and column, in quotes", "error in 'src/app.ts:12:5'.", 12, "src/app.ts"],
    ["in brackets, ending a sentence", "(wrote docs/a.md).", 9, "docs/a.md"],
    ["a blank", "a  b", 1, ""],
  ])("finds %s", async (_, text, col, word) => {
    const widget = new Terminal({ cols: 40, rows: 3, allowProposedApi: true });
    await new Promise<void>((done) => widget.write(text, done));
    expect(wordAt(widget, col, 0)).toBe(word);
    widget.dispose();
  });

  test("finds a path wrapped over rows, from either of them", async () => {
    const widget = new Terminal({ cols: 10, rows: 4, allowProposedApi: true });
    await new Promise<void>((done) => widget.write("at /srv/api/src/deep/file.ts now", done));
    expect(wordAt(widget, 5, 0)).toBe("/srv/api/src/deep/file.ts");
    expect(wordAt(widget, 3, 2)).toBe("/srv/api/src/deep/file.ts");
    widget.dispose();
  });
});
