import { useEffect } from "react";

// Start-up benchmarks read this mark: the first frame that shows the given
// part on screen. A timer queued from the frame's callback runs after its paint.
export function useFirstPaintMark(name: string, shown: boolean): void {
  useEffect(() => {
    if (!shown || performance.getEntriesByName(name).length > 0) return;
    requestAnimationFrame(() => setTimeout(() => performance.mark(name)));
  }, [name, shown]);
}
