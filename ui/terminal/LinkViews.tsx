import { ExternalLinkIcon } from "lucide-react";
import { Button } from "../components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../components/dialog";
import type { HoveredLink, LinkQuestion } from "./links";

const NOTE_GAP = 4;

/** Where a hovered link goes, beside it; what a link says is the program's, its target is what opens. */
export function LinkNote({ link, isMacOS }: { link: HoveredLink; isMacOS: boolean }) {
  const below = link.top < link.height / 2;
  return (
    <div
      role="tooltip"
      data-link-note
      className="pointer-events-none absolute z-10 flex max-w-[min(36rem,calc(100%-2rem))] flex-col gap-0.5 rounded-md border bg-popover px-2.5 py-1.5 text-popover-foreground shadow-md"
      style={{
        // The widget's screen sits inside the view's padding of 0.5rem.
        left: `calc(0.5rem + ${Math.max(0, link.left)}px)`,
        ...(below
          ? { top: `calc(0.5rem + ${link.bottom + NOTE_GAP}px)` }
          : { bottom: `calc(100% - 0.5rem - ${link.top - NOTE_GAP}px)` }),
      }}
    >
      <span className="font-mono text-xs break-all">{link.target}</span>
      <span className="text-[11px] text-muted-foreground">{isMacOS ? "⌘+click" : "Ctrl+click"} to open in your browser</span>
    </div>
  );
}

/** A link whose text is not where it goes: the target is shown before anything opens. */
export function LinkQuestionDialog({ question, onAnswer }: { question: LinkQuestion | null; onAnswer: (open: boolean) => void }) {
  return (
    <Dialog open={question !== null} onOpenChange={(open) => !open && onAnswer(false)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Open this link?</DialogTitle>
          <DialogDescription>The link&apos;s text is not the address it opens.</DialogDescription>
        </DialogHeader>
        {question && (
          <dl className="grid gap-3 text-[13px]">
            <div className="grid gap-1">
              <dt className="text-xs text-muted-foreground">Its text</dt>
              <dd className="rounded-md bg-muted px-2.5 py-1.5 break-all">{question.text || "(none)"}</dd>
            </div>
            <div className="grid gap-1">
              <dt className="text-xs text-muted-foreground">It opens</dt>
              <dd data-link-target className="rounded-md bg-muted px-2.5 py-1.5 font-mono text-xs break-all">
                {question.url}
              </dd>
            </div>
          </dl>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={() => onAnswer(false)}>
            Cancel
          </Button>
          <Button onClick={() => onAnswer(true)}>
            <ExternalLinkIcon />
            Open Link
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
