import { expect, test } from "vitest";
import { splitPath } from "./WorkspaceRow";

test.each([
  ["/home/dana/code/web-app", "/home/dana/code", "/web-app"],
  ["C:\\Users\\dana\\api", "C:\\Users\\dana", "\\api"],
  ["/mixed\\sep/last", "/mixed\\sep", "/last"],
  ["/srv/dir/", "/srv/dir", "/"],
  ["/root", "", "/root"],
  ["no-separator", "", "no-separator"],
])("%j splits into %j and %j", (path, head, tail) => {
  expect(splitPath(path)).toEqual({ head, tail });
});
