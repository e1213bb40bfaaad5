import { LoaderCircleIcon, SquareTerminalIcon } from "lucide-react";

// The widget's background, also under the views shown over it. Kept apart
// from the widget's code so the first screen can draw them without it.
export const TERMINAL_BACKGROUND = "#0a0a0a";

export function StartingOverlay({ cwd }: { cwd: string }) {
  return (
    <div
      role="status"
      className="absolute inset-0 flex flex-col items-center justify-center gap-3 text-neutral-300"
      style={{ backgroundColor: TERMINAL_BACKGROUND }}
    >
      <div className="relative">
        <SquareTerminalIcon className="size-10 text-neutral-500" strokeWidth={1.5} />
        <LoaderCircleIcon className="absolute -right-1.5 -bottom-1.5 size-5 animate-spin rounded-full bg-[#0a0a0a] text-lime-400" />
      </div>
      <div className="flex max-w-[80%] flex-col items-center gap-1 text-center">
        <p className="text-sm">Starting terminal...</p>
        <p className="truncate text-xs text-neutral-500" title={cwd}>
          {cwd}
        </p>
      </div>
    </div>
  );
}

/** The terminal view as it first shows, while the widget's own code loads. */
export function StartingTerminal({ cwd }: { cwd: string }) {
  return (
    <div className="relative h-full w-full overflow-hidden p-2" style={{ backgroundColor: TERMINAL_BACKGROUND }}>
      <StartingOverlay cwd={cwd} />
    </div>
  );
}
