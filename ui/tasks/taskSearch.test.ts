import { expect, test } from "vitest";
import { matchesTaskSearch } from "./taskSearch";

test.each([
  { name: "Fix login", query: "", passes: true },
  { name: undefined, query: "", passes: true },
  { name: "fix login", query: "LOGIN", passes: true },
  { name: "Refactor API", query: "api", passes: true },
  { name: "fix login", query: "x l", passes: true },
  { name: "fix login", query: " login ", passes: false },
  { name: "fix login", query: "logout", passes: false },
  { name: undefined, query: "unnamed", passes: false },
  { name: undefined, query: "Unnamed Task", passes: false },
])("a task named $name and the query $query: passes $passes", ({ name, query, passes }) => {
  expect(matchesTaskSearch({ name }, query)).toBe(passes);
});
