// Memory of a running app: its process group holds the app and its web processes.
import { readdirSync, readFileSync } from "node:fs";

/** RSS and PSS in KiB of the live members of a process group, and PSS by program name. */
export function memoryOf(group: number) {
  let rss = 0;
  let pss = 0;
  let processes = 0;
  const pssByProgram: Record<string, number> = {};
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(pgrp) !== group || state === "Z") continue;
      const program = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const rollup = readFileSync(`/proc/${entry}/smaps_rollup`, "utf8");
      const own = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += own;
      pssByProgram[program] = (pssByProgram[program] ?? 0) + own;
      processes += 1;
    } catch {
      // gone meanwhile
    }
  }
  return { rss, pss, processes, pssByProgram };
}
