import { CircleCheckIcon, CircleXIcon, LoaderCircleIcon } from "lucide-react";
import type { Prerequisite } from "./usePrerequisites";

interface PrerequisiteRowProps {
  tool: Prerequisite;
  found: boolean | undefined;
}

export function PrerequisiteRow({ tool, found }: PrerequisiteRowProps) {
  return (
    <li className="flex items-center gap-3 rounded-lg border px-3 py-2.5" aria-label={tool.name}>
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <p className="flex items-baseline gap-1.5 text-[13px]">
          <span className="font-medium">{tool.name}</span>
          {!tool.required && <span className="text-xs text-muted-foreground">(optional)</span>}
        </p>
        <p className="text-xs text-muted-foreground">{tool.description}</p>
      </div>
      <StatusGlyph found={found} />
    </li>
  );
}

function StatusGlyph({ found }: { found: boolean | undefined }) {
  if (found === undefined)
    return <LoaderCircleIcon role="img" aria-label="Checking" className="size-4 shrink-0 animate-spin text-muted-foreground" />;
  if (found) return <CircleCheckIcon role="img" aria-label="Found" className="size-4 shrink-0 text-green-600 dark:text-green-500" />;
  return <CircleXIcon role="img" aria-label="Not found" className="size-4 shrink-0 text-destructive" />;
}
