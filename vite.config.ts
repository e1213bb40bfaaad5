import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Files the document loads by their plain name, copied verbatim: they run as
// classic scripts before the bundle, so Vite may not bundle them.
const staticFiles = ["theme-init.js", "first-screen.js"];

function copyStaticFiles(): Plugin {
  return {
    name: "kestrum-static-files",
    apply: "build",
    generateBundle() {
      for (const fileName of staticFiles) {
        const source = readFileSync(fileURLToPath(new URL(`./ui/${fileName}`, import.meta.url)));
        this.emitFile({ type: "asset", fileName, source });
      }
    },
  };
}

// The bundle runs as soon as it has loaded, not once the document is parsed: a
// deferred module holds the document's first paint back until it has run, and
// with it the first-screen picture (ui/first-screen.js). main.tsx waits for
// the parse itself.
function asyncEntry(): Plugin {
  const deferred = '<script type="module" crossorigin';
  return {
    name: "kestrum-async-entry",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle }) {
        if (html.split(deferred).length !== 2) throw new Error("index.html must load exactly one entry module");
        const fonts = Object.keys(bundle ?? {}).filter((name) => name.endsWith(".woff2"));
        const preloads = fonts.map((name) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="/${name}">`).join("");
        return html.replace(deferred, preloads + '<script type="module" async crossorigin');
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
  plugins: [react(), tailwindcss(), copyStaticFiles(), wasmAsFile(), asyncEntry()],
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
  },
});
