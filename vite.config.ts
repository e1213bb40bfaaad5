import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Files the document loads by their plain name, copied verbatim: theme-init.js
// must run as a classic script before the bundle, so Vite may not bundle it.
const staticFiles = ["theme-init.js"];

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
  plugins: [react(), tailwindcss(), copyStaticFiles(), wasmAsFile()],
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
