import { Children, type ComponentType, type ReactNode } from "react";
import { Checkbox } from "../components/checkbox";
import { Separator } from "../components/separator";

interface SettingsSectionProps {
  title: string;
  description: string;
  children: ReactNode;
}

/** A section's heading and its groups, a separator between each. */
export function SettingsSection({ title, description, children }: SettingsSectionProps) {
  return (
    <section aria-label={title} className="flex max-w-2xl flex-col gap-5">
      <header className="flex flex-col gap-1">
        <h3 className="font-heading text-lg leading-tight font-semibold">{title}</h3>
        <p className="text-[13px] text-muted-foreground">{description}</p>
      </header>
      {Children.toArray(children).flatMap((group, index) => [<Separator key={`separator-${index}`} />, group])}
    </section>
  );
}

interface SettingsGroupProps {
  title: string;
  description?: string;
  children: ReactNode;
}

export function SettingsGroup({ title, description, children }: SettingsGroupProps) {
  return (
    <div role="group" aria-label={title} className="flex flex-col gap-3">
      <div className="flex flex-col gap-0.5">
        <h4 className="text-[13px] font-medium">{title}</h4>
        {description && <p className="text-xs text-muted-foreground">{description}</p>}
      </div>
      <div className="flex flex-col gap-2">{children}</div>
    </div>
  );
}

interface SettingsRowProps {
  icon?: ComponentType<{ className?: string }>;
  label: string;
  description?: string;
  // The row's control, at its right.
  children?: ReactNode;
}

export function SettingsRow({ icon: Icon, label, description, children }: SettingsRowProps) {
  return (
    <div className="flex min-h-13 items-center justify-between gap-4 rounded-lg border px-3 py-2.5">
      <div className="flex min-w-0 items-start gap-3">
        {Icon && <Icon className="mt-0.5 size-4 shrink-0 text-muted-foreground" />}
        <div className="flex min-w-0 flex-col gap-0.5">
          <span className="text-[13px]">{label}</span>
          {description && <span className="text-xs text-muted-foreground">{description}</span>}
        </div>
      </div>
      {children}
    </div>
  );
}

interface CheckboxOptionProps {
  id: string;
  label: string;
  description: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}

/** A setting that is on or off: its box, its label and what it does. */
export function CheckboxOption({ id, label, description, checked, onCheckedChange }: CheckboxOptionProps) {
  return (
    <div className="flex items-start gap-3 rounded-lg border px-3 py-2.5">
      <Checkbox id={id} checked={checked} onCheckedChange={(state) => onCheckedChange(state === true)} className="mt-px" />
      <div className="flex flex-col gap-0.5">
        <label htmlFor={id} className="text-[13px] leading-4">
          {label}
        </label>
        <p className="text-xs text-muted-foreground">{description}</p>
      </div>
    </div>
  );
}
