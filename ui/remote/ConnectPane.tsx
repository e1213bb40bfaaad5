import { PlugIcon, XIcon } from "lucide-react";
import { Button } from "../components/button";
import { ConnectTerminal } from "./lazyConnectTerminal";
import { endConnect } from "./connectRequest";

/** The session pane while the user answers what an ssh host asks before it lets the app in. */
export function ConnectPane({ host }: { host: string }) {
  return (
    <div data-connect-pane className="flex h-full flex-col gap-3 p-4">
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-2">
          <PlugIcon className="size-4 text-muted-foreground" />
          <h2 className="text-sm font-medium">Connect to {host}</h2>
        </div>
        <Button variant="ghost" size="icon-sm" aria-label="Close" onClick={endConnect}>
          <XIcon />
        </Button>
      </div>
      <p className="text-xs text-muted-foreground">
        Answer what the host asks here. Once it lets you in, its agents come back on their own.
      </p>
      <ConnectTerminal host={host} rows={16} onConnected={endConnect} />
    </div>
  );
}
