export type AgentStatus = "idle" | "busy" | "waiting_input" | "terminated" | "unreachable";

export interface PromptInfo {
  type: "choice" | "text" | "confirmation";
  question?: string;
  choices?: string[];
  selectedIndex?: number;
}

export interface DetectionResult {
  status: AgentStatus;
  confidence: number;
  source: string;
  timestamp: number;
  promptInfo?: PromptInfo;
  /** Why the status could not be read (a remote host out of reach). */
  reason?: string;
}

/** The agent programs whose screens have a recogniser of their own. */
export type ScreenRecognizerKind = "claude-code" | "codex";

export interface DetectionConfig {
  silenceThresholdMs: number;
  idleThresholdMs: number;
  choiceIndicators: string[];
  enableOsc133: boolean;
  promptCheckIntervalMs: number;
  /** Reads the screen by the program's own layout before the generic prompt rules; none for a plain shell. */
  screenRecognizer?: ScreenRecognizerKind;
}

export const DEFAULT_DETECTION_CONFIG: Readonly<DetectionConfig> = {
  silenceThresholdMs: 5000,
  idleThresholdMs: 2000,
  choiceIndicators: ["❯", "›", ">"],
  enableOsc133: true,
  promptCheckIntervalMs: 250,
};

/** The defaults with the given fields laid over them; a list replaces the default list whole. */
export function resolveDetectionConfig(config?: Partial<DetectionConfig>): DetectionConfig {
  const resolved = { ...DEFAULT_DETECTION_CONFIG };
  for (const [key, value] of Object.entries(config ?? {})) {
    // An explicit undefined must not wipe out a default.
    if (value !== undefined) Object.assign(resolved, { [key]: value });
  }
  return resolved;
}
