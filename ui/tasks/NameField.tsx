import { useId, type KeyboardEvent } from "react";
import { Input } from "../components/input";
import { Label } from "../components/label";

interface NameFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  hint?: string;
  autoFocus?: boolean;
}

/** The name input of the task and agent dialogs, with its label and hint. */
export function NameField({ label, placeholder, value, onChange, onKeyDown, hint, autoFocus }: NameFieldProps) {
  const id = useId();
  return (
    <div className="grid gap-2">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        autoFocus={autoFocus}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {hint && <p className="text-[11px] text-muted-foreground">{hint}</p>}
    </div>
  );
}
