import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { getVersion } from "./platform/app";
import { invoke } from "./platform/invoke";
import { getOsInfo } from "./platform/os";

// Placeholder page until the application shell mounts here: it shows that
// the host answers.
function Scaffold() {
  const [lines, setLines] = useState<string[]>([]);

  useEffect(() => {
    const show = (line: string) => setLines((previous) => [...previous, line]);
    Promise.all([invoke<string>("greet", { name: "Kestrum" }), getVersion(), getOsInfo()]).then(
      ([greeting, version, os]) => {
        show(greeting);
        show(`Version ${version} on ${os.platform} ${os.version} (${os.arch})`);
      },
      (error: unknown) => show(`The host did not answer: ${String(error)}`),
    );
  }, []);

  return (
    <main
      style={{
        minHeight: "100vh",
        margin: 0,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 12,
        background: "#0a0a0a",
        color: "#fafafa",
        fontFamily: "system-ui, sans-serif",
      }}
    >
      <h1 style={{ margin: 0, fontSize: 32, fontWeight: 600, color: "#a3e635" }}>Kestrum</h1>
      {lines.map((line) => (
        <p key={line} style={{ margin: 0, fontSize: 15, opacity: 0.85 }}>
          {line}
        </p>
      ))}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Scaffold />
  </StrictMode>,
);
