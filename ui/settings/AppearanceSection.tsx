import { useState } from "react";
import { MonitorIcon, MoonIcon, SunIcon } from "lucide-react";
import { usePlatform } from "../base/usePlatform";
import { Input } from "../components/input";
import { RadioGroup, RadioGroupItem } from "../components/radio-group";
import { useTheme, type ThemeChoice } from "../services/theme";
import { SettingsGroup, SettingsSection } from "./SettingsGroup";
import {
  DEFAULT_FONT_FAMILY,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  SCROLLBACK_CHOICES,
  updateTerminalSettings,
  useTerminalSettings,
} from "./terminalSettings";

const CHOICES: { value: ThemeChoice; label: string; icon: typeof SunIcon }[] = [
  { value: "system", label: "System", icon: MonitorIcon },
  { value: "light", label: "Light", icon: SunIcon },
  { value: "dark", label: "Dark", icon: MoonIcon },
];

export function AppearanceSection() {
  const { theme, setTheme } = useTheme();
  return (
    <SettingsSection title="Appearance" description="Customize how the app looks and feels">
      <SettingsGroup title="Theme" description="Select your preferred color scheme">
        <RadioGroup
          aria-label="Theme"
          value={theme}
          onValueChange={(value) => setTheme(value as ThemeChoice)}
          className="max-w-md grid-cols-3"
        >
          {CHOICES.map(({ value, label, icon: Icon }) => (
            <label
              key={value}
              htmlFor={`theme-${value}`}
              className={CHOICE}
            >
              <RadioGroupItem id={`theme-${value}`} value={value} />
              <Icon className="size-4 text-muted-foreground" />
              {label}
            </label>
          ))}
        </RadioGroup>
      </SettingsGroup>
      <TerminalGroup />
    </SettingsSection>
  );
}

const CHOICE =
  "flex h-10 items-center gap-2.5 rounded-lg border px-3 text-[13px] transition-colors hover:bg-muted/60 has-data-[state=checked]:border-primary has-data-[state=checked]:bg-primary/5";

function TerminalGroup() {
  const settings = useTerminalSettings();
  const key = usePlatform().isMacOS ? "⌘" : "Ctrl+";
  // The family is kept once typed, so a space between its words survives.
  const [family, setFamily] = useState<string | null>(null);
  const [size, setSize] = useState<string | null>(null);
  const keepFamily = () => {
    if (family !== null) updateTerminalSettings({ fontFamily: family });
    setFamily(null);
  };
  const keepSize = () => {
    const value = Number(size);
    if (size !== null && size.trim() !== "" && Number.isFinite(value)) updateTerminalSettings({ fontSize: value });
    setSize(null);
  };
  const onEnter = (keep: () => void) => (event: React.KeyboardEvent) => {
    if (event.key === "Enter") keep();
  };
  return (
    <SettingsGroup title="Terminal" description="The font and the lines kept of every agent's terminal">
      <div className="grid max-w-md grid-cols-[1fr_6rem] gap-3">
        <label className="flex flex-col gap-1.5 text-xs text-muted-foreground" htmlFor="settings-terminal-font-family">
          Font family
          <Input
            id="settings-terminal-font-family"
            value={family ?? settings.fontFamily}
            placeholder={DEFAULT_FONT_FAMILY}
            onChange={(event) => setFamily(event.target.value)}
            onBlur={keepFamily}
            onKeyDown={onEnter(keepFamily)}
            className="font-mono text-xs text-foreground"
          />
        </label>
        <label className="flex flex-col gap-1.5 text-xs text-muted-foreground" htmlFor="settings-terminal-font-size">
          Size
          <Input
            id="settings-terminal-font-size"
            type="number"
            min={MIN_FONT_SIZE}
            max={MAX_FONT_SIZE}
            value={size ?? String(settings.fontSize)}
            onChange={(event) => setSize(event.target.value)}
            onBlur={keepSize}
            onKeyDown={onEnter(keepSize)}
            className="text-foreground tabular-nums"
          />
        </label>
      </div>
      <p className="text-xs text-muted-foreground">
        {settings.zoom === 0
          ? `${key}= and ${key}- in the terminal zoom its font; ${key}0 comes back to this size.`
          : `Zoomed to ${settings.fontSize + settings.zoom} px in the terminal; ${key}0 comes back to this size.`}
      </p>
      <span className="mt-1 text-xs text-muted-foreground" id="settings-terminal-scrollback-label">
        Scrollback
      </span>
      <RadioGroup
        aria-labelledby="settings-terminal-scrollback-label"
        value={String(settings.scrollback)}
        onValueChange={(value) => updateTerminalSettings({ scrollback: Number(value) })}
        className="max-w-md grid-cols-4"
      >
        {SCROLLBACK_CHOICES.map((lines) => (
          <label key={lines} htmlFor={`scrollback-${lines}`} className={CHOICE}>
            <RadioGroupItem id={`scrollback-${lines}`} value={String(lines)} />
            {lines.toLocaleString("en-US")} lines
          </label>
        ))}
      </RadioGroup>
    </SettingsGroup>
  );
}
