import { PostHog } from "posthog-js";
// Bundled so uncaught errors are reported without fetching code at run time.
import "posthog-js/dist/exception-autocapture";

export function createClient(key: string, host: string): PostHog {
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
