// Runs last as the body is parsed: starts the bundle once the first frame is
// painted. The document asks for the bundle at once (its preload link); run
// as soon as it arrived, its parse would hold the first frame, and the
// first-screen picture in it, back by some 150 ms.
(function () {
  var bundle = document.querySelector('link[rel="preload"][as="script"]');
  // The development server loads its modules by itself.
  if (!bundle) return;
  requestAnimationFrame(function () {
    // A timer queued from a frame's callback runs after that frame's paint.
    setTimeout(function () {
      var script = document.createElement("script");
      script.type = "module";
      script.crossOrigin = "";
      script.src = bundle.getAttribute("href");
      document.head.appendChild(script);
    });
  });
})();
