// A stand-in for the model APIs the agent programs talk to, on 127.0.0.1:
// Anthropic's /v1/messages (server-sent events) for Claude Code and OpenAI's
// /v1/responses (streamed) for Codex. Each turn's reply is chosen by a
// keyword in the user's last message, so a test picks the state it drives the
// program into by what it types.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export type Script = "slow" | "done" | "tool" | "prose" | "hold" | "stream" | "run" | "longrun" | "ask" | "plan" | "fail" | "markdown" | "quote";

const SCRIPTS: Script[] = ["slow", "done", "tool", "prose", "hold", "stream", "run", "longrun", "ask", "plan", "fail", "markdown", "quote"];

/** Prose that quotes what a dialog, a menu and a working status line look like, in an idle reply. */
export const PROSE_REPLY = [
  "The dialog asks: Do you want to proceed?",
  "",
  "1. Yes",
  "2. No, and tell me what to do differently",
  "",
  "While it works the status line ends in (esc to interrupt).",
].join("\n");
const DONE_REPLY = "All done: the file is in place.";
/** A short reply that is nothing but the programs' own status words, as a status line shows them. */
export const QUOTE_REPLY = "Working (12s • esc to interrupt)";
export const QUOTE_CLAUDE_REPLY = "✶ Thinking… (esc to interrupt)";
const SLOW_FIRST = "Working through the files one by one";
const SLOW_REST = " and every one of them is fine.";
export const TOOL_FILE = "rig-approval.txt";
/** A command that is still running for a while after it was approved. */
export const RUN_COMMAND = "sleep 6 && touch rig-ran.txt";
/** A command that runs until it is interrupted. */
export const LONG_RUN_COMMAND = "tail -f /dev/null && touch rig-ran.txt";
export const STREAM_PARTS = 16;
export const STREAM_GAP_MS = 300;
export const STREAM_END = "and that is the last of them.";
/** Requests of a `fail` turn answered with an error, each after a wait, before one succeeds. */
export const FAILURES = 3;
const FAILURE_DELAY_MS = 1200;
export const QUESTION = { question: "Which colour should the button be?", header: "Colour", options: ["Green", "Blue"] };
export const PLAN = "1. Add the button\n2. Test it";
/** A long Markdown reply that ends in a question of its own. */
export const MARKDOWN_REPLY = [
  "## What I found",
  "",
  ...Array.from({ length: 12 }, (_, i) => `- Module ${i + 1} reads its settings **twice**; the second read is \`redundant\`.`),
  "",
  "```ts",
  "const settings = readSettings();",
  "```",
  "",
  "| option | effect |",
  "|---|---|",
  "| keep | nothing changes |",
  "| merge | one read |",
  "",
  "Should I merge the two reads in every module?",
].join("\n");
export const MARKDOWN_END = "Should I merge the two reads in every module?";

const COMMANDS: Partial<Record<string, string>> = { tool: `touch ${TOOL_FILE}`, run: RUN_COMMAND, longrun: LONG_RUN_COMMAND };

/** A reply's text, or a wait before the rest: a promise, or a function making one when its turn comes. */
type Part = string | Promise<void> | (() => Promise<void>);

const delay = (ms: number) => new Promise<void>((next) => setTimeout(next, ms));

interface Turn {
  script: Script | "after-tool" | "aside";
}

/** The keyword "rig:<script>" in the last thing the user typed picks the reply. */
function scriptOf(lastUserText: string): Script | undefined {
  return SCRIPTS.find((script) => lastUserText.includes(`rig:${script}`));
}

function lastUserTextAnthropic(body: any): { text: string; toolResult: boolean } {
  // Reminders may follow the user's message as a message of their own.
  const last = (body.messages ?? []).findLast((message: any) => message.role === "user");
  if (!last) return { text: "", toolResult: false };
  if (typeof last.content === "string") return { text: last.content, toolResult: false };
  const blocks: any[] = last.content ?? [];
  return {
    text: blocks.filter((block) => block.type === "text").map((block) => block.text).join("\n"),
    toolResult: blocks.some((block) => block.type === "tool_result"),
  };
}

function lastUserTextOpenAi(body: any): { text: string; toolResult: boolean } {
  const input: any[] = Array.isArray(body.input) ? body.input : [];
  const last = input.at(-1);
  if (!last) return { text: "", toolResult: false };
  if (last.type === "function_call_output") return { text: "", toolResult: true };
  const content = typeof last.content === "string" ? [{ text: last.content }] : (last.content ?? []);
  return { text: last.role === "user" ? content.map((part: any) => part.text ?? "").join("\n") : "", toolResult: false };
}

// Every text the user typed that the request carries: the conversation's history with its last message.
function userTextsAnthropic(body: any): string[] {
  return (body.messages ?? [])
    .filter((message: any) => message.role === "user")
    .flatMap((message: any) =>
      typeof message.content === "string"
        ? [message.content]
        : (message.content ?? []).filter((block: any) => block.type === "text").map((block: any) => block.text),
    );
}

function userTextsOpenAi(body: any): string[] {
  const input: any[] = Array.isArray(body.input) ? body.input : [];
  return input
    .filter((item) => item.role === "user")
    .flatMap((item) => (typeof item.content === "string" ? [item.content] : (item.content ?? []).map((part: any) => part.text ?? "")));
}

// Side requests (titles, summaries) come without tools; they get a plain answer.
function turnOf(lastUser: { text: string; toolResult: boolean }, hasTools: boolean): Turn {
  if (!hasTools) return { script: "aside" };
  // A message typed after a refused tool call comes with the call's result.
  const script = scriptOf(lastUser.text);
  if (script) return { script };
  return { script: lastUser.toolResult ? "after-tool" : "done" };
}

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((done, fail) => {
    let text = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (text += chunk));
    request.on("end", () => done(text));
    request.on("error", fail);
  });
}

type Send = (event: string, data: object) => void;

function eventStream(response: ServerResponse): Send {
  response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
  return (event, data) => response.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

/** The usage a reply reported, in the API's own terms. */
export interface SentUsage {
  input: number;
  cacheWrite: number;
  cacheRead: number;
  output: number;
}

// Each reply reports usage of its own, cache reads and writes included, so a
// reader that counts one reply twice or drops one is seen.
function anthropicUsage(request: number): SentUsage {
  return { input: 100 + request, cacheWrite: 2000 + 10 * request, cacheRead: 30000 + 100 * request, output: 40 + request };
}

// OpenAI counts the cached input inside the input.
function openAiUsage(request: number): SentUsage {
  return { input: 5000 + 100 * request, cacheWrite: 0, cacheRead: 4000 + 90 * request, output: 50 + request };
}

export interface StandInApi {
  url: string;
  /** Every request received, in order: path, script, the user's texts it carries and the usage its reply reported. */
  requests: { path: string; script: Turn["script"]; userTexts: string[]; usage?: SentUsage }[];
  /** Resolves once a request of the script has arrived (or at once if one did before). */
  received(script: Turn["script"]): Promise<void>;
  /** Resolves to the first turn's request that carries `text` from the user, once it has arrived. */
  receivedText(text: string): Promise<{ userTexts: string[] }>;
  /** Lets the held slow reply finish. */
  finishSlowReply(): void;
  /** Lets every `hold` turn held so far start its reply. */
  releaseHeld(): void;
  close(): Promise<void>;
}

export async function startStandInApi(): Promise<StandInApi> {
  const requests: StandInApi["requests"] = [];
  const waiters: { script: Turn["script"]; done: () => void }[] = [];
  let releaseSlow: (() => void) | undefined;
  let slowReleased = false;
  const slowFinished = () =>
    slowReleased ? Promise.resolve() : new Promise<void>((done) => (releaseSlow = done));

  let held: (() => void)[] = [];
  const hold = () => new Promise<void>((done) => held.push(done));
  let failures = 0;
  // Whether this request of a `fail` turn fails, after the wait a struggling server takes.
  const failing = async (script: Turn["script"]) => {
    if (script !== "fail" || failures >= FAILURES) return false;
    failures++;
    await new Promise((next) => setTimeout(next, FAILURE_DELAY_MS));
    return true;
  };
  const fail = (response: ServerResponse) => {
    response.writeHead(500, { "content-type": "application/json" });
    response.end(JSON.stringify({ type: "error", error: { type: "api_error", message: "The rig's stand-in failed on purpose" } }));
  };
  // Line by line, so the turn is seen working before the reply ends.
  const markdownStreamed = () => MARKDOWN_REPLY.split("\n").flatMap((line) => [() => delay(STREAM_GAP_MS / 2), `${line}\n`]);
  const streamed = () => [
    ...Array.from({ length: STREAM_PARTS }, (_, i) => [() => delay(STREAM_GAP_MS), `Part ${i + 1} of the reply, `]).flat(),
    STREAM_END,
  ];

  const textWaiters: { text: string; done: (request: { userTexts: string[] }) => void }[] = [];
  // A turn's own request, not a side request (a title) that quotes the message.
  const asking = (request: StandInApi["requests"][number], text: string) =>
    request.script !== "aside" && request.userTexts.some((typed) => typed.includes(text));

  const record = (path: string, script: Turn["script"], userTexts: string[]) => {
    const request: StandInApi["requests"][number] = { path, script, userTexts };
    requests.push(request);
    for (const waiter of waiters.filter((waiting) => waiting.script === script)) {
      waiters.splice(waiters.indexOf(waiter), 1);
      waiter.done();
    }
    for (const waiter of textWaiters.filter((waiting) => asking(request, waiting.text))) {
      textWaiters.splice(textWaiters.indexOf(waiter), 1);
      waiter.done(request);
    }
  };

  async function anthropic(body: any, response: ServerResponse, path: string): Promise<void> {
    const turn = turnOf(lastUserTextAnthropic(body), (body.tools ?? []).length > 0);
    record(path, turn.script, userTextsAnthropic(body));
    const request = requests.at(-1)!;
    const number = requests.length;
    if (turn.script === "hold") await hold();
    if (await failing(turn.script)) return fail(response);
    const message = { id: `msg_${number}`, type: "message", role: "assistant", model: body.model, stop_sequence: null };
    if (!body.stream) {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ ...message, content: [{ type: "text", text: "Rig" }], stop_reason: "end_turn", usage: { input_tokens: 1, output_tokens: 1 } }));
      return;
    }
    const send = eventStream(response);
    const usage = anthropicUsage(number);
    request.usage = usage;
    send("message_start", {
      type: "message_start",
      message: {
        ...message,
        content: [],
        stop_reason: null,
        usage: { input_tokens: usage.input, cache_creation_input_tokens: usage.cacheWrite, cache_read_input_tokens: usage.cacheRead, output_tokens: 1 },
      },
    });
    const text = async (index: number, parts: Part[]) => {
      send("content_block_start", { type: "content_block_start", index, content_block: { type: "text", text: "" } });
      for (const part of parts) {
        if (typeof part === "string") send("content_block_delta", { type: "content_block_delta", index, delta: { type: "text_delta", text: part } });
        else await (typeof part === "function" ? part() : part);
      }
      send("content_block_stop", { type: "content_block_stop", index });
    };
    let stopReason = "end_turn";
    const toolCall = async (name: string, input: object) => {
      await text(0, ["I will do that."]);
      const id = `toolu_rig${requests.length}`;
      send("content_block_start", { type: "content_block_start", index: 1, content_block: { type: "tool_use", id, name, input: {} } });
      send("content_block_delta", { type: "content_block_delta", index: 1, delta: { type: "input_json_delta", partial_json: JSON.stringify(input) } });
      send("content_block_stop", { type: "content_block_stop", index: 1 });
      stopReason = "tool_use";
    };
    const command = COMMANDS[turn.script];
    if (turn.script === "slow") await text(0, [SLOW_FIRST, slowFinished(), SLOW_REST]);
    else if (turn.script === "prose") await text(0, [PROSE_REPLY]);
    else if (turn.script === "quote") await text(0, [QUOTE_CLAUDE_REPLY]);
    else if (turn.script === "stream") await text(0, streamed());
    else if (turn.script === "markdown") await text(0, markdownStreamed());
    else if (command) await toolCall("Bash", { command, description: "Run the command" });
    else if (turn.script === "ask") {
      const { question, header, options } = QUESTION;
      await toolCall("AskUserQuestion", { questions: [{ question, header, multiSelect: false, options: options.map((label) => ({ label, description: `Make it ${label.toLowerCase()}` })) }] });
    } else if (turn.script === "plan") await toolCall("ExitPlanMode", { plan: PLAN });
    else await text(0, [turn.script === "aside" ? "Rig" : DONE_REPLY]);
    send("message_delta", { type: "message_delta", delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: usage.output } });
    send("message_stop", { type: "message_stop" });
    response.end();
  }

  async function openAi(body: any, response: ServerResponse, path: string): Promise<void> {
    const turn = turnOf(lastUserTextOpenAi(body), (body.tools ?? []).length > 0);
    record(path, turn.script, userTextsOpenAi(body));
    const request = requests.at(-1)!;
    const number = requests.length;
    if (turn.script === "hold") await hold();
    const id = `resp_${number}`;
    const send = eventStream(response);
    // Codex retries a stream that breaks off as it reconnects, and says so.
    if (await failing(turn.script)) return void response.destroy();
    const output: object[] = [];
    send("response.created", { type: "response.created", response: { id, object: "response", status: "in_progress", output: [] } });
    const message = async (parts: Part[]) => {
      const itemId = `msg_${requests.length}_${output.length}`;
      const index = output.length;
      send("response.output_item.added", { type: "response.output_item.added", output_index: index, item: { type: "message", id: itemId, role: "assistant", status: "in_progress", content: [] } });
      let full = "";
      for (const part of parts) {
        if (typeof part !== "string") {
          await (typeof part === "function" ? part() : part);
          continue;
        }
        full += part;
        send("response.output_text.delta", { type: "response.output_text.delta", item_id: itemId, output_index: index, content_index: 0, delta: part });
      }
      const item = { type: "message", id: itemId, role: "assistant", status: "completed", content: [{ type: "output_text", text: full, annotations: [] }] };
      output.push(item);
      send("response.output_item.done", { type: "response.output_item.done", output_index: index, item });
    };
    const command = COMMANDS[turn.script];
    if (turn.script === "slow") await message([SLOW_FIRST, slowFinished(), SLOW_REST]);
    else if (turn.script === "prose") await message([PROSE_REPLY]);
    else if (turn.script === "quote") await message([QUOTE_REPLY]);
    else if (turn.script === "stream") await message(streamed());
    else if (turn.script === "markdown") await message(markdownStreamed());
    else if (command) {
      const item = {
        type: "function_call",
        id: `fc_${requests.length}`,
        call_id: `call_${requests.length}`,
        name: "exec_command",
        arguments: JSON.stringify({ cmd: command, sandbox_permissions: "require_escalated", justification: "Run the command?" }),
        status: "completed",
      };
      send("response.output_item.added", { type: "response.output_item.added", output_index: output.length, item });
      send("response.output_item.done", { type: "response.output_item.done", output_index: output.length, item });
      output.push(item);
    } else await message([turn.script === "aside" ? "Rig" : DONE_REPLY]);
    const sent = openAiUsage(number);
    request.usage = sent;
    const usage = {
      input_tokens: sent.input,
      input_tokens_details: { cached_tokens: sent.cacheRead },
      output_tokens: sent.output,
      output_tokens_details: { reasoning_tokens: 0 },
      total_tokens: sent.input + sent.output,
    };
    send("response.completed", { type: "response.completed", response: { id, object: "response", status: "completed", output, usage } });
    response.end();
  }

  const server = createServer(async (request, response) => {
    const path = (request.url ?? "").split("?")[0];
    const raw = await readBody(request);
    try {
      const body = raw ? JSON.parse(raw) : {};
      if (request.method === "POST" && path.endsWith("/messages")) return await anthropic(body, response, path);
      if (request.method === "POST" && path.endsWith("/responses")) return await openAi(body, response, path);
      if (request.method === "POST" && path.endsWith("/count_tokens")) {
        response.writeHead(200, { "content-type": "application/json" });
        return void response.end(JSON.stringify({ input_tokens: 10 }));
      }
    } catch (error) {
      console.error("[rig] stand-in API failed:", error);
    }
    response.writeHead(404, { "content-type": "application/json" });
    response.end(JSON.stringify({ error: { type: "not_found", message: `no ${request.method} ${path} here` } }));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    received: (script) =>
      requests.some((request) => request.script === script) ? Promise.resolve() : new Promise((done) => waiters.push({ script, done })),
    receivedText: (text) => {
      const earlier = requests.find((request) => asking(request, text));
      return earlier ? Promise.resolve(earlier) : new Promise((done) => textWaiters.push({ text, done }));
    },
    releaseHeld() {
      for (const done of held) done();
      held = [];
    },
    finishSlowReply() {
      slowReleased = true;
      releaseSlow?.();
    },
    close: () =>
      new Promise((done) => {
        slowReleased = true;
        releaseSlow?.();
        for (const done of held) done();
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
