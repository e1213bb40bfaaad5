// The content security policy the host sends with the document (the build
// writes it beside the document; src/tools/embed_assets.cpp compiles it in).
// The page can start programs, so it runs only the app's own code: its own
// files and the inline scripts the build wrote into the document, by hash.
import { createHash } from "node:crypto";

const SCRIPT_ELEMENT = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const SOURCE_ATTRIBUTE = /(?:^|\s)src\s*=/i;

/** The 'sha256-…' sources of the document's inline scripts, in document order. */
export function inlineScriptHashes(html: string): string[] {
  return [...html.matchAll(SCRIPT_ELEMENT)]
    .filter(([, attributes]) => !SOURCE_ATTRIBUTE.test(attributes))
    .map(([, , text]) => {
      // The engine hashes the text as parsed, and parsing makes every line break a line feed.
      const parsed = text.replace(/\r\n?/g, "\n");
      return `'sha256-${createHash("sha256").update(parsed, "utf8").digest("base64")}'`;
    });
}

/**
 * The policy for the document as built. `analyticsHost`, when analytics is
 * configured, is the one place besides the app's own that the page may reach.
 */
export function contentPolicy(html: string, analyticsHost?: string): string {
  const connect = ["'self'", ...(analyticsHost ? [new URL(analyticsHost).origin] : [])];
  return [
    "default-src 'none'",
    // The reader of an earlier version's store (loaded only when one is there)
    // compiles its WebAssembly; nothing compiles JavaScript from text.
    `script-src 'self' ${inlineScriptHashes(html).join(" ")} 'wasm-unsafe-eval'`,
    // The dialogs' scroll lock writes a style element whose text is made at run time.
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    "font-src 'self' data:",
    `connect-src ${connect.join(" ")}`,
    "object-src 'none'",
    "frame-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}
