import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import type { PostHog, Properties } from "posthog-js";
import { useRecordTree } from "../model/queries";
import { afterNextPaint } from "../base/firstPaint";

const STORAGE_KEY = "analytics-enabled";

export function isAnalyticsEnabled(): boolean {
  return localStorage.getItem(STORAGE_KEY) !== "false";
}

type Call = (client: PostHog) => void;

/**
 * This run's analytics. The client's code loads after the first paint so it
 * stays off the start-up path; calls made before then wait for it.
 */
export class Analytics {
  private client: PostHog | null = null;
  private pending: Call[] = [];

  constructor(
    private readonly key: string,
    private readonly host: string,
  ) {}

  capture(event: string, properties?: Properties): void {
    this.call((client) => client.capture(event, properties));
  }

  identify(distinctId: string): void {
    this.call((client) => client.identify(distinctId));
  }

  setCapturing(enabled: boolean): void {
    this.call((client) => {
      if (enabled) {
        client.opt_in_capturing({ captureEventName: false });
        client.capture("Enable Analytics");
      } else {
        // reset() also clears the client's consent, so it has to come first.
        client.reset();
        client.opt_out_capturing();
      }
    });
  }

  async load(): Promise<void> {
    const { createClient } = await import("./posthogClient");
    this.client = createClient(this.key, this.host);
    for (const call of this.pending.splice(0)) call(this.client);
  }

  private call(call: Call): void {
    if (this.client) call(this.client);
    else this.pending.push(call);
  }
}

// Key and hosts are build settings; a build without them reports nothing.
function createAnalytics(): Analytics | null {
  const key = import.meta.env.KESTRUM_ANALYTICS_KEY as string | undefined;
  const host = import.meta.env.KESTRUM_ANALYTICS_HOST as string | undefined;
  if (!isAnalyticsEnabled() || !key || !host) return null;
  return new Analytics(key, host);
}

const AnalyticsContext = createContext<Analytics | null | undefined>(undefined);

export function AnalyticsProvider({ children }: { children: ReactNode }) {
  const [analytics] = useState(createAnalytics);
  useEffect(() => {
    if (!analytics) return;
    return afterNextPaint(() => {
      analytics.load().catch((error: unknown) => console.error("Failed to load analytics:", error));
    });
  }, [analytics]);
  return <AnalyticsContext.Provider value={analytics}>{children}</AnalyticsContext.Provider>;
}

/** This run's analytics, or null when analytics is off; callers guard every call. */
export function useAnalytics(): Analytics | null {
  const analytics = useContext(AnalyticsContext);
  if (analytics === undefined) throw new Error("useAnalytics must be used within an AnalyticsProvider");
  return analytics;
}

/** Identifies the installation by its id in the records once both are there. */
export function useAnalyticsIdentity(): void {
  const analytics = useAnalytics();
  const account = useRecordTree();
  const accountId = account.$isLoaded ? account.installationId : undefined;
  useEffect(() => {
    if (analytics && accountId) analytics.identify(accountId);
  }, [analytics, accountId]);
}

/**
 * Stores the user's choice and applies it to this run's analytics, if any.
 * The stored choice alone decides at the next start whether analytics exists.
 */
export function setAnalyticsEnabled(analytics: Analytics | null, enabled: boolean): void {
  localStorage.setItem(STORAGE_KEY, String(enabled));
  analytics?.setCapturing(enabled);
}
