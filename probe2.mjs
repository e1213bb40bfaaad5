import headless from "@xterm/headless";
const t = new headless.Terminal({cols: 80, rows: 24, allowProposedApi: true, scrollback: 10000});
const cases = {
  sl: "\x1b[2147483647 @", sr: "\x1b[2147483647 A", ic: "\x1b[2147483647'}", dc: "\x1b[2147483647'~",
  sgrmany: "\x1b[" + "1;".repeat(100000) + "m",
  osc: "\x1b]0;" + "x".repeat(20_000_000) + "\x07",
  dcs: "\x1bP" + "x".repeat(20_000_000) + "\x1b\\",
  link: "\x1b]8;;http://a\x1b\\".repeat(200000),
  nest: "\x1b[".repeat(1_000_000),
  alt: "\x1b[?1049h\x1b[?1049l".repeat(100000),
  tabs: "\x1b[2147483647g\x1bH".repeat(100000),
  decaln: "\x1b#8".repeat(100000),
  bad: Buffer.from(Array.from({length: 5_000_000}, (_, i) => 0x80 + (i * 7919) % 128)).toString("latin1"),
};
for (const [name, data] of Object.entries(cases)) {
  const start = Date.now();
  await new Promise((r) => t.write(data, r));
  console.log(name, Date.now() - start, "ms");
}
