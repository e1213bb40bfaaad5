import type { ReactNode } from "react";
import { CopyIcon, FolderOpenIcon, PencilIcon, PlugIcon, SquareTerminalIcon, Trash2Icon } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "../components/context-menu";
import { writeText } from "../platform/clipboard";
import { message } from "../platform/dialog";
import { openPath } from "../platform/opener";
import { requestConnect } from "../remote/connectRequest";
import { useAnalytics } from "../services/analytics";
import { usePlatform, type PlatformFacts } from "../base/usePlatform";

function fileManagerLabel({ isMacOS, isWindows }: PlatformFacts): string {
  if (isMacOS) return "Open in Finder";
  if (isWindows) return "Open in File Explorer";
  return "Open in File Manager";
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

interface WorkspaceMenuProps {
  path: string;
  /** A remote workspace's ssh host: its folder is not on this machine. */
  host?: string;
  onRename: () => void;
  /** The workspace's setup, run and teardown scripts. */
  onScripts?: () => void;
  children: ReactNode;
}

/** The right-click menu of a workspace row. */
export function WorkspaceMenu({ path, host, onRename, onScripts, children }: WorkspaceMenuProps) {
  const platform = usePlatform();
  const analytics = useAnalytics();

  const openFolder = async () => {
    try {
      await openPath(path);
    } catch (error) {
      await message(`Failed to open file manager. The directory may not exist.\nError: ${errorText(error)}`, {
        title: "Error",
        kind: "error",
      }).catch((dialogError: unknown) => console.error("Failed to show the error dialog:", dialogError));
    }
  };

  const copyPath = async () => {
    try {
      await writeText(path);
      analytics?.capture("Copy Workspace Path");
    } catch (error) {
      console.error("Failed to copy path:", error);
    }
  };

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div>{children}</div>
      </ContextMenuTrigger>
      <ContextMenuContent>
        {host ? (
          <ContextMenuItem onSelect={() => requestConnect(host)}>
            <PlugIcon />
            Connect
          </ContextMenuItem>
        ) : (
          <ContextMenuItem onSelect={openFolder}>
            <FolderOpenIcon />
            {fileManagerLabel(platform)}
          </ContextMenuItem>
        )}
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={onRename}>
          <PencilIcon />
          Rename Workspace
        </ContextMenuItem>
        <ContextMenuItem onSelect={copyPath}>
          <CopyIcon />
          Copy Path
        </ContextMenuItem>
        {/* Worktrees, and so their scripts, are made on this machine only. */}
        {!host && onScripts && (
          <ContextMenuItem onSelect={onScripts}>
            <SquareTerminalIcon />
            Workspace Scripts…
          </ContextMenuItem>
        )}
        <ContextMenuSeparator />
        {/* Workspaces are never removed: the entry is shown and does nothing. */}
        <ContextMenuItem destructive>
          <Trash2Icon />
          Delete Workspace
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
