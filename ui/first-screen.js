// Runs as the body is parsed, before the bundle: draws the first screen as the
// app last drew it (ui/shell/firstScreen.tsx keeps it), so the workspace list
// shows while the code and the store load. The live sidebar removes it.
(function () {
  var kept = null;
  try {
    kept = JSON.parse(window.localStorage.getItem("first-screen"));
  } catch (e) {
    return;
  }
  // The picture is the markup of the bundle that kept it, which another build's may not match.
  var bundle = document.querySelector('link[rel="preload"][as="script"]');
  if (!kept || typeof kept.html !== "string" || !bundle || kept.build !== bundle.getAttribute("href")) return;

  var holder = document.createElement("div");
  holder.innerHTML = kept.html;
  var picture = holder.firstElementChild;
  if (!picture) return;
  document.body.appendChild(picture);
  // Should the live sidebar never come (the code or the store failed to
  // start), the picture must not hide what the page shows instead.
  setTimeout(function () {
    picture.remove();
  }, 5000);
  // Start-up benchmarks read this mark: the picture is the document's first
  // content, so its first contentful paint, timed by the engine, is the
  // list's. A frame callback would run late, behind the bundle's parse.
  new PerformanceObserver(function (list, observer) {
    var paint = list.getEntriesByName("first-contentful-paint")[0];
    if (!paint) return;
    observer.disconnect();
    performance.mark("kestrum:sidebar-painted", { startTime: paint.startTime });
  }).observe({ type: "paint", buffered: true });
})();
