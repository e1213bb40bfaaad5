// A fresh HOME for one run of the agent programs, with the settings their
// first start would otherwise ask for, pointed at the stand-in API.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const RIG_API_KEY = "sk-ant-rig-0000000000000000000000000000standin";

export interface AgentHomeOptions {
  home: string;
  /** The folder the programs work in. */
  project: string;
  apiUrl: string;
  /** Leave the folder untrusted, so the program asks about it first. */
  trusted: boolean;
}

export function writeClaudeSettings({ home, project, trusted }: AgentHomeOptions): void {
  const settings = {
    hasCompletedOnboarding: true,
    // The program asks once whether to use a key from the environment; it remembers the key by its last 20 characters.
    customApiKeyResponses: { approved: [RIG_API_KEY.slice(-20)], rejected: [] },
    projects: { [project]: { hasTrustDialogAccepted: trusted, hasCompletedProjectOnboarding: true } },
    autoUpdates: false,
  };
  writeFileSync(join(home, ".claude.json"), JSON.stringify(settings, null, 2));
  // Ask before running a tool, as a user's first start does.
  mkdirSync(join(home, ".claude"), { recursive: true });
  writeFileSync(join(home, ".claude/settings.json"), JSON.stringify({ permissions: { defaultMode: "default" } }, null, 2));
}

export function writeCodexSettings({ home, project, apiUrl, trusted }: AgentHomeOptions): void {
  const codexHome = join(home, ".codex");
  mkdirSync(codexHome, { recursive: true });
  const lines = [
    'model = "rig-model"',
    'model_provider = "rig"',
    'approval_policy = "on-request"',
    'sandbox_mode = "read-only"',
    "check_for_update_on_startup = false",
    "",
    "[model_providers.rig]",
    'name = "Rig stand-in"',
    `base_url = ${JSON.stringify(`${apiUrl}/v1`)}`,
    'wire_api = "responses"',
    'env_key = "RIG_API_KEY"',
    "",
    "[analytics]",
    "enabled = false",
    "",
    ...(trusted ? [`[projects.${JSON.stringify(project)}]`, 'trust_level = "trusted"'] : []),
  ];
  writeFileSync(join(codexHome, "config.toml"), `${lines.join("\n")}\n`);
}

/** What both programs are given: the stand-in as their API, telemetry and update checks off. */
export function programVariables(apiUrl: string): NodeJS.ProcessEnv {
  return {
    ANTHROPIC_BASE_URL: apiUrl,
    ANTHROPIC_API_KEY: RIG_API_KEY,
    RIG_API_KEY,
    DISABLE_TELEMETRY: "1",
    DISABLE_ERROR_REPORTING: "1",
    DISABLE_AUTOUPDATER: "1",
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
    OTEL_SDK_DISABLED: "true",
  };
}

/** The whole environment of a program run by the rig. */
export function agentEnvironment(home: string, apiUrl: string): NodeJS.ProcessEnv {
  return {
    PATH: process.env.PATH,
    HOME: home,
    LANG: "C.UTF-8",
    TERM: "xterm-256color",
    SHELL: "/bin/bash",
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_STATE_HOME: join(home, ".local/state"),
    CODEX_HOME: join(home, ".codex"),
    ...programVariables(apiUrl),
  };
}
