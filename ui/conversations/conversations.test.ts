import { describe, expect, test } from "vitest";
import { decideStart, startOf, type ConversationFinding, type StartPlan } from "./conversations";

const ID = "5b1f7f6e-1111-4222-8333-444455556666";

describe("how an agent's terminal starts", () => {
  test.each<[string, string, boolean, ConversationFinding | undefined, StartPlan]>([
    ["a running session is attached", "claude-code-cli", true, { id: ID, found: true }, { kind: "attach" }],
    ["a lost session with a kept conversation is offered", "claude-code-cli", false, { id: ID, found: true }, { kind: "offer", conversationId: ID }],
    ["so is a Codex one", "codex-cli", false, { id: ID, found: true }, { kind: "offer", conversationId: ID }],
    ["a conversation never begun starts anew", "codex-cli", false, { id: null, found: false }, { kind: "new" }],
    ["a begun one the program lost starts after it", "claude-code-cli", false, { id: ID, found: false }, { kind: "lost", after: ID }],
    ["a terminal has no conversation", "terminal", false, { id: ID, found: true }, { kind: "attach" }],
    ["no answer starts anew", "claude-code-cli", false, undefined, { kind: "new" }],
  ])("%s", (_, type, alive, finding, plan) => {
    expect(decideStart(type, alive, finding)).toEqual(plan);
  });

  test("each plan asks the host for its start", () => {
    expect(startOf({ kind: "offer", conversationId: ID })).toEqual({ resume: ID });
    expect(startOf({ kind: "lost", after: ID })).toEqual({ after: ID });
    expect(startOf({ kind: "new" })).toEqual({ after: undefined });
    expect(startOf({ kind: "attach" })).toEqual({});
  });
});
