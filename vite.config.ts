import { readFileSync } from "node:fs";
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

export default defineConfig({
  root: "ui",
  publicDir: false,
  plugins: [react(), tailwindcss(), copyStaticFiles()],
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
