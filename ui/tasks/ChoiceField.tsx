import type { ReactNode } from "react";
import { Label } from "../components/label";

/** A labelled choice in the task and agent dialogs (task type, agent type). */
export function ChoiceField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid gap-2">
      <Label asChild>
        <span>{label}</span>
      </Label>
      {children}
    </div>
  );
}
