// Runs synchronously in the document head, before the first paint, so a
// dark-theme start never flashes light. ThemeProvider takes over from here.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem("app-theme");
  } catch (e) {
    // Storage can be unavailable; fall back to the system appearance.
  }
  if (theme !== "light" && theme !== "dark") {
    theme = window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  }
  document.documentElement.classList.toggle("dark", theme === "dark");
})();
