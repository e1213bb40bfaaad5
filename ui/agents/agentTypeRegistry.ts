import type { DetectionDescriptor } from "../detection/strategy";
import type { DetectionConfig } from "../detection/types";

export type AgentType = "terminal" | "claude-code-cli" | "codex-cli";

export interface AgentTypeDefinition {
  launchCommand?: string;
  /** The key, as tmux names it, that submits what the program's composer (or the shell's command line) holds. */
  submitKey: string;
  detection: DetectionDescriptor;
  ui: {
    displayName: string;
    description: string;
    icon: { letter: string; color: string };
  };
}

// Agent programs mark the highlighted menu item with ❯ or ›; a bare ">" is too
// common in their output (quotes, diffs) to count. Each program's screen is
// read by its own recogniser first (ui/detection/agentScreen.ts).
const AGENT_PROGRAM_CONFIG: Partial<DetectionConfig> = { idleThresholdMs: 500, choiceIndicators: ["❯", "›"] };

/** Every agent type, in the order the type picker shows them. */
export const agentTypeRegistry: Readonly<Record<AgentType, AgentTypeDefinition>> = {
  terminal: {
    submitKey: "Enter",
    detection: { primary: "silence", fallbacks: ["osc133"], useComposite: true, config: { silenceThresholdMs: 5000 } },
    ui: {
      displayName: "Terminal",
      description: "Freeform shell terminal",
      icon: { letter: "T", color: "oklch(44.6% 0.03 256.802)" },
    },
  },
  "claude-code-cli": {
    launchCommand: "claude",
    submitKey: "Enter",
    detection: {
      primary: "screen-analysis",
      fallbacks: ["osc133"],
      useComposite: true,
      config: { ...AGENT_PROGRAM_CONFIG, screenRecognizer: "claude-code" },
    },
    ui: {
      displayName: "Claude Code CLI",
      description: "AI-powered code assistant",
      icon: { letter: "C", color: "oklch(66.6% 0.179 58.318)" },
    },
  },
  "codex-cli": {
    launchCommand: "codex",
    submitKey: "Enter",
    detection: {
      primary: "screen-analysis",
      fallbacks: ["osc133"],
      useComposite: true,
      config: { ...AGENT_PROGRAM_CONFIG, screenRecognizer: "codex" },
    },
    ui: {
      displayName: "OpenAI Codex CLI",
      description: "AI-powered coding assistant by OpenAI",
      icon: { letter: "X", color: "oklch(60% 0.118 184.704)" },
    },
  },
};

export const AGENT_TYPES = Object.keys(agentTypeRegistry) as AgentType[];

export const DEFAULT_AGENT_TYPE: AgentType = "terminal";

// Agent types arrive as stored text; look them up as own keys only, so that
// "constructor" and the like are not mistaken for entries.
export function getAgentTypeDefinition(type: string): AgentTypeDefinition | undefined {
  return Object.hasOwn(agentTypeRegistry, type) ? agentTypeRegistry[type as AgentType] : undefined;
}

export function getAgentLaunchCommand(type: string): string | undefined {
  return getAgentTypeDefinition(type)?.launchCommand;
}

export function getDetectionDescriptor(type: string): DetectionDescriptor | undefined {
  return getAgentTypeDefinition(type)?.detection;
}

export function getCheckableAgentTypes(): AgentType[] {
  return AGENT_TYPES.filter((type) => agentTypeRegistry[type].launchCommand !== undefined);
}

export function getAgentTypeDisplayName(type: string): string {
  return getAgentTypeDefinition(type)?.ui.displayName ?? type;
}
