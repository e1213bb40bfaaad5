import { MonitorIcon, MoonIcon, SunIcon } from "lucide-react";
import { RadioGroup, RadioGroupItem } from "../components/radio-group";
import { useTheme, type ThemeChoice } from "../services/theme";
import { SettingsGroup, SettingsSection } from "./SettingsGroup";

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
              className="flex h-10 items-center gap-2.5 rounded-lg border px-3 text-[13px] transition-colors hover:bg-muted/60 has-data-[state=checked]:border-primary has-data-[state=checked]:bg-primary/5"
            >
              <RadioGroupItem id={`theme-${value}`} value={value} />
              <Icon className="size-4 text-muted-foreground" />
              {label}
            </label>
          ))}
        </RadioGroup>
      </SettingsGroup>
    </SettingsSection>
  );
}
