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

/**
 * RSS, PSS and private dirty memory (pages written by one process only: its
 * heaps, where anything kept grows) in KiB of the live members of a process
 * group, and PSS and private dirty by program name. Other WebKit processes on
 * the machine change the PSS share of the libraries, never private dirty.
 */
export function memoryOf(group: number) {
  let rss = 0;
  let pss = 0;
  let dirty = 0;
  let processes = 0;
  const pssByProgram: Record<string, number> = {};
  const dirtyByProgram: Record<string, number> = {};
  for (const { pid, program } of groupMembers(group)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      const share = field("Pss");
      const own = field("Private_Dirty");
      rss += field("Rss");
      pss += share;
      dirty += own;
      pssByProgram[program] = (pssByProgram[program] ?? 0) + share;
      dirtyByProgram[program] = (dirtyByProgram[program] ?? 0) + own;
      processes += 1;
    } catch {
      // gone meanwhile
    }
  }
  return { rss, pss, dirty, processes, pssByProgram, dirtyByProgram };
}

// Readings this close a second apart (private dirty, KiB) count as settled.
const SETTLED_KIB = 1024;
const SETTLE_READINGS = 20;

/** After `restMs`, a reading of the group each second until two in a row agree (at most 20). */
export async function settledMemoryOf(group: number, restMs: number): Promise<ReturnType<typeof memoryOf>> {
  await new Promise((done) => setTimeout(done, restMs));
  let last = memoryOf(group);
  for (let i = 0; i < SETTLE_READINGS; i++) {
    await new Promise((done) => setTimeout(done, 1000));
    const now = memoryOf(group);
    const close = Math.abs(now.dirty - last.dirty) < SETTLED_KIB;
    last = now;
    if (close) break;
  }
  return last;
}
