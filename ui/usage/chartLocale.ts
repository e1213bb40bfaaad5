// uPlot makes a number format in the page's language as it loads. Under the C
// locale WebKit reports the language "C", which Intl refuses, and the chart's
// module would fail to load; the page then reads as American English.
try {
  new Intl.NumberFormat(navigator.language);
} catch {
  Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
}
