// The first screen as the app last drew its workspace list, kept in local
// storage. first-screen.js draws it while the document is parsed, long before
// the code and the store are ready; the live sidebar takes its place as soon
// as it has the list. It holds only what every start shows: nothing selected,
// the panels at their start sizes and the sidebar open.
import { useEffect, useLayoutEffect, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { cn } from "../components/cn";
import { useFirstPaintMark } from "../base/firstPaint";
import { PANEL_SIZES } from "./panelSizes";
import { NoWorkspaces, SidebarFrame, WorkspaceNav } from "./SidebarViews";
import { WorkspaceRow, type WorkspaceFacts } from "./WorkspaceRow";

export const FIRST_SCREEN_KEY = "first-screen";
const PICTURE_ID = "first-screen";

interface Facts {
  macOSForm: boolean;
  workspaces: WorkspaceFacts[];
}

/** An element as [tag, attributes, ...children], or a text; first-screen.js draws it. */
type PictureNode = string | [tag: string, attributes: Record<string, string>, ...children: PictureNode[]];

/** What first-screen.js reads back. */
interface KeptFirstScreen {
  build: string;
  facts: string;
  picture: PictureNode;
}

/**
 * The bundle the document runs, whose markup a picture is: the one its preload
 * link names. None under the development server, which loads its modules itself.
 */
function buildOf(document: Document): string | null {
  return document.querySelector('link[rel="preload"][as="script"]')?.getAttribute("href") ?? null;
}

const noop = () => {};

// The panels as the layout draws them: an outer box sized by its share, an inner one that scrolls.
const panel = (size: number): CSSProperties => ({ display: "flex", flex: `${size} 1 0px`, minWidth: 0, overflow: "visible" });
const panelInside: CSSProperties = { maxHeight: "100%", maxWidth: "100%", flexGrow: 1, overflow: "auto" };

function FirstScreenPicture({ macOSForm, workspaces }: Facts) {
  return (
    // Lies over the page until the live sidebar is drawn; nothing in it answers.
    <div inert aria-hidden className="fixed inset-0 z-50 flex bg-background">
      <div style={panel(PANEL_SIZES.sidebar)}>
        <div style={panelInside}>
          <SidebarFrame collapsed={false} macOSForm={macOSForm} onToggle={noop} onSettings={noop} onUsage={noop} update={null}>
            {workspaces.length === 0 ? (
              <NoWorkspaces collapsed={false} vibrancy={macOSForm} onAdd={noop} />
            ) : (
              <WorkspaceNav collapsed={false} vibrancy={macOSForm} onAdd={noop}>
                {workspaces.map((workspace, index) => (
                  // The live row sits in its menu's trigger, a plain block too.
                  <div key={index}>
                    <WorkspaceRow workspace={workspace} active={false} collapsed={false} vibrancy={macOSForm} onSelect={noop} />
                  </div>
                ))}
              </WorkspaceNav>
            )}
          </SidebarFrame>
        </div>
      </div>
      <div className={cn("w-px shrink-0", macOSForm ? "bg-transparent" : "bg-border")} />
      <div style={panel(PANEL_SIZES.tasks)} />
      <div className="w-px shrink-0 bg-border" />
      <div style={panel(PANEL_SIZES.main)} />
    </div>
  );
}

/** The element as data, which no reader parses as markup. */
function asData(element: Element): PictureNode {
  const attributes: Record<string, string> = {};
  for (const { name, value } of element.attributes) attributes[name] = value;
  const children: PictureNode[] = [];
  for (const child of element.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) children.push(child.textContent ?? "");
    else if (child.nodeType === Node.ELEMENT_NODE) children.push(asData(child as Element));
  }
  return [element.localName, attributes, ...children];
}

function drawPicture(facts: Facts): PictureNode {
  const holder = document.createElement("div");
  const root = createRoot(holder);
  flushSync(() => root.render(<FirstScreenPicture {...facts} />));
  const picture = asData(holder.firstElementChild!);
  root.unmount();
  return picture;
}

function readKept(): Partial<KeptFirstScreen> | null {
  try {
    return JSON.parse(localStorage.getItem(FIRST_SCREEN_KEY) ?? "null") as Partial<KeptFirstScreen> | null;
  } catch {
    return null;
  }
}

/** Keeps the picture of these facts (from `factsOf`), unless the kept one shows them already. */
export function keepFirstScreen(facts: string): void {
  const build = buildOf(document);
  if (build === null) return;
  const kept = readKept();
  if (kept?.build === build && kept.facts === facts && Array.isArray(kept.picture)) return;
  try {
    const picture = drawPicture(JSON.parse(facts) as Facts);
    localStorage.setItem(FIRST_SCREEN_KEY, JSON.stringify({ build, facts, picture } satisfies KeptFirstScreen));
  } catch (error) {
    console.error("Could not keep the first screen:", error);
  }
}

// More rows than the tallest screen shows: the rest would only cost drawing at every start.
export const PICTURE_ROWS = 100;

export function factsOf(workspaces: readonly WorkspaceFacts[], macOSForm: boolean): string {
  const facts: Facts = {
    macOSForm,
    workspaces: workspaces.slice(0, PICTURE_ROWS).map(({ name, path, initials, host }) => ({ name, path, initials, host })),
  };
  return JSON.stringify(facts);
}

function dismissFirstScreen(): void {
  // first-screen.js gives the picture its id.
  document.getElementById(PICTURE_ID)?.remove();
}

/**
 * For the live sidebar: the picture goes as soon as the list has loaded or
 * failed to, and a new picture is kept whenever the list changes.
 * `workspaces` is null until the list has loaded.
 */
export function useLiveSidebar(settled: boolean, workspaces: readonly WorkspaceFacts[] | null, macOSForm: boolean): void {
  // Before the frame that draws the live sidebar, so the two never show together.
  useLayoutEffect(() => {
    if (settled) dismissFirstScreen();
  }, [settled]);

  // Start-up benchmarks read these: the first frame with the list on screen,
  // the picture's or the live one, and the first with the live list.
  useFirstPaintMark("kestrum:sidebar-painted", workspaces !== null);
  useFirstPaintMark("kestrum:sidebar-live", workspaces !== null);

  const facts = workspaces === null ? null : factsOf(workspaces, macOSForm);
  useEffect(() => {
    if (facts === null) return;
    // A root of its own draws the picture, outside this one's commit.
    const timer = setTimeout(() => keepFirstScreen(facts));
    return () => clearTimeout(timer);
  }, [facts]);
}
