import type { ReactNode } from "react";
import { ClipboardIcon, CopyIcon, FolderOpenIcon } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "../components/context-menu";

interface TerminalContextMenuProps {
  onCopy: () => void;
  onPaste: () => void;
  hasSelection: boolean;
  isMacOS: boolean;
  /** The file or folder named where the menu was opened, shown in the file manager on request. */
  path: string | null;
  onOpenInFileManager: (path: string) => void;
  children: ReactNode;
}

function Shortcut({ children }: { children: ReactNode }) {
  return <span className="ml-auto pl-6 text-[11px] tracking-wide text-muted-foreground">{children}</span>;
}

export function TerminalContextMenu({
  onCopy,
  onPaste,
  hasSelection,
  isMacOS,
  path,
  onOpenInFileManager,
  children,
}: TerminalContextMenuProps) {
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
        {path && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => onOpenInFileManager(path)} data-path={path}>
              <FolderOpenIcon />
              Open in File Manager
            </ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}
