import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { Input } from "../components/input";
import { Label } from "../components/label";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import type { Task } from "../model/schema";
import { setBudget } from "../model/writes";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { readPrice } from "../usage/prices";

/** What a task's agents may cost before the user is told, once; empty sets none. */
export function BudgetDialog({ task, onClose }: { task: Task; onClose: () => void }) {
  const [text, setText] = useState(task.budgetCents === undefined ? "" : String(task.budgetCents / 100));
  const read = text.trim() === "" ? undefined : readPrice(text.replace(/^\$/, ""));
  const problem = typeof read === "string" ? "Enter an amount in dollars, e.g. 25 or 7.50" : null;

  const save = () => {
    if (problem) return;
    setBudget(task, read as number | undefined);
    onClose();
  };
  const onKeyDown = useEnterSubmit({ onSubmit: save, canSubmit: !problem, isOpen: true, isSubmitting: false });

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[425px]">
        <DialogHeader>
          <DialogTitle>Task Budget</DialogTitle>
          <DialogDescription>When the cost of this task's agents passes the budget, you are told once.</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="task-budget">Budget (US dollars)</Label>
          <Input id="task-budget" autoFocus inputMode="decimal" placeholder="e.g. 25" value={text} onChange={(event) => setText(event.target.value)} onKeyDown={onKeyDown} />
          <p className={problem ? "text-xs text-destructive" : "text-xs text-muted-foreground"}>{problem ?? "Leave empty for no budget."}</p>
        </div>
        <NamingDialogFooter submitLabel="Save" onCancel={onClose} onSubmit={save} disabled={problem !== null} />
      </DialogContent>
    </Dialog>
  );
}
