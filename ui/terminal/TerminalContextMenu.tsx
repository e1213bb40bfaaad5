import type { ReactNode } from "react";
import { ClipboardIcon, CopyIcon } from "lucide-react";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "../components/context-menu";

interface TerminalContextMenuProps {
  onCopy: () => void;
  onPaste: () => void;
  hasSelection: boolean;
  isMacOS: boolean;
  children: ReactNode;
}

function Shortcut({ children }: { children: ReactNode }) {
  return <span className="ml-auto pl-6 text-[11px] tracking-wide text-muted-foreground">{children}</span>;
}

export function TerminalContextMenu({ onCopy, onPaste, hasSelection, isMacOS, children }: TerminalContextMenuProps) {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem disabled={!hasSelection} onSelect={onCopy}>
          <CopyIcon />
          Copy
          <Shortcut>{isMacOS ? "⌘C" : "Shift+Ctrl+C"}</Shortcut>
        </ContextMenuItem>
        <ContextMenuItem onSelect={onPaste}>
          <ClipboardIcon />
          Paste
          <Shortcut>{isMacOS ? "⌘V" : "Shift+Ctrl+V"}</Shortcut>
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
