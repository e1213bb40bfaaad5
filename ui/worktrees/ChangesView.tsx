import { memo, useEffect, useState } from "react";
import { FileIcon } from "lucide-react";
import { Checkbox } from "../components/checkbox";
import { cn } from "../components/cn";
import { LandingBar, type LandingProps } from "./LandingBar";
import { fileDiff, type ChangedFile, type Worktree, type WorktreeChanges } from "./worktrees";

// More lines than this are not drawn: the diff view stays responsive with any change.
const SHOWN_LINES = 4000;

const STATUS: Record<ChangedFile["status"], { label: string; letter: string; color: string }> = {
  A: { label: "added", letter: "A", color: "text-emerald-600 dark:text-emerald-400" },
  M: { label: "modified", letter: "M", color: "text-amber-600 dark:text-amber-400" },
  D: { label: "deleted", letter: "D", color: "text-red-600 dark:text-red-400" },
  R: { label: "renamed", letter: "R", color: "text-sky-600 dark:text-sky-400" },
  "?": { label: "untracked", letter: "U", color: "text-emerald-600 dark:text-emerald-400" },
};

interface Diff {
  path: string;
  text: string;
  truncated: boolean;
  binary: boolean;
}

/**
 * The worktree's changed files and, for the one picked, its diff against
 * where the worktree started; above them, the steps that land the branch.
 */
export function ChangesView({ worktree, changes, landing }: { worktree: Worktree; changes: WorktreeChanges | null; landing?: LandingProps }) {
  const files = changes?.files ?? [];
  const [chosenPaths, setChosen] = useState<ReadonlySet<string>>(new Set());
  // A file committed or gone is no longer chosen.
  const chosen = files.filter((entry) => chosenPaths.has(entry.path)).map((entry) => entry.path);
  const toggle = (path: string, on: boolean) =>
    setChosen((last) => {
      const next = new Set(last);
      if (on) next.add(path);
      else next.delete(path);
      return next;
    });
  return (
    <div className="flex h-full min-h-0 flex-col">
      {landing && <LandingBar {...landing} chosen={chosen} />}
      <div className="min-h-0 flex-1">
        <ChangedFiles worktree={worktree} changes={changes} chosen={landing ? chosenPaths : null} onChoose={toggle} />
      </div>
    </div>
  );
}

function ChangedFiles({
  worktree,
  changes,
  chosen,
  onChoose,
}: {
  worktree: Worktree;
  changes: WorktreeChanges | null;
  chosen: ReadonlySet<string> | null;
  onChoose: (path: string, on: boolean) => void;
}) {
  const files = changes?.files ?? [];
  const [picked, setPicked] = useState<string | null>(null);
  const [diff, setDiff] = useState<Diff | null>(null);
  const file = files.find((candidate) => candidate.path === picked) ?? files[0];

  // Read again whenever the changes are: the diff follows the agents' work.
  useEffect(() => {
    if (!file) {
      setDiff(null);
      return;
    }
    let shown = true;
    fileDiff(worktree, file).then(
      (answer) => shown && setDiff({ path: file.path, ...answer }),
      (error: unknown) => shown && setDiff({ path: file.path, text: `The diff could not be read: ${String(error)}`, truncated: false, binary: false }),
    );
    return () => {
      shown = false;
    };
  }, [worktree.path, worktree.baseCommit, file?.path, file?.added, file?.removed, file?.status, changes]);

  if (!changes) return <p className="p-6 text-sm text-muted-foreground">Reading the changes…</p>;
  if (files.length === 0) {
    return <p className="p-6 text-sm text-muted-foreground">No changes since the worktree started from {worktree.baseBranch ?? worktree.baseCommit.slice(0, 8)}.</p>;
  }

  return (
    <div className="flex h-full min-h-0">
      <ul aria-label="Changed files" className="w-56 max-w-[40%] shrink-0 overflow-y-auto border-r py-1">
        {files.map((entry) => (
          <FileRow
            key={entry.path}
            {...entry}
            current={entry.path === file?.path}
            onPick={setPicked}
            chosen={chosen ? chosen.has(entry.path) : null}
            onChoose={onChoose}
          />
        ))}
      </ul>
      <div className="min-w-0 flex-1 overflow-auto" aria-label="Diff">
        {diff && diff.path === file?.path ? <DiffText diff={diff} /> : null}
      </div>
    </div>
  );
}

// Each refresh hands over new records; a row whose facts are the same is not drawn again.
const FileRow = memo(function FileRow({
  path,
  from,
  status,
  binary,
  added,
  removed,
  current,
  onPick,
  chosen,
  onChoose,
}: ChangedFile & { current: boolean; onPick: (path: string) => void; chosen: boolean | null; onChoose: (path: string, on: boolean) => void }) {
  const kind = STATUS[status];
  return (
    <li className="flex items-center">
      {chosen !== null && (
        <Checkbox
          aria-label={`Choose ${path} to commit`}
          checked={chosen}
          onCheckedChange={(on) => onChoose(path, on === true)}
          className="ml-3"
        />
      )}
      <button
        type="button"
        aria-current={current || undefined}
        onClick={() => onPick(path)}
        className={cn(
          "flex w-full items-center gap-2 px-3 py-1 text-left text-[13px] outline-none hover:bg-muted focus-visible:bg-muted",
          current && "bg-muted font-medium",
        )}
      >
        <span title={kind.label} className={cn("w-3 shrink-0 font-mono text-xs font-semibold", kind.color)}>
          {kind.letter}
        </span>
        <span className="min-w-0 flex-1 truncate" title={from ? `${from} → ${path}` : path}>
          {path}
        </span>
        <span className="shrink-0 font-mono text-[11px] tabular-nums text-muted-foreground">
          {binary ? "binary" : `+${added} −${removed}`}
        </span>
      </button>
    </li>
  );
});

function lineColor(line: string): string {
  if (line.startsWith("+++") || line.startsWith("---") || line.startsWith("diff ") || line.startsWith("index "))
    return "text-muted-foreground";
  if (line.startsWith("@@")) return "text-sky-700 dark:text-sky-400";
  if (line.startsWith("+")) return "bg-emerald-500/10 text-emerald-800 dark:text-emerald-300";
  if (line.startsWith("-")) return "bg-red-500/10 text-red-800 dark:text-red-300";
  return "";
}

function DiffText({ diff }: { diff: Diff }) {
  if (diff.binary) {
    return (
      <p className="flex items-center gap-2 p-6 text-sm text-muted-foreground">
        <FileIcon className="size-4" />
        {diff.path} is a binary file; its contents are not shown.
      </p>
    );
  }
  const lines = diff.text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  const cut = diff.truncated || lines.length > SHOWN_LINES;
  return (
    <div className="min-w-max">
      {cut && (
        <p role="status" className="sticky top-0 border-b bg-amber-500/10 px-3 py-1.5 text-xs text-amber-800 dark:text-amber-300">
          This diff is too large to show whole; only its beginning is shown.
        </p>
      )}
      <pre className="px-3 py-2 font-mono text-xs leading-5">
        {lines.slice(0, SHOWN_LINES).map((line, index) => (
          <div key={index} className={cn("px-1", lineColor(line))}>
            {line || " "}
          </div>
        ))}
      </pre>
    </div>
  );
}
