import { useEffect } from "react";

/** Runs `run` once the next frame has been painted; returns a cancel. */
export function afterNextPaint(run: () => void): () => void {
  // A timer queued from a frame's callback runs after that frame's paint.
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Start-up benchmarks read this mark: the first frame that shows the given part on screen.
export function useFirstPaintMark(name: string, shown: boolean): void {
  useEffect(() => {
    if (!shown || performance.getEntriesByName(name).length > 0) return;
    afterNextPaint(() => performance.mark(name));
  }, [name, shown]);
}
