// Names and ids as scripts give them: a record by its id whatever its state,
// by its name only among records not archived, and never a guess between two.
import { describe, expect, test } from "vitest";
import type { AccountTree } from "../model/queries";
import { findAgent, findTask, findWorkspace, Refusal } from "./controlService";

const record = <T extends object>(id: string, fields: T) => ({ $jazz: { id }, ...fields });

// The shape the store's loaded tree has, with the fields these lookups read.
const tree = {
  root: {
    workspaces: [
      record("w1", {
        name: "shop",
        path: "/src/shop",
        tasks: [
          record("t1", { name: "fix login", agents: [record("a1", { name: "Claude" }), record("a2", { name: "shell" })] }),
          record("t2", { name: "docs", agents: [record("a3", { name: "Claude" }), record("a4", { name: "old", archivedAt: 1 })] }),
          record("t3", { name: "fix login", archivedAt: 1, agents: [record("a5", { name: "gone" })] }),
        ],
      }),
      record("w2", { name: "shop", path: "/src/shop-2", host: "build-box", tasks: [record("t4", { agents: [record("a6", {})] })] }),
    ],
  },
} as unknown as AccountTree;

function refusal(find: () => unknown) {
  try {
    find();
  } catch (error) {
    if (error instanceof Refusal) return error.failure;
    throw error;
  }
  throw new Error("not refused");
}

describe("finding records", () => {
  test.each([
    ["an agent by id", () => findAgent(tree, "a1").agent.$jazz.id, "a1"],
    ["an archived agent by id", () => findAgent(tree, "a4").agent.$jazz.id, "a4"],
    ["an agent by a name only one has", () => findAgent(tree, "shell").agent.$jazz.id, "a2"],
    ["an agent without a name by the name the window shows", () => findAgent(tree, "Unnamed Agent").agent.$jazz.id, "a6"],
    ["a task by a name an archived task shares", () => findTask(tree, "fix login").task.$jazz.id, "t1"],
    ["a task without a name by the name the window shows", () => findTask(tree, "Unnamed Task").workspace.$jazz.id, "w2"],
    ["a workspace by id", () => findWorkspace(tree, "w2").path, "/src/shop-2"],
  ])("%s", (_, find, expected) => {
    expect(find()).toBe(expected);
  });

  test.each([
    ["an agent's name two agents have", () => findAgent(tree, "Claude"), "ambiguous", [
      { id: "a1", path: "shop / fix login / Claude" },
      { id: "a3", path: "shop / docs / Claude" },
    ]],
    ["a workspace's name two workspaces have", () => findWorkspace(tree, "shop"), "ambiguous", [
      { id: "w1", path: "shop (/src/shop)" },
      { id: "w2", path: "shop (build-box:/src/shop-2)" },
    ]],
    ["the name of an archived agent", () => findAgent(tree, "old"), "not_found", undefined],
    ["an agent of an archived task by name", () => findAgent(tree, "gone"), "not_found", undefined],
    ["no name at all", () => findTask(tree, ""), "usage", undefined],
    ["something that is not a name", () => findAgent(tree, 7), "usage", undefined],
  ])("%s is refused", (_, find, code, candidates) => {
    const failure = refusal(find);
    expect(failure.code).toBe(code);
    expect(failure.candidates).toEqual(candidates);
  });
});
