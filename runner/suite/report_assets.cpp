// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/report_assets.h"

namespace runner {

// Holds the look and behaviour of the report page as raw string literals, so quotes and
// backslashes reach the browser as written. Both texts depend on the report's markup, and on each
// other, through class names, ids and custom properties, so a rename has to be made everywhere it
// is used. The script sets --pos on a wipe, and the style reads it to clip the upper picture and
// place the edge. Filtering sets the hidden attribute, which needs the !important rule because
// list items are display: flex. The markup must supply --n, the number of columns in a picture
// grid.
const char kReportStyle[] = R"css(
:root {
  --bg: #f5f6f8; --card: #ffffff; --text: #1b2230; --muted: #5f6877; --line: #dde1e8;
  --fail: #cf2f3d; --fail-bg: #fdecee; --pass: #1c8049; --pass-bg: #e7f5ed;
  --skip: #8a6200; --skip-bg: #fbf3df; --accent: #2a66d9; --code: #f0f2f5;
  color-scheme: light dark;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #121418; --card: #1b1e25; --text: #e3e6eb; --muted: #9aa3b3; --line: #2c313b;
    --fail: #ff6673; --fail-bg: #3a1d22; --pass: #53c48b; --pass-bg: #17301f;
    --skip: #e2b54a; --skip-bg: #33290f; --accent: #75a4ff; --code: #0f1115;
  }
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
body { margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif; }
a { color: var(--accent); }
:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
code, pre, kbd { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 13px; }
kbd { border: 1px solid var(--line); border-bottom-width: 2px; border-radius: 4px;
  padding: 0 5px; background: var(--card); }
.page { max-width: 1320px; margin: 0 auto; padding: 24px 28px 64px; }
.top { display: flex; flex-wrap: wrap; gap: 8px 24px; align-items: flex-end;
  justify-content: space-between; }
h1 { font-size: 22px; margin: 0; }
.meta { color: var(--muted); font-size: 13px; }
.totals { display: flex; flex-wrap: wrap; gap: 8px; margin: 16px 0 10px; }
.total { text-decoration: none; font-weight: 600; border-radius: 999px; padding: 4px 14px;
  border: 1px solid transparent; }
.total.fail { color: var(--fail); background: var(--fail-bg); }
.total.pass { color: var(--pass); background: var(--pass-bg); }
.total.skip, .total.wrote { color: var(--skip); background: var(--skip-bg); }
.total.none { color: var(--muted); background: var(--card); border-color: var(--line); }
.bar { display: flex; height: 6px; border-radius: 3px; overflow: hidden; background: var(--line); }
.bar span { display: block; }
.bar .fail { background: var(--fail); } .bar .pass { background: var(--pass); }
.bar .skip, .bar .wrote { background: var(--skip); }
.tools { display: flex; flex-wrap: wrap; gap: 8px 20px; align-items: center; margin: 14px 0 4px; }
.tools input { font: inherit; padding: 5px 10px; border-radius: 6px; border: 1px solid var(--line);
  background: var(--card); color: var(--text); min-width: 260px; }
h2 { font-size: 17px; margin: 32px 0 8px; display: flex; gap: 8px; align-items: baseline; }
h2 .n { color: var(--muted); font-weight: 400; }
.case { background: var(--card); border: 1px solid var(--line); border-left: 4px solid var(--fail);
  border-radius: 8px; padding: 14px 20px 18px; margin: 14px 0; scroll-margin-top: 12px; }
.case:focus { outline: 2px solid var(--accent); outline-offset: 2px; }
.case-head { display: flex; flex-wrap: wrap; gap: 4px 12px; align-items: baseline; }
.case-head h3 { margin: 0; font-size: 17px; }
.case-head h3 a { color: inherit; text-decoration: none; }
.case-head h3 a:hover { text-decoration: underline; }
.badge { font-size: 12px; font-weight: 700; text-transform: uppercase; letter-spacing: .04em;
  border-radius: 4px; padding: 1px 7px; color: var(--fail); background: var(--fail-bg); }
.check { border-top: 1px solid var(--line); margin-top: 14px; padding-top: 12px; }
.check h4 { margin: 0 0 4px; font-size: 15px; }
.check .kind { color: var(--muted); font-weight: 400; margin-right: 6px; }
.message { margin: 0 0 10px; white-space: pre-wrap; overflow-wrap: anywhere; }
.fact { margin: 0 0 10px; }
.fact strong { font-variant-numeric: tabular-nums; }
.pictures { display: grid; gap: 14px; grid-template-columns: repeat(var(--n), minmax(0, 480px)); }
@media (max-width: 720px) { .pictures { grid-template-columns: minmax(0, 1fr); } }
figure { margin: 0; min-width: 0; }
figcaption { font-size: 13px; color: var(--muted); margin-bottom: 4px; display: flex;
  justify-content: space-between; gap: 8px; }
figure img, figure video { display: block; max-width: 100%; height: auto;
  border: 1px solid var(--line); border-radius: 4px; background: #808080; }
.pictures img { width: 100%; image-rendering: pixelated; }
.wave img { width: auto; max-width: 100%; }
.wave { margin-top: 10px; }
.wipe-box { margin-top: 14px; }
.wipe { position: relative; width: 100%; max-width: 720px; cursor: ew-resize; user-select: none;
  touch-action: none; border: 1px solid var(--line); border-radius: 4px; overflow: hidden; }
.wipe img { display: block; width: 100%; height: auto; image-rendering: pixelated;
  pointer-events: none; }
.wipe .over { position: absolute; inset: 0; clip-path: inset(0 0 0 var(--pos)); }
.wipe .over img { height: 100%; }
.wipe .edge { position: absolute; top: 0; bottom: 0; left: var(--pos); width: 2px;
  margin-left: -1px; background: #fff; box-shadow: 0 0 0 1px rgba(0,0,0,.5); }
.wipe .tag { position: absolute; top: 6px; font-size: 12px; padding: 1px 6px; border-radius: 3px;
  background: rgba(0,0,0,.6); color: #fff; }
.wipe .tag.left { left: 6px; } .wipe .tag.right { right: 6px; }
.wipe-range { display: block; width: 100%; max-width: 720px; margin: 8px 0 0; }
.note { color: var(--skip); font-size: 13px; }
.missing { border: 1px dashed var(--line); border-radius: 4px; padding: 16px; color: var(--muted);
  font-size: 13px; overflow-wrap: anywhere; }
.also { margin: 14px 0 0; color: var(--muted); font-size: 13px; }
.also .ok { color: var(--pass); }
details { margin-top: 14px; }
summary { cursor: pointer; color: var(--muted); font-size: 13px; }
summary:hover { color: var(--text); }
pre { background: var(--code); border: 1px solid var(--line); border-radius: 6px; padding: 10px 12px;
  overflow: auto; max-height: 520px; margin: 6px 0 0; line-height: 1.45; white-space: pre-wrap;
  tab-size: 4;
  overflow-wrap: anywhere; }
video { max-width: min(100%, 960px); }
audio { display: block; margin-top: 4px; }
ul.compact { list-style: none; padding: 0; margin: 0; background: var(--card);
  border: 1px solid var(--line); border-radius: 8px; }
ul.compact li { padding: 6px 14px; border-top: 1px solid var(--line); display: flex; flex-wrap: wrap;
  gap: 2px 12px; align-items: baseline; scroll-margin-top: 12px; }
ul.compact li:first-child { border-top: 0; }
ul.compact .mark { font-weight: 700; width: 1em; }
ul.compact .pass .mark { color: var(--pass); } ul.compact .skip .mark { color: var(--skip); }
ul.compact .wrote .mark { color: var(--skip); }
ul.compact .name { font-weight: 600; }
ul.compact details { margin: 0 0 0 auto; }
ul.compact details[open] { flex-basis: 100%; margin: 0; }
.empty { color: var(--muted); }
)css";

// Needs an element with the id filter: without it the listener call throws and the keys are never
// bound. A drag becomes a clamped percentage: 50 px into a box 200 px wide gives 25, and past the
// right edge 100. Picture sizes are compared after pending loads, as naturalWidth may be 0 before.
// The keys j and k step from the focused case, leaving out filtered ones. With none focused they
// start from the scroll position: if index 3 is the first case with its top below 1 px, j sets at
// to 2 and lands on 3, while k sets it to 3 and lands on 2.
const char kReportScript[] = R"js(
(function () {
  // The wipes: the slider, or a drag over the pictures, moves the edge between them.
  document.querySelectorAll('input.wipe-range').forEach(function (range) {
    var wipe = document.getElementById(range.getAttribute('aria-controls'));
    if (!wipe) return;
    function set(percent) {
      percent = Math.max(0, Math.min(100, percent));
      wipe.style.setProperty('--pos', percent + '%');
      range.value = String(Math.round(percent));
    }
    range.addEventListener('input', function () { set(Number(range.value)); });
    var dragging = false;
    function follow(event) {
      var box = wipe.getBoundingClientRect();
      if (box.width > 0) set((event.clientX - box.left) / box.width * 100);
    }
    wipe.addEventListener('pointerdown', function (event) {
      dragging = true; wipe.setPointerCapture(event.pointerId); follow(event);
    });
    wipe.addEventListener('pointermove', function (event) { if (dragging) follow(event); });
    wipe.addEventListener('pointerup', function () { dragging = false; });
    // Pictures of different sizes are stretched over each other: say so.
    var pictures = wipe.querySelectorAll('img');
    function compareSizes() {
      var a = pictures[0], b = pictures[1];
      if (!a.naturalWidth || !b.naturalWidth) return;
      if (a.naturalWidth === b.naturalWidth && a.naturalHeight === b.naturalHeight) return;
      var note = document.createElement('p');
      note.className = 'note';
      note.textContent = 'The pictures differ in size: expected ' + a.naturalWidth + '\u00d7' +
          a.naturalHeight + ', actual ' + b.naturalWidth + '\u00d7' + b.naturalHeight +
          '; the actual picture is stretched over the expected one.';
      range.after(note);
    }
    var waiting = 0;
    pictures.forEach(function (img) {
      if (!img.complete) { waiting++; img.addEventListener('load', function () {
        if (--waiting === 0) compareSizes(); }); }
    });
    if (waiting === 0) compareSizes();
  });

  // Filtering by name, and j / k through the failed cases.
  var filter = document.getElementById('filter');
  function applyFilter() {
    var words = filter.value.trim().toLowerCase();
    document.querySelectorAll('[data-name]').forEach(function (item) {
      item.hidden = words !== '' && item.getAttribute('data-name').toLowerCase().indexOf(words) < 0;
    });
  }
  filter.addEventListener('input', applyFilter);
  function go(step) {
    var failed = Array.prototype.filter.call(
        document.querySelectorAll('article.case'), function (item) { return !item.hidden; });
    if (failed.length === 0) return;
    var current = document.activeElement && document.activeElement.closest('article.case');
    var at = failed.indexOf(current);
    if (at < 0) {
      // From where the page is scrolled to: the first case below the top, or the last above it.
      at = step > 0 ? -1 : failed.length;
      for (var i = 0; i < failed.length; i++) {
        if (failed[i].getBoundingClientRect().top > 1) { at = step > 0 ? i - 1 : i; break; }
      }
    }
    var next = failed[Math.max(0, Math.min(failed.length - 1, at + step))];
    next.focus({ preventScroll: true });
    next.scrollIntoView({ block: 'start' });
  }
  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target === filter) {
      if (event.key === 'Escape') { filter.value = ''; applyFilter(); filter.blur(); }
      return;
    }
    var target = event.target;
    if (target.closest && target.closest('input, textarea, select, [contenteditable]')) return;
    if (event.key === 'j') { go(1); event.preventDefault(); }
    else if (event.key === 'k') { go(-1); event.preventDefault(); }
    else if (event.key === '/') { filter.focus(); event.preventDefault(); }
  });
})();
)js";

}  // namespace runner
