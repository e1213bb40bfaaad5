import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../platform/invoke";
import { AgentAvailabilityService } from "./agentAvailability";
import { AgentAvailabilityProvider, useAgentAvailability, useAgentTypeAvailability } from "./AgentAvailabilityProvider";
import { AgentTypePicker } from "./AgentTypePicker";

vi.mock("../platform/invoke", () => ({ invoke: vi.fn() }));
const hostCall = vi.mocked(invoke);

/** check_command answers held until the test releases them. */
function holdHostAnswers() {
  const answers = new Map<string, { resolve: (found: boolean) => void; reject: (error: unknown) => void }>();
  hostCall.mockImplementation((_cmd, args) => new Promise((resolve, reject) => answers.set(String(args?.name), { resolve, reject } as never)));
  return answers;
}

beforeEach(() => {
  hostCall.mockReset();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("AgentAvailabilityService", () => {
  test("a plain terminal is available without asking the host", async () => {
    const service = new AgentAvailabilityService();
    expect(service.getAvailability("terminal")).toBe("available");
    await expect(service.checkAvailability("terminal")).resolves.toBe(true);
    expect(hostCall).not.toHaveBeenCalled();
  });

  test("checks started together share one host request and its answer", async () => {
    const answers = holdHostAnswers();
    const service = new AgentAvailabilityService();
    const seen: unknown[] = [];
    service.subscribe(() => seen.push(service.getSnapshot()));

    const checks = [service.checkAvailability("codex-cli"), service.checkAvailability("codex-cli")];
    expect(service.getAvailability("codex-cli")).toBe("checking");
    answers.get("codex")!.resolve(false);
    await expect(Promise.all(checks)).resolves.toEqual([false, false]);

    expect(hostCall).toHaveBeenCalledTimes(1);
    expect(hostCall).toHaveBeenCalledWith("check_command", { name: "codex" });
    expect(seen).toEqual([{ "codex-cli": "checking" }, { "codex-cli": "unavailable" }]);
    expect(seen[0]).not.toBe(seen[1]);
  });

  test("a missing program is looked for again; a found one is never asked about again", async () => {
    const service = new AgentAvailabilityService();
    hostCall.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    await expect(service.checkAvailability("claude-code-cli")).resolves.toBe(false);
    await expect(service.checkAvailability("claude-code-cli")).resolves.toBe(true);
    await expect(service.checkAvailability("claude-code-cli")).resolves.toBe(true);
    expect(hostCall).toHaveBeenCalledTimes(2);
    expect(service.getAvailability("claude-code-cli")).toBe("available");
  });

  test("a failed check counts as not installed", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const service = new AgentAvailabilityService();
    hostCall.mockRejectedValueOnce({ code: "IO", message: "boom" });
    await expect(service.checkAvailability("claude-code-cli")).resolves.toBe(false);
    expect(service.getAvailability("claude-code-cli")).toBe("unavailable");
    expect(error).toHaveBeenCalledWith("Failed to check availability for claude-code-cli:", { code: "IO", message: "boom" });
  });
});

describe("useAgentTypeAvailability", () => {
  const wrapper = ({ children }: { children: ReactNode }) => <AgentAvailabilityProvider>{children}</AgentAvailabilityProvider>;

  test("outside the provider it fails at once", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAgentAvailability())).toThrow(
      "useAgentAvailability must be used within an AgentAvailabilityProvider",
    );
  });

  test("checkAllAgentTypes asks about claude and codex only and resolves when both have answered", async () => {
    const answers = holdHostAnswers();
    const { result } = renderHook(() => useAgentTypeAvailability(), { wrapper });
    let done = false;
    act(() => void result.current.checkAllAgentTypes().then(() => (done = true)));
    expect(result.current.availabilityMap).toEqual({ "claude-code-cli": "checking", "codex-cli": "checking" });
    expect([...answers.keys()]).toEqual(["claude", "codex"]);

    await act(async () => answers.get("claude")!.resolve(true));
    expect(done).toBe(false);
    await act(async () => answers.get("codex")!.resolve(false));
    expect(done).toBe(true);
    expect(result.current.getAvailability("terminal")).toBe("available");
    expect(result.current.getAvailability("claude-code-cli")).toBe("available");
    expect(result.current.getAvailability("codex-cli")).toBe("unavailable");
  });

  test("a picker opened during a check shows a spinner, then 'Not installed' when the program is missing", async () => {
    const answers = holdHostAnswers();
    function Dialog() {
      const { availabilityMap, checkAllAgentTypes } = useAgentTypeAvailability();
      return (
        <>
          <button onClick={() => void checkAllAgentTypes()}>open</button>
          <AgentTypePicker value="terminal" onChange={() => {}} availability={availabilityMap} />
        </>
      );
    }
    render(<Dialog />, { wrapper });
    act(() => screen.getByText("open").click());

    const codex = screen.getByRole<HTMLButtonElement>("radio", { name: /OpenAI Codex CLI/ });
    expect(codex.disabled).toBe(true);
    expect(screen.getAllByLabelText("Checking")).toHaveLength(2);

    await act(async () => {
      answers.get("claude")!.resolve(true);
      answers.get("codex")!.resolve(false);
    });
    expect(screen.queryByLabelText("Checking")).toBeNull();
    expect(codex.disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>("radio", { name: /Claude Code CLI/ }).disabled).toBe(false);
    expect(screen.getAllByText("Not installed")).toHaveLength(1);
  });
});
