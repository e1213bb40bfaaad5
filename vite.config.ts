import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  root: "ui",
  publicDir: false,
  plugins: [react(), tailwindcss()],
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
