import { createServer, type Server } from "node:http";
import { gunzipSync } from "node:zlib";
import { cleanup, render, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, expect, test, vi } from "vitest";
import { FreshStore } from "../testing/FreshStore";
import { AnalyticsProvider, setAnalyticsEnabled, useAnalytics, useAnalyticsIdentity, type Analytics } from "./analytics";

interface Arrived {
  event: string;
  properties: Record<string, unknown> & { distinct_id: string };
}

// Stands in for the analytics relay: records every event that reaches it.
let server: Server;
let arrived: Arrived[] = [];

// The client chooses per request between gzip, base64 form data and plain JSON.
function decode(body: Buffer): unknown {
  if (body[0] === 0x1f && body[1] === 0x8b) return JSON.parse(gunzipSync(body).toString());
  const text = body.toString();
  if (text.startsWith("data=")) {
    const data = decodeURIComponent(new URLSearchParams(text).get("data") ?? "");
    return JSON.parse(Buffer.from(data, "base64").toString());
  }
  return JSON.parse(text);
}

beforeAll(async () => {
  server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      const url = new URL(request.url ?? "/", "http://127.0.0.1");
      response.setHeader("Access-Control-Allow-Origin", "*");
      response.setHeader("Access-Control-Allow-Headers", "*");
      if (request.method === "POST" && url.pathname.startsWith("/a/") && !url.pathname.startsWith("/a/flags")) {
        const payload = decode(Buffer.concat(chunks));
        const batch = (Array.isArray(payload) ? payload : ((payload as { batch?: unknown[] }).batch ?? [payload])) as Arrived[];
        arrived.push(...batch);
      }
      response.setHeader("Content-Type", "application/json");
      response.end("{}");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

beforeEach(() => {
  arrived = [];
  localStorage.clear();
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no server address");
  vi.stubEnv("KESTRUM_ANALYTICS_KEY", "phc_testkeytestkeytestkeytestkeytestkeytestkey1");
  vi.stubEnv("KESTRUM_ANALYTICS_HOST", `http://127.0.0.1:${address.port}`);
});
afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
});

const named = (event: string) => arrived.filter((e) => e.event === event);

// Starts the interface's analytics as a start of the program does and hands
// out the analytics it ended up with.
function start(children?: React.ReactNode) {
  let client: Analytics | null | undefined;
  function Grab() {
    client = useAnalytics();
    return null;
  }
  render(
    <AnalyticsProvider>
      <Grab />
      {children}
    </AnalyticsProvider>,
  );
  return client!;
}

test("a first start sends events, identified by the installation once the records are open", async () => {
  function Identity() {
    useAnalyticsIdentity();
    return null;
  }
  const client = start(
    <FreshStore>
      <Identity />
    </FreshStore>,
  );
  expect(client).not.toBeNull();
  await waitFor(() => expect(named("$identify")).toHaveLength(1), { timeout: 10_000 });
  const accountId = named("$identify")[0]!.properties.distinct_id;
  expect(accountId).toBe("test-installation");

  client.capture("Select Workspace", { $screen_name: "Workspaces" });
  await waitFor(() => expect(named("Select Workspace")).toHaveLength(1), { timeout: 10_000 });
  expect(named("Select Workspace")[0]!.properties).toMatchObject({
    distinct_id: accountId,
    $screen_name: "Workspaces",
  });
}, 20_000);

test("with the stored choice off nothing is set up; the next start after switching on sends again", async () => {
  setAnalyticsEnabled(start(), false);
  cleanup();

  const off = start();
  expect(off).toBeNull();
  setAnalyticsEnabled(off, true);
  expect(localStorage.getItem("analytics-enabled")).toBe("true");
  cleanup();

  const next = start();
  next.capture("Copy Workspace Path");
  await waitFor(() => expect(named("Copy Workspace Path")).toHaveLength(1), { timeout: 10_000 });
  expect(arrived.map((e) => e.event)).toEqual(["Copy Workspace Path"]);
}, 20_000);

test("switching off stops events and forgets the identity; switching on again sends anonymously", async () => {
  const client = start();
  client.identify("co_zInstallation1");
  client.capture("Add Workspace", { $screen_name: "Workspaces/Add" });
  await waitFor(() => expect(named("Add Workspace")).toHaveLength(1), { timeout: 10_000 });
  expect(named("Add Workspace")[0]!.properties.distinct_id).toBe("co_zInstallation1");

  setAnalyticsEnabled(client, false);
  expect(localStorage.getItem("analytics-enabled")).toBe("false");
  client.capture("Cancel Add Workspace", { $screen_name: "Workspaces/Add" });

  setAnalyticsEnabled(client, true);
  await waitFor(() => expect(named("Enable Analytics")).toHaveLength(1), { timeout: 10_000 });
  expect(named("Enable Analytics")[0]!.properties.distinct_id).not.toBe("co_zInstallation1");
  expect(named("Cancel Add Workspace")).toHaveLength(0);
}, 20_000);

test("a build without a key sets up no client", () => {
  vi.stubEnv("KESTRUM_ANALYTICS_KEY", "");
  expect(start()).toBeNull();
});
