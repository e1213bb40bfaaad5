// The agent programs may only ever run in a network namespace of their own
// that holds nothing but loopback; these helpers check that and end every
// process of the namespace at the end of a run.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";

/** The interfaces of this process's network namespace (/proc/self/net is per namespace; /sys may not be). */
export function networkInterfaces(): string[] {
  return readFileSync("/proc/self/net/dev", "utf8")
    .split("\n")
    .slice(2)
    .map((line) => line.split(":")[0].trim())
    .filter(Boolean);
}

function namespaceOf(pid: string): string | undefined {
  try {
    return readlinkSync(`/proc/${pid}/ns/net`);
  } catch {
    return undefined;
  }
}

/**
 * Throws unless this process runs in a network namespace other than the one
 * scripts/private-network was started in, with loopback and nothing else. A
 * machine whose own network has only loopback does not pass either.
 */
export function assertLoopbackOnly(): void {
  const outside = process.env.KESTRUM_OUTSIDE_NETNS;
  if (!outside || namespaceOf("self") === outside) {
    throw new Error("refusing to run: this is not a network namespace of its own (run it through scripts/private-network)");
  }
  const others = networkInterfaces().filter((name) => name !== "lo");
  if (others.length > 0) {
    throw new Error(
      `refusing to run: this network namespace has ${others.join(", ")} besides loopback (run it through scripts/private-network)`,
    );
  }
}

function isZombie(pid: string): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

/** Live processes of this namespace other than this one (a daemon started by a program counts too). */
export function namespaceProcesses(): number[] {
  const own = namespaceOf("self");
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && Number(entry) !== process.pid)
    .filter((pid) => namespaceOf(pid) === own && !isZombie(pid))
    .map(Number)
    .filter((pid) => !isAncestor(pid));
}

// The shell that re-executed this process inside the namespace waits for it.
function isAncestor(pid: number): boolean {
  for (let at = process.ppid; at > 1; ) {
    if (at === pid) return true;
    try {
      const stat = readFileSync(`/proc/${at}/stat`, "utf8");
      at = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      return false;
    }
  }
  return false;
}

// Guards against a hang, never a measure of speed.
const END_LIMIT_MS = 30_000;

/**
 * Ends every other process of the namespace and waits until none is left.
 * Outside a private namespace that would be every process of the machine, so
 * it refuses there.
 */
export async function endNamespaceProcesses(): Promise<void> {
  assertLoopbackOnly();
  const deadline = Date.now() + END_LIMIT_MS;
  for (let left = namespaceProcesses(); left.length > 0; left = namespaceProcesses()) {
    if (Date.now() > deadline) throw new Error(`processes left in the namespace: ${left.join(", ")}`);
    for (const pid of left) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // gone meanwhile
      }
    }
    await new Promise((next) => setTimeout(next, 20));
  }
}
