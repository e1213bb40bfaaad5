// The find bar over the terminal: the search add-on finds in the widget's
// whole buffer, scrollback included, and marks every match up to a limit.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { ArrowDownIcon, ArrowUpIcon, CaseSensitiveIcon, RegexIcon, WholeWordIcon, XIcon } from "lucide-react";
import { SearchAddon, type ISearchOptions } from "@xterm/addon-search";
import type { Terminal } from "@xterm/xterm";
import { cn } from "../components/cn";

// Marking more than this many matches costs a decoration each; the count says "1000+".
export const HIGHLIGHT_LIMIT = 1000;

const DECORATIONS = {
  matchBackground: "#3f3f46",
  matchBorder: "#71717a",
  matchOverviewRuler: "#a1a1aa",
  activeMatchBackground: "#a3e635",
  activeMatchBorder: "#d9f99d",
  activeMatchColorOverviewRuler: "#a3e635",
};

export interface FindOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export interface FindResults {
  /** The match selected, from 0; -1 when none is. */
  index: number;
  count: number;
}

/** "3 of 12", "1000+", or "No results" once something is asked for. */
export function resultsLabel(term: string, { index, count }: FindResults): string {
  if (term === "") return "";
  if (count === 0) return "No results";
  const total = count >= HIGHLIGHT_LIMIT ? `${HIGHLIGHT_LIMIT}+` : String(count);
  return index < 0 ? total : `${index + 1} of ${total}`;
}

/** The search add-on in the live widget while `isReady`, and the last results it gave. */
function useSearchAddon(terminalRef: RefObject<Terminal | null>, isReady: boolean) {
  const [addon, setAddon] = useState<SearchAddon | null>(null);
  const [results, setResults] = useState<FindResults>({ index: -1, count: 0 });
  useEffect(() => {
    const widget = terminalRef.current;
    if (!isReady || !widget) return;
    const search = new SearchAddon({ highlightLimit: HIGHLIGHT_LIMIT });
    widget.loadAddon(search);
    const subscription = search.onDidChangeResults(({ resultIndex, resultCount }) =>
      setResults({ index: resultIndex, count: resultCount }),
    );
    setAddon(search);
    return () => {
      subscription.dispose();
      search.dispose();
      setAddon(null);
      setResults({ index: -1, count: 0 });
    };
  }, [terminalRef, isReady]);
  return { addon, results };
}

interface FindBarProps {
  terminal: RefObject<Terminal | null>;
  isReady: boolean;
  open: boolean;
  /** Asked for again while open: the field takes the keyboard back. */
  openings: number;
  onClose: () => void;
}

export function FindBar({ terminal, isReady, open, openings, onClose }: FindBarProps) {
  const { addon, results } = useSearchAddon(terminal, isReady);
  const [term, setTerm] = useState("");
  const [options, setOptions] = useState<FindOptions>({ caseSensitive: false, wholeWord: false, regex: false });
  const field = useRef<HTMLInputElement>(null);

  const searchOptions = (incremental: boolean): ISearchOptions => ({ ...options, incremental, decorations: DECORATIONS });
  const find = (direction: "next" | "previous", incremental = false) => {
    if (!addon) return;
    if (term === "") {
      addon.clearDecorations();
      return;
    }
    try {
      if (direction === "next") addon.findNext(term, searchOptions(incremental));
      else addon.findPrevious(term, searchOptions(incremental));
    } catch {
      // A regular expression still being typed does not parse yet.
      addon.clearDecorations();
    }
  };

  // Each change of the term or an option finds again from where the selection is.
  useEffect(() => {
    if (open) find("next", true);
  }, [term, options, addon, open]);

  useEffect(() => {
    if (!open) return;
    field.current?.focus();
    field.current?.select();
  }, [open, openings]);

  useEffect(() => {
    if (!open) addon?.clearDecorations();
  }, [open, addon]);

  if (!open) return null;

  const close = () => {
    onClose();
    terminal.current?.focus();
  };
  const toggle = (key: keyof FindOptions) => setOptions((current) => ({ ...current, [key]: !current[key] }));
  const label = resultsLabel(term, results);

  return (
    <div
      role="search"
      aria-label="Find in terminal"
      className="absolute top-2 right-4 z-20 flex h-9 items-center gap-0.5 rounded-lg border bg-popover py-1 pr-1 pl-2 text-popover-foreground shadow-lg"
    >
      <input
        ref={field}
        aria-label="Find"
        placeholder="Find"
        value={term}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => setTerm(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            close();
          } else if (event.key === "Enter") {
            event.preventDefault();
            find(event.shiftKey ? "previous" : "next");
          }
        }}
        className="h-7 w-52 min-w-0 rounded-md border border-input bg-transparent px-2 text-[13px] outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 dark:bg-input/30"
      />
      <Toggle label="Match Case" pressed={options.caseSensitive} onPress={() => toggle("caseSensitive")}>
        <CaseSensitiveIcon />
      </Toggle>
      <Toggle label="Match Whole Word" pressed={options.wholeWord} onPress={() => toggle("wholeWord")}>
        <WholeWordIcon />
      </Toggle>
      <Toggle label="Use Regular Expression" pressed={options.regex} onPress={() => toggle("regex")}>
        <RegexIcon />
      </Toggle>
      <span
        role="status"
        data-find-results
        className={cn(
          "w-20 shrink-0 px-1.5 text-center text-xs tabular-nums",
          label === "No results" ? "text-destructive" : "text-muted-foreground",
        )}
      >
        {label}
      </span>
      <BarButton label="Previous Match" disabled={results.count === 0} onPress={() => find("previous")}>
        <ArrowUpIcon />
      </BarButton>
      <BarButton label="Next Match" disabled={results.count === 0} onPress={() => find("next")}>
        <ArrowDownIcon />
      </BarButton>
      <BarButton label="Close" onPress={close}>
        <XIcon />
      </BarButton>
    </div>
  );
}

const BAR_BUTTON =
  "inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground outline-none transition-colors hover:bg-muted hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-40 [&_svg]:size-4";

function BarButton({ label, disabled, onPress, children }: { label: string; disabled?: boolean; onPress: () => void; children: ReactNode }) {
  return (
    <button type="button" aria-label={label} title={label} disabled={disabled} onClick={onPress} className={BAR_BUTTON}>
      {children}
    </button>
  );
}

function Toggle({ label, pressed, onPress, children }: { label: string; pressed: boolean; onPress: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      onClick={onPress}
      className={cn(BAR_BUTTON, pressed && "bg-primary/15 text-primary hover:bg-primary/20 hover:text-primary")}
    >
      {children}
    </button>
  );
}
