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
  if (!kept || !Array.isArray(kept.picture) || !bundle || kept.build !== bundle.getAttribute("href")) return;

  // The picture is kept as data, [tag, attributes, ...children] or text, and
  // drawn as plain elements and text: whoever wrote the storage, nothing in it
  // becomes markup, a script, a handler or a link.
  var SVG = "http://www.w3.org/2000/svg";
  var ELEMENTS = /^(div|aside|header|footer|nav|h2|p|span|button)$/;
  var SVG_ELEMENTS = /^(svg|g|path|circle|rect|line|polyline|polygon|ellipse)$/;
  var ATTRIBUTES =
    /^(class|style|title|type|inert|aria-[a-z]+|data-[a-z-]+|xmlns|viewBox|width|height|fill|stroke|stroke-[a-z]+|d|x|y|rx|ry|cx|cy|r|x1|y1|x2|y2|points)$/;

  function draw(node, inSvg) {
    if (typeof node === "string") return document.createTextNode(node);
    if (!Array.isArray(node) || typeof node[0] !== "string") return null;
    var tag = node[0];
    var svg = inSvg || tag === "svg";
    if (!(svg ? SVG_ELEMENTS : ELEMENTS).test(tag)) return null;
    var element = svg ? document.createElementNS(SVG, tag) : document.createElement(tag);
    var attributes = node[1] && typeof node[1] === "object" ? node[1] : {};
    for (var name in attributes) {
      var value = attributes[name];
      if (typeof value === "string" && ATTRIBUTES.test(name)) element.setAttribute(name, value);
    }
    for (var i = 2; i < node.length; i++) {
      var child = draw(node[i], svg);
      if (child) element.appendChild(child);
    }
    return element;
  }

  var picture = draw(kept.picture, false);
  if (!picture) return;
  picture.id = "first-screen";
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
