import { useEffect, useId, useState, type ReactNode } from "react";
import {
  CircleCheckIcon,
  CircleDotIcon,
  CircleXIcon,
  ExternalLinkIcon,
  GitCommitHorizontalIcon,
  GitMergeIcon,
  GitPullRequestIcon,
  LoaderCircleIcon,
  RefreshCwIcon,
  UploadIcon,
} from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { Input } from "../components/input";
import { openUrl } from "../platform/opener";
import {
  PULL_REQUEST_REFRESH_MS,
  checkMerge,
  commitChanges,
  comparePage,
  createPullRequest,
  failureText,
  mergeIntoBase,
  pullRequestTool,
  pushBranch,
  readPullRequest,
  updateFromBase,
  type MergeMode,
  type PullRequest,
  type UpdateMode,
} from "./landing";
import type { Worktree } from "./worktrees";

export interface LandingProps {
  worktree: Worktree;
  /** The workspace's own folder, where a merge into the base happens. */
  folder: string;
  taskName: string;
  updateMode: UpdateMode;
  onUpdateMode: (mode: UpdateMode) => void;
  mergeMode: MergeMode;
  onMergeMode: (mode: MergeMode) => void;
  pullRequest: number | undefined;
  onPullRequest: (number: number) => void;
  /** Sends the task's agent the prompt to resolve these files; null once sent, else why not. */
  onAskAgent: (files: string[]) => Promise<string | null>;
  /** After a merge into the base: the task offers to archive itself. */
  onMerged: () => void;
}

/** What the last step said; conflicts come with the files and who may resolve them. */
interface Report {
  tone: "done" | "refused" | "failed";
  text: string;
  conflicts?: string[];
  /** Conflicts left in the worktree, which the agent can resolve. */
  resolvable?: boolean;
}

type Step = "commit" | "update" | "merge" | "push" | "pull-request" | null;

/** Commit, update from base, merge into base, push and the pull request of a worktree task. */
export function LandingBar(props: LandingProps & { chosen: string[] }) {
  const { worktree, folder, taskName, chosen } = props;
  const base = worktree.baseBranch;
  const [message, setMessage] = useState(taskName);
  const [step, setStep] = useState<Step>(null);
  const [report, setReport] = useState<Report | null>(null);
  const messageId = useId();

  useEffect(() => setMessage(taskName), [taskName]);

  const run = async (name: Exclude<Step, null>, work: () => Promise<Report | null>) => {
    if (step) return;
    setStep(name);
    try {
      const next = await work();
      if (next) setReport(next);
    } catch (error) {
      setReport({ tone: "failed", text: failureText(error) });
    } finally {
      setStep(null);
    }
  };

  const commit = () =>
    run("commit", async () => {
      const { commit: made } = await commitChanges(worktree, message, chosen.length > 0 ? chosen : null);
      return { tone: "done", text: `Committed ${chosen.length > 0 ? `${chosen.length} file${chosen.length === 1 ? "" : "s"}` : "all changes"} as ${made.slice(0, 8)}` };
    });

  const update = () =>
    run("update", async () => {
      const outcome = await updateFromBase(worktree, props.updateMode);
      if (outcome.done) return { tone: "done", text: outcome.message };
      return { tone: "refused", text: outcome.message, conflicts: outcome.conflicts, resolvable: true };
    });

  const merge = () =>
    run("merge", async () => {
      const checked = await checkMerge(worktree);
      if (!checked.done) return { tone: "refused", text: checked.message, conflicts: checked.conflicts };
      const subject = props.mergeMode === "squash" ? message : `Merge ${worktree.branch}: ${message}`;
      const outcome = await mergeIntoBase(worktree, folder, props.mergeMode, subject);
      if (!outcome.done) return { tone: "refused", text: outcome.message, conflicts: outcome.conflicts };
      props.onMerged();
      return { tone: "done", text: outcome.message };
    });

  const push = () =>
    run("push", async () => {
      const { remote } = await pushBranch(worktree);
      return { tone: "done", text: `Pushed ${worktree.branch} to ${remote}` };
    });

  const ask = async (files: string[]) => {
    const refused = await props.onAskAgent(files);
    setReport((last) => last && { ...last, text: refused ?? "The agent was asked to resolve the conflicts.", tone: refused ? "refused" : "done" });
  };

  return (
    <div className="shrink-0 border-b bg-muted/20">
      <div className="flex items-center gap-2 px-3 pt-2">
        <label htmlFor={messageId} className="sr-only">
          Commit message
        </label>
        <Input
          id={messageId}
          value={message}
          placeholder="Commit message"
          onChange={(event) => setMessage(event.target.value)}
          className="h-7 flex-1"
        />
        <Button size="sm" variant="outline" disabled={step !== null || message.trim() === ""} onClick={() => void commit()}>
          <Busy when={step === "commit"} icon={<GitCommitHorizontalIcon />} />
          {chosen.length > 0 ? `Commit ${chosen.length} File${chosen.length === 1 ? "" : "s"}` : "Commit All"}
        </Button>
      </div>
      <div className="flex flex-wrap items-center gap-2 px-3 py-2">
        <ModeButton
          label={`Update from ${base ?? "base"}`}
          icon={<Busy when={step === "update"} icon={<RefreshCwIcon />} />}
          disabled={step !== null || !base}
          onClick={() => void update()}
          mode={props.updateMode}
          modes={[
            ["merge", "by merge"],
            ["rebase", "by rebase"],
          ]}
          onMode={(mode) => props.onUpdateMode(mode as UpdateMode)}
          modeLabel="How to update from base"
        />
        <ModeButton
          label={`Merge into ${base ?? "base"}`}
          icon={<Busy when={step === "merge"} icon={<GitMergeIcon />} />}
          disabled={step !== null || !base}
          onClick={() => void merge()}
          mode={props.mergeMode}
          modes={[
            ["merge", "merge commit"],
            ["squash", "squash"],
          ]}
          onMode={(mode) => props.onMergeMode(mode as MergeMode)}
          modeLabel="How to merge into base"
        />
        <Button size="sm" variant="outline" disabled={step !== null} onClick={() => void push()}>
          <Busy when={step === "push"} icon={<UploadIcon />} />
          Push
        </Button>
        <PullRequestControls
          worktree={worktree}
          title={message.trim() || taskName}
          number={props.pullRequest}
          onNumber={props.onPullRequest}
          busy={step !== null}
          onReport={setReport}
          run={(work) => run("pull-request", work)}
          creating={step === "pull-request"}
        />
      </div>
      {report && <ReportLine report={report} onAsk={ask} />}
    </div>
  );
}

function Busy({ when, icon }: { when: boolean; icon: ReactNode }) {
  return when ? <LoaderCircleIcon className="animate-spin" /> : <>{icon}</>;
}

interface ModeButtonProps {
  label: string;
  icon: ReactNode;
  disabled: boolean;
  onClick: () => void;
  mode: string;
  modes: [string, string][];
  onMode: (mode: string) => void;
  modeLabel: string;
}

/** A step's button joined to the choice of how it is done, kept per workspace. */
function ModeButton({ label, icon, disabled, onClick, mode, modes, onMode, modeLabel }: ModeButtonProps) {
  return (
    <div className="flex items-center rounded-md border bg-background shadow-xs dark:border-input dark:bg-input/30">
      <Button size="sm" variant="ghost" className="rounded-r-none" disabled={disabled} onClick={onClick}>
        {icon}
        {label}
      </Button>
      <select
        aria-label={modeLabel}
        value={mode}
        onChange={(event) => onMode(event.target.value)}
        className="h-7 rounded-r-md border-l bg-transparent px-1.5 text-xs text-muted-foreground outline-none hover:bg-muted focus-visible:ring-[3px] focus-visible:ring-ring/50 dark:border-input"
      >
        {modes.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}

const STATE_LOOK: Record<PullRequest["state"], string> = {
  open: "text-emerald-700 dark:text-emerald-400",
  draft: "text-muted-foreground",
  merged: "text-violet-700 dark:text-violet-400",
  closed: "text-red-700 dark:text-red-400",
};

const CHECKS: Record<PullRequest["checks"], { text: string; icon: ReactNode } | null> = {
  passing: { text: "Checks passing", icon: <CircleCheckIcon className="size-3.5 text-emerald-600 dark:text-emerald-400" /> },
  failing: { text: "Checks failing", icon: <CircleXIcon className="size-3.5 text-red-600 dark:text-red-400" /> },
  running: { text: "Checks running", icon: <CircleDotIcon className="size-3.5 text-amber-600 dark:text-amber-400" /> },
  none: null,
};

interface PullRequestControlsProps {
  worktree: Worktree;
  title: string;
  number: number | undefined;
  onNumber: (number: number) => void;
  busy: boolean;
  creating: boolean;
  onReport: (report: Report) => void;
  run: (work: () => Promise<Report | null>) => Promise<void>;
}

/** With gh: create the pull request, then its state, checks and link; without: the forge's compare page. */
function PullRequestControls({ worktree, title, number, onNumber, busy, creating, onReport, run }: PullRequestControlsProps) {
  const [tool, setTool] = useState<{ installed: boolean; signedIn: boolean } | null>(null);
  const [request, setRequest] = useState<PullRequest | null>(null);

  useEffect(() => {
    let shown = true;
    pullRequestTool().then(
      (answer) => shown && setTool(answer),
      () => shown && setTool({ installed: false, signedIn: false }),
    );
    return () => {
      shown = false;
    };
  }, []);

  // Read again at a modest pace, only while this task's changes are on screen.
  useEffect(() => {
    if (number === undefined || !tool?.signedIn) return;
    let shown = true;
    const read = () =>
      readPullRequest(worktree, number).then(
        (answer) => shown && setRequest(answer),
        (error: unknown) => console.warn("[Pull request] Could not be read:", error),
      );
    void read();
    const timer = setInterval(() => void read(), PULL_REQUEST_REFRESH_MS);
    return () => {
      shown = false;
      clearInterval(timer);
    };
  }, [number, tool?.signedIn, worktree.path]);

  if (!tool) return null;
  if (tool.signedIn && number !== undefined) {
    const checks = request ? CHECKS[request.checks] : null;
    return (
      <span data-pull-request={number} className="flex items-center gap-2 text-xs">
        <GitPullRequestIcon className="size-3.5 text-muted-foreground" />
        <button type="button" className="font-medium hover:underline" onClick={() => request && void openUrl(request.url)}>
          #{number}
        </button>
        {request && <span className={cn("capitalize", STATE_LOOK[request.state])}>{request.state}</span>}
        {checks && (
          <span className="flex items-center gap-1 text-muted-foreground">
            {checks.icon}
            {checks.text}
          </span>
        )}
      </span>
    );
  }
  if (tool.signedIn) {
    return (
      <Button
        size="sm"
        variant="outline"
        disabled={busy}
        onClick={() =>
          void run(async () => {
            const made = await createPullRequest(worktree, title);
            onNumber(made.number);
            setRequest(made);
            return { tone: "done", text: `Opened pull request #${made.number}` };
          })
        }
      >
        <Busy when={creating} icon={<GitPullRequestIcon />} />
        Create Pull Request
      </Button>
    );
  }
  const needs = tool.installed ? "Sign in with `gh auth login`" : "Install the GitHub command line (gh) and sign in";
  return (
    <Button
      size="sm"
      variant="outline"
      disabled={busy}
      title={`${needs} to create pull requests and see their state here.`}
      onClick={() =>
        void comparePage(worktree).then(
          (url) => openUrl(url),
          (error: unknown) => onReport({ tone: "refused", text: `${failureText(error)}. ${needs} to create pull requests here.` }),
        )
      }
    >
      <ExternalLinkIcon />
      Open Compare Page
    </Button>
  );
}

function ReportLine({ report, onAsk }: { report: Report; onAsk: (files: string[]) => Promise<void> }) {
  const [asking, setAsking] = useState(false);
  const conflicts = report.conflicts ?? [];
  return (
    <div
      role="status"
      data-landing-report={report.tone}
      className={cn(
        "border-t px-3 py-2 text-xs",
        report.tone === "done" && "text-emerald-800 dark:text-emerald-300",
        report.tone === "refused" && "bg-amber-500/10 text-amber-900 dark:text-amber-200",
        report.tone === "failed" && "bg-destructive/5 text-destructive",
      )}
    >
      <p className="break-words whitespace-pre-wrap">{report.text}</p>
      {conflicts.length > 0 && (
        <div className="mt-1.5 flex items-start gap-3">
          <ul aria-label="Conflicting files" className="min-w-0 flex-1 font-mono">
            {conflicts.map((file) => (
              <li key={file} className="truncate">
                {file}
              </li>
            ))}
          </ul>
          {report.resolvable && (
            <Button
              size="sm"
              variant="outline"
              disabled={asking}
              onClick={() => {
                setAsking(true);
                void onAsk(conflicts).finally(() => setAsking(false));
              }}
            >
              Ask the Agent to Resolve
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
