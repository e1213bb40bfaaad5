import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import type { AvailabilityMap } from "./agentAvailability";
import { AgentTypeBadge } from "./AgentTypeBadge";
import { AgentTypePicker } from "./AgentTypePicker";

const radio = (name: RegExp) => screen.getByRole<HTMLButtonElement>("radio", { name });
const checked = (name: RegExp) => radio(name).getAttribute("aria-checked") === "true";

afterEach(cleanup);

test.each([
  { availability: undefined, disabled: false, note: "AI-powered coding assistant by OpenAI" },
  { availability: {}, disabled: false, note: "AI-powered coding assistant by OpenAI" },
  { availability: { "codex-cli": "unknown" }, disabled: false, note: "AI-powered coding assistant by OpenAI" },
  { availability: { "codex-cli": "available" }, disabled: false, note: "AI-powered coding assistant by OpenAI" },
  { availability: { "codex-cli": "checking" }, disabled: true, note: "AI-powered coding assistant by OpenAI" },
  { availability: { "codex-cli": "unavailable" }, disabled: true, note: "Not installed" },
] as { availability?: AvailabilityMap; disabled: boolean; note: string }[])(
  "codex row with $availability: disabled $disabled, reads $note",
  ({ availability, disabled, note }) => {
    render(<AgentTypePicker value="terminal" onChange={() => {}} availability={availability} />);
    const row = radio(/OpenAI Codex CLI/);
    expect(row.disabled).toBe(disabled);
    expect(row.closest("label")?.textContent).toContain(note);
    expect(row.closest("label")?.className.includes("opacity-50")).toBe(disabled);
  },
);

test("rows in registry order; choosing one reports it, the picker itself never changes the value", () => {
  const onChange = vi.fn();
  const { rerender } = render(<AgentTypePicker value="claude-code-cli" onChange={onChange} />);
  expect(screen.getAllByRole("radio").map((item) => item.closest("label")?.textContent)).toEqual([
    "TTerminalFreeform shell terminal",
    "CClaude Code CLIAI-powered code assistant",
    "XOpenAI Codex CLIAI-powered coding assistant by OpenAI",
  ]);

  fireEvent.click(radio(/OpenAI Codex CLI/));
  expect(onChange).toHaveBeenCalledWith("codex-cli");
  expect(checked(/Claude Code CLI/)).toBe(true);

  rerender(<AgentTypePicker value="claude-code-cli" onChange={onChange} availability={{ "claude-code-cli": "unavailable" }} />);
  expect(checked(/Claude Code CLI/)).toBe(true);
  expect(onChange).toHaveBeenCalledTimes(1);
});

test.each([
  { type: "claude-code-cli", letter: "C", color: "oklch(0.666 0.179 58.318)" },
  { type: "emacs", letter: "?", color: "oklch(0.551 0.027 264.364)" },
])("badge of $type shows $letter", ({ type, letter, color }) => {
  render(<AgentTypeBadge type={type} size="sm" />);
  const badge = screen.getByText(letter);
  expect(badge.style.backgroundColor).toBe(color);
  expect(badge.style.width).toBe("16px");
});
