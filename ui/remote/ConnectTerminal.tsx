import { useEffect, useRef, useState } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";
import { Button } from "../components/button";
import { invoke } from "../platform/invoke";
import { spawn } from "../platform/pty";
import { sshConnectCommand } from "../platform/sessions";

interface ConnectTerminalProps {
  host: string;
  /** The host answered: its master connection is up for every later call. */
  onConnected: () => void;
  rows?: number;
}

type Phase = { kind: "running" } | { kind: "failed"; exitCode: number } | { kind: "connected" };

/**
 * The user's own ssh in a terminal, so that they answer what the host asks
 * (a password, a passphrase, a new host key) themselves; nothing of it is kept.
 */
export function ConnectTerminal({ host, onConnected, rows = 12 }: ConnectTerminalProps) {
  const container = useRef<HTMLDivElement>(null);
  const [phase, setPhase] = useState<Phase>({ kind: "running" });
  const [attempt, setAttempt] = useState(0);
  const connected = useRef(onConnected);
  connected.current = onConnected;

  useEffect(() => {
    const element = container.current!;
    const widget = new Terminal({ rows, fontSize: 13, fontFamily: "monospace", cursorBlink: true, convertEol: false });
    const fit = new FitAddon();
    widget.loadAddon(fit);
    widget.open(element);
    fit.fit();
    let ended = false;
    let pty: ReturnType<typeof spawn> | null = null;
    void (async () => {
      try {
        const [program, args] = await sshConnectCommand(host);
        const env = await invoke<Record<string, string>>("get_terminal_env", { cwd: "/", additionalEnv: null });
        if (ended) return;
        pty = spawn(program, args, { cols: widget.cols, rows: widget.rows, env });
        pty.onData((chunk) => widget.write(chunk));
        pty.onExit(({ exitCode }) => {
          if (ended) return;
          if (exitCode === 0) {
            setPhase({ kind: "connected" });
            connected.current();
          } else {
            setPhase({ kind: "failed", exitCode });
          }
        });
        widget.onData((text) => void pty?.write(text));
        widget.focus();
      } catch (error) {
        widget.write(`Could not start ssh: ${String((error as { message?: string })?.message ?? error)}\r\n`);
        setPhase({ kind: "failed", exitCode: -1 });
      }
    })();
    return () => {
      ended = true;
      void pty?.kill();
      widget.dispose();
    };
  }, [host, rows, attempt]);

  return (
    <div className="grid gap-2" data-connect-host={host}>
      <div ref={container} data-connect-terminal className="overflow-hidden rounded-md border bg-black p-1" />
      {phase.kind === "failed" && (
        <div className="flex items-center justify-between gap-2 text-sm text-destructive">
          <span role="alert">The connection to {host} failed.</span>
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              setPhase({ kind: "running" });
              setAttempt((count) => count + 1);
            }}
          >
            Try Again
          </Button>
        </div>
      )}
      {phase.kind === "connected" && <p className="text-sm text-muted-foreground">Connected to {host}.</p>}
    </div>
  );
}
