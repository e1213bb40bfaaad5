import { describe, expect, test } from "vitest";
import { openableUrl, opensLink } from "./links";

describe("which links open", () => {
  test.each([
    ["a web address", "https://example.org/docs?page=1", "https://example.org/docs?page=1"],
    ["plain http", "http://localhost:3000/", "http://localhost:3000/"],
    ["an address with its host's case", "HTTPS://Example.org", "https://example.org/"],
    ["javascript:", "javascript:alert(1)", null],
    ["javascript: in other case", "JaVaScRiPt:alert(1)", null],
    ["a data address", "data:text/html,<script>alert(1)</script>", null],
    ["a file", "file:///etc/passwd", null],
    ["a custom scheme", "x-kestrum:run", null],
    ["mail", "mailto:someone@example.org", null],
    ["a line break inside", "https://example.org/\nrm -rf ~", null],
    ["a space inside", "https://example.org/a b", null],
    ["an escape inside", "https://example.org/\x1b[31m", null],
    ["a relative path", "/etc/passwd", null],
    ["nothing", "", null],
  ])("%s", (_, target, url) => {
    expect(openableUrl(target)).toBe(url);
  });
});

describe("the click that opens", () => {
  const click = (init: MouseEventInit) => new MouseEvent("mouseup", init);
  test.each([
    ["a plain click", {}, false, false],
    ["Control+click", { ctrlKey: true }, false, true],
    ["Control+Command+click", { ctrlKey: true, metaKey: true }, false, false],
    ["Command+click elsewhere", { metaKey: true }, false, false],
    ["Command+click on macOS", { metaKey: true }, true, true],
    ["Control+click on macOS", { ctrlKey: true }, true, false],
  ])("%s", (_, init, isMacOS, opens) => {
    expect(opensLink(click(init), isMacOS)).toBe(opens);
  });
});
