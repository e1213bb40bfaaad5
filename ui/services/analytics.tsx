import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { PostHog } from "posthog-js";
// Bundled so uncaught errors are reported without fetching code at run time.
import "posthog-js/dist/exception-autocapture";
import { useAccountRecord } from "../model/queries";

const STORAGE_KEY = "analytics-enabled";

export function isAnalyticsEnabled(): boolean {
  return localStorage.getItem(STORAGE_KEY) !== "false";
}

// Key and hosts are build settings; a build without them reports nothing.
function createClient(): PostHog | null {
  const key = import.meta.env.KESTRUM_ANALYTICS_KEY as string | undefined;
  const host = import.meta.env.KESTRUM_ANALYTICS_HOST as string | undefined;
  if (!isAnalyticsEnabled() || !key || !host) return null;
  const client = new PostHog();
  client.init(key, {
    api_host: `${host}/a`,
    ui_host: (import.meta.env.KESTRUM_ANALYTICS_UI_HOST as string | undefined) || "https://us.posthog.com",
    defaults: "2025-05-24",
    autocapture: false,
    capture_pageview: false,
    capture_exceptions: true,
    debug: false,
  });
  // The client keeps its own consent from an earlier run's switch-off; the
  // stored choice, now on, is what counts.
  if (client.has_opted_out_capturing()) client.opt_in_capturing({ captureEventName: false });
  return client;
}

const AnalyticsContext = createContext<PostHog | null | undefined>(undefined);

export function AnalyticsProvider({ children }: { children: ReactNode }) {
  const [client] = useState(createClient);
  return <AnalyticsContext.Provider value={client}>{children}</AnalyticsContext.Provider>;
}

/** The analytics client, or null when analytics is off; callers guard every call. */
export function useAnalytics(): PostHog | null {
  const client = useContext(AnalyticsContext);
  if (client === undefined) throw new Error("useAnalytics must be used within an AnalyticsProvider");
  return client;
}

/** Identifies the installation by the local account once both are there. */
export function useAnalyticsIdentity(): void {
  const client = useAnalytics();
  const account = useAccountRecord();
  const accountId = account.$isLoaded ? account.$jazz.id : undefined;
  useEffect(() => {
    if (client && accountId) client.identify(accountId);
  }, [client, accountId]);
}

/**
 * Stores the user's choice and applies it to this run's client, if any. The
 * stored choice alone decides at the next start whether a client exists.
 */
export function setAnalyticsEnabled(client: PostHog | null, enabled: boolean): void {
  localStorage.setItem(STORAGE_KEY, String(enabled));
  if (!client) return;
  if (enabled) {
    client.opt_in_capturing({ captureEventName: false });
    client.capture("Enable Analytics");
  } else {
    // reset() also clears the client's consent, so it has to come first.
    client.reset();
    client.opt_out_capturing();
  }
}
