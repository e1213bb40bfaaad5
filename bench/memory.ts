// Memory of a running app: its process group holds the app and its web processes.
import { readdirSync, readFileSync } from "node:fs";

/** The live members of a process group: process id and program name. */
export function groupMembers(group: number): { pid: string; program: string }[] {
  const members = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(pgrp) !== group || state === "Z") continue;
      members.push({ pid, program: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

/** RSS and PSS in KiB of the live members of a process group, and PSS by program name. */
export function memoryOf(group: number) {
  let rss = 0;
  let pss = 0;
  let processes = 0;
  const pssByProgram: Record<string, number> = {};
  for (const { pid, program } of groupMembers(group)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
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
