import { useCallback, useEffect, useState } from "react";
import { invoke } from "../platform/invoke";

export type ToolName = "git" | "tmux" | "docker";

export interface Prerequisite {
  name: ToolName;
  required: boolean;
  description: string;
}

/** The tools the program relies on, in the order they are shown. */
export const PREREQUISITES: readonly Prerequisite[] = [
  { name: "git", required: true, description: "Required for version control and task isolation" },
  { name: "tmux", required: true, description: "Required to manage agents and run them in the background" },
  { name: "docker", required: false, description: "Optional for running containerized agents" },
];

/** Per tool: found, not found, or undefined while the host has not answered yet. */
export type PrerequisiteStatus = Record<ToolName, boolean | undefined>;

const UNKNOWN: PrerequisiteStatus = { git: undefined, tmux: undefined, docker: undefined };
const NONE_FOUND: PrerequisiteStatus = { git: false, tmux: false, docker: false };

export interface Prerequisites {
  status: PrerequisiteStatus;
  isChecking: boolean;
  requiredMet: boolean;
  recheck: () => void;
}

/** Checks the tools when first used and on every recheck; a new holder starts from unknown. */
export function usePrerequisites(): Prerequisites {
  const [status, setStatus] = useState(UNKNOWN);
  const [isChecking, setChecking] = useState(true);

  const check = useCallback(async () => {
    setChecking(true);
    let found: PrerequisiteStatus;
    try {
      const [git, tmux, docker] = await Promise.all(
        PREREQUISITES.map(({ name }) => invoke<boolean>("check_command", { name })),
      );
      found = { git, tmux, docker };
    } catch (error) {
      console.error("Failed to check prerequisites:", error);
      found = NONE_FOUND;
    }
    setStatus(found);
    setChecking(false);
  }, []);

  // A check still running when the step goes answers into a holder that is
  // gone: its result is simply dropped.
  useEffect(() => void check(), [check]);

  const recheck = useCallback(() => void check(), [check]);
  return { status, isChecking, requiredMet: status.git === true && status.tmux === true, recheck };
}
