import { Button } from "./button";
import { DialogFooter } from "./dialog";

interface NamingDialogFooterProps {
  submitLabel: string;
  onCancel: () => void;
  onSubmit: () => void;
  disabled?: boolean;
}

/** "Cancel" and the primary button of a dialog that names something. */
export function NamingDialogFooter({ submitLabel, onCancel, onSubmit, disabled = false }: NamingDialogFooterProps) {
  return (
    <DialogFooter>
      <Button variant="outline" onClick={onCancel}>
        Cancel
      </Button>
      <Button disabled={disabled} onClick={onSubmit}>
        {submitLabel}
      </Button>
    </DialogFooter>
  );
}
