import type { ComponentType } from "react";
import { ContainerIcon, FolderCodeIcon, GitForkIcon } from "lucide-react";
import { cn } from "../components/cn";
import type { TaskType } from "../model/schema";

const TASK_TYPE_GLYPHS: Record<TaskType, { Icon: ComponentType<{ className?: string }>; color: string }> = {
  local: { Icon: FolderCodeIcon, color: "text-violet-500" },
  worktree: { Icon: GitForkIcon, color: "text-orange-500" },
  container: { Icon: ContainerIcon, color: "text-cyan-500" },
};

/** The task type's glyph at 14 px in its colour. */
export function TaskTypeIcon({ type, className }: { type: string; className?: string }) {
  // Own keys only, so that stored text such as "constructor" is not taken for a type.
  const { Icon, color } = Object.hasOwn(TASK_TYPE_GLYPHS, type) ? TASK_TYPE_GLYPHS[type as TaskType] : TASK_TYPE_GLYPHS.local;
  return <Icon aria-hidden className={cn("size-3.5 shrink-0", color, className)} />;
}
