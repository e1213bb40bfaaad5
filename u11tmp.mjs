import headless from "@xterm/headless";
import u from "@xterm/addon-unicode11";
const t = new headless.Terminal({cols: 40, rows: 5, allowProposedApi: true});
t.loadAddon(new u.Unicode11Addon());
console.log(t.unicode.versions);
const w = (s) => new Promise(r => t.write(s, r));
await w("\u2705|");
console.log("v6 cursor", t.buffer.active.cursorX);
t.unicode.activeVersion = "11";
await w("\r\n\u2705|🚀|⏺|");
console.log("v11 cursor", t.buffer.active.cursorX);
// hostile
const big = "\x1b[999999999b"; await w("A" + big); console.log("rep ok", t.buffer.active.cursorX);
