import type { MouseEvent } from "react";
import Markdown, { type Components } from "react-markdown";
import { openUrl } from "../platform/opener";

interface MarkdownNode {
  type: string;
  value?: string;
  children?: MarkdownNode[];
}

// Release notes come from the update server: markup in them is shown as the
// text it is, never run or rendered.
function htmlAsText() {
  const walk = (node: MarkdownNode) => {
    if (node.type === "html") node.type = "text";
    node.children?.forEach(walk);
  };
  return walk;
}

// The page's base styles reset headings and lists; notes get their own.
// The web view stays on the app: links open in the desktop's browser.
const components: Components = {
  h1: ({ children }) => <h3 className="mt-3 mb-1.5 text-sm font-semibold first:mt-0">{children}</h3>,
  h2: ({ children }) => <h4 className="mt-3 mb-1.5 text-[13px] font-semibold first:mt-0">{children}</h4>,
  h3: ({ children }) => <h5 className="mt-2.5 mb-1 text-[13px] font-medium first:mt-0">{children}</h5>,
  p: ({ children }) => <p className="my-1.5 first:mt-0 last:mb-0">{children}</p>,
  ul: ({ children }) => <ul className="my-1.5 list-disc pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-1.5 list-decimal pl-5">{children}</ol>,
  code: ({ children }) => <code className="rounded bg-muted px-1 py-px text-xs">{children}</code>,
  pre: ({ children }) => <pre className="my-1.5 overflow-x-auto rounded-md bg-muted p-2 text-xs">{children}</pre>,
  a: ({ href, children }) => (
    <a
      href={href}
      className="text-primary underline underline-offset-2"
      onClick={(event: MouseEvent) => {
        event.preventDefault();
        if (href) openUrl(href).catch((error: unknown) => console.error("Failed to open link:", error));
      }}
    >
      {children}
    </a>
  ),
};

/** Markdown notes; links keep a target only for http, https, irc, ircs, mailto and xmpp. */
export function ReleaseNotes({ notes }: { notes: string }) {
  return (
    <div className="text-[13px] leading-relaxed select-text">
      <Markdown remarkPlugins={[htmlAsText]} components={components}>
        {notes}
      </Markdown>
    </div>
  );
}
