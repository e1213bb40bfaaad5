import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { contentPolicy } from "./ui/contentPolicy.ts";

// The classic scripts the document runs as it is parsed, before the bundle,
// written into it so that none waits on a request of its own.
const INLINE_SCRIPTS = ["theme-init.js", "first-screen.js", "start-bundle.js"];

// The faces the first screen draws with (heading, rows, buttons).
const FIRST_SCREEN_FONTS = ["Geist-SemiBold", "GeistMono-Regular", "GeistMono-Medium"];

function inlineClassicScripts(html: string): string {
  for (const fileName of INLINE_SCRIPTS) {
    const tag = `<script src="/${fileName}"></script>`;
    const source = readFileSync(fileURLToPath(new URL(`./ui/${fileName}`, import.meta.url)), "utf8");
    if (html.split(tag).length !== 2) throw new Error(`index.html must load ${fileName} once`);
    if (source.includes("</script")) throw new Error(`${fileName} cannot be written into a script element`);
    html = html.replace(tag, () => `<script>${source}</script>`);
  }
  return html;
}

// The host serves requests in the order they come: the stylesheet first, then
// the first screen's faces, so that paint draws no fallback to swap later,
// then the bundle, fetched by a preload link and started by
// ui/start-bundle.js after that paint, then the interface's code that the
// bundle imports once it has asked for the records (`later`).
function orderLoads(html: string, assets: string[], later: string[]): string {
  const entries = [...html.matchAll(/<script type="module" crossorigin src="([^"]+)"><\/script>/g)];
  if (entries.length !== 1) throw new Error("index.html must load exactly one entry module");
  const sheets = html.match(/<link rel="stylesheet"[^>]*>/g) ?? [];
  if (sheets.length !== 1) throw new Error("index.html must load exactly one stylesheet");
  const fonts = assets.filter((name) => FIRST_SCREEN_FONTS.some((face) => name.startsWith(`assets/${face}-`)));
  if (fonts.length !== FIRST_SCREEN_FONTS.length) throw new Error(`the first screen's fonts are not all in the build: ${fonts}`);
  const loads = [
    sheets[0],
    ...fonts.map((name) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="/${name}">`),
    `<link rel="preload" as="script" crossorigin href="${entries[0][1]}">`,
    ...later.map((name) => `<link rel="preload" as="script" crossorigin href="/${name}">`),
  ];
  return html.replace(sheets[0], "").replace(entries[0][0], loads.join(""));
}

// The document as its first paint, the first-screen picture (ui/first-screen.js),
// needs it: nothing before that paint waits on the bundle.
function firstPaintDocument(): Plugin {
  return {
    name: "kestrum-first-paint-document",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (html, { bundle = {} }) => {
        const entry = Object.values(bundle).find((output) => output.type === "chunk" && output.isEntry);
        // The interface's code, not the reader of an earlier version's store, which loads only when one is there.
        const later = (entry?.type === "chunk" ? entry.dynamicImports : []).filter((name) => {
          const chunk = bundle[name];
          return chunk?.type === "chunk" && chunk.facadeModuleId?.endsWith("/ui/shell/start.tsx");
        });
        return orderLoads(inlineClassicScripts(html), Object.keys(bundle), later);
      },
    },
  };
}

// Where the build writes the document's policy; the asset embedder takes it from there.
const POLICY_FILE = "content-security-policy.txt";

// The policy the host sends with the document (ui/contentPolicy.ts), from the
// document as written, once every other step has shaped it.
function documentPolicy(): Plugin {
  let analyticsHost: string | undefined;
  return {
    name: "kestrum-document-policy",
    apply: "build",
    configResolved(config) {
      const { KESTRUM_ANALYTICS_KEY: key, KESTRUM_ANALYTICS_HOST: host } = config.env;
      analyticsHost = key && host ? host : undefined;
    },
    generateBundle: {
      order: "post",
      handler(_, bundle) {
        const document = bundle["index.html"];
        if (document?.type !== "asset") throw new Error("the build wrote no index.html");
        const html = typeof document.source === "string" ? document.source : new TextDecoder().decode(document.source);
        this.emitFile({ type: "asset", fileName: POLICY_FILE, source: `${contentPolicy(html, analyticsHost)}\n` });
      },
    },
  };
}

// The store's crypto module inlines its WebAssembly into the bundle as a base64
// data URL, which it fetches to compile. As a file of its own it is fetched
// only when the store opens, and the bundle parses without it.
function wasmAsFile(): Plugin {
  const prefix = "\0wasm-url:";
  return {
    name: "kestrum-wasm-as-file",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer) {
      if (source !== "./public/cojson_core_wasm.wasm.js" || !importer?.endsWith("/cojson-core-wasm/index.js")) return null;
      return prefix + join(dirname(importer), "public/cojson_core_wasm.wasm");
    },
    load(id) {
      if (!id.startsWith(prefix)) return null;
      return `export { default as data } from ${JSON.stringify(`${id.slice(prefix.length)}?url`)};`;
    },
  };
}

export default defineConfig({
  root: "ui",
  publicDir: false,
  plugins: [react(), tailwindcss(), wasmAsFile(), firstPaintDocument(), documentPolicy()],
  envPrefix: "KESTRUM_",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
  },
  server: { port: 1420, strictPort: true },
  test: {
    root: ".",
    include: ["ui/**/*.test.{ts,tsx}"],
    environment: "jsdom",
    // Rendering tests wait on the page's own timers; a loaded two-core machine stretches them.
    testTimeout: 20_000,
  },
});
