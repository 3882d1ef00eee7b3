// The report page's script (index.html): draws the page from the suite's results, the JSON in
// the page's "results" element that tarnwick-host test wrote, then runs the page's controls.
// Every text from the results goes in as text, never as markup.
(function () {
  'use strict';

  var results = JSON.parse(document.getElementById('results').textContent);

  // An element with its attributes and children; a child that is a string becomes a text node.
  function el(tag, attributes, children) {
    var element = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      element.setAttribute(name, attributes[name]);
    });
    (children || []).forEach(function (child) {
      if (child === null || child === undefined) return;
      element.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    });
    return element;
  }

  function duration(seconds) {
    if (!isFinite(seconds) || seconds < 0) seconds = 0;
    if (seconds < 10) return seconds.toFixed(2) + ' s';
    if (seconds < 60) return seconds.toFixed(1) + ' s';
    var whole = Math.round(seconds);
    return Math.floor(whole / 60) + ' min ' + (whole % 60) + ' s';
  }

  function plural(count, one, many) {
    return count + ' ' + (count === 1 ? one : many);
  }

  var counts = results.counts;
  var failed = counts.failures + counts.errors;
  var total = counts.passed + failed + counts.skipped + counts.wrote;

  function header() {
    var title = failed > 0 ? '\u2717 ' + failed + ' failed'
        : counts.wrote > 0 ? '+ ' + counts.wrote + ' wrote goldens, ' + counts.passed + ' passed'
        : '\u2713 all ' + counts.passed + ' passed';
    if (failed === 0 && counts.passed === 0 && counts.wrote === 0) title = 'no cases ran';
    document.title = title + ' \u2014 ' + results.name;
    document.getElementById('suite-name').textContent = results.name;
    document.getElementById('suite-meta').textContent =
        (results.started ? 'started ' + results.started + ' \u00b7 ' : '') +
        plural(total, 'case', 'cases') + ' in ' + duration(results.seconds);

    var totals = document.getElementById('totals');
    function add(count, kind, target, label) {
      totals.appendChild(count > 0
          ? el('a', {class: 'total ' + kind, href: '#' + target}, [label])
          : el('span', {class: 'total none'}, [label]));
    }
    var failedLabel = failed + ' failed';
    if (counts.errors > 0) failedLabel += ' (' + plural(counts.errors, 'error', 'errors') + ')';
    add(failed, 'fail', 'failed', failedLabel);
    add(counts.passed, 'pass', 'passed', counts.passed + ' passed');
    if (counts.wrote > 0) add(counts.wrote, 'wrote', 'wrote', counts.wrote + ' wrote goldens');
    add(counts.skipped, 'skip', 'skipped', counts.skipped + ' skipped');

    var bar = document.getElementById('bar');
    if (total === 0) { bar.remove(); return; }
    [[failed, 'fail'], [counts.passed, 'pass'], [counts.wrote, 'wrote'],
     [counts.skipped, 'skip']].forEach(function (part) {
      if (part[0] === 0) return;
      bar.appendChild(el('span', {class: part[1],
                                  style: 'width:' + (100 * part[0] / total).toFixed(3) + '%'}));
    });
  }

  function missing(path) {
    return el('div', {class: 'missing'}, ['Missing file: ', el('code', {}, [path])]);
  }

  // A picture with its caption, linking to the full-size file.
  function figure(label, file) {
    return el('figure', {}, [
      el('figcaption', {}, [el('span', {}, [label])]),
      file.url === null ? missing(file.path)
          : el('a', {href: file.url}, [el('img', {src: file.url, alt: label})]),
    ]);
  }

  // Pictures side by side, up to three in a row: [label, file] pairs.
  function pictures(list) {
    if (list.length === 0) return null;
    return el('div', {class: 'pictures', style: '--n:' + Math.min(list.length, 3)},
              list.map(function (picture) { return figure(picture[0], picture[1]); }));
  }

  // The expected picture under the actual one; the actual one shows right of the edge.
  var wipes = 0;
  function wipe(check) {
    if (!check.expected || !check.actual) return null;
    if (check.expected.url === null || check.actual.url === null) return null;
    var id = 'wipe-' + (++wipes);
    return el('div', {class: 'wipe-box'}, [
      el('div', {class: 'wipe', id: id, style: '--pos:50%'}, [
        el('img', {src: check.expected.url, alt: 'expected'}),
        el('div', {class: 'over'}, [el('img', {src: check.actual.url, alt: 'actual'})]),
        el('div', {class: 'edge'}),
        el('span', {class: 'tag left'}, ['expected']),
        el('span', {class: 'tag right'}, ['actual']),
      ]),
      el('input', {class: 'wipe-range', type: 'range', min: '0', max: '100', value: '50',
                   'aria-controls': id,
                   'aria-label': 'Wipe: expected left of the edge, actual right of it'}),
    ]);
  }

  // Any other file a check left: shown by its kind, or linked.
  function other(file) {
    var caption = [el('span', {}, [file.label])];
    if (file.url === null) {
      return el('figure', {class: 'other'}, [el('figcaption', {}, caption), missing(file.path)]);
    }
    var link = el('a', {href: file.url}, ['file']);
    if (file.type === 'sound') {
      return el('figure', {class: 'other'}, [
        el('figcaption', {}, caption.concat([link])),
        el('audio', {controls: '', preload: 'metadata', src: file.url}),
      ]);
    }
    if (file.type === 'movie') {
      return el('figure', {class: 'other'}, [
        el('figcaption', {}, caption),
        el('video', {controls: '', preload: 'metadata', src: file.url}),
      ]);
    }
    if (file.type === 'text' && typeof file.text === 'string') {
      return el('figure', {class: 'other'}, [
        el('figcaption', {}, caption.concat([link])),
        el('pre', {}, [file.text]),
      ]);
    }
    return el('p', {class: 'fact'}, [el('a', {href: file.url}, [file.label])]);
  }

  function failedCheck(check) {
    var section = el('section', {class: 'check'}, [
      check.name === '' ? el('h4', {}, [check.kind])
          : el('h4', {}, [el('span', {class: 'kind'}, [check.kind]), check.name]),
    ]);
    function add(child) { if (child) section.appendChild(child); }
    if (check.message !== '') add(el('p', {class: 'message'}, [check.message]));
    if (check.first_difference_seconds !== null) {
      add(el('p', {class: 'fact'}, ['First difference at ',
          el('strong', {}, [check.first_difference_seconds.toFixed(6) + ' s'])]));
    }
    var pass = check.first_divergent_pass;
    if (pass !== null) {
      add(el('p', {class: 'fact'}, ['First divergent pass: ', el('strong', {}, [String(pass)])]));
    }
    // Pictures side by side: the frame check's three, the trace check's two.
    var side = [];
    if (check.expected) side.push(['Expected', check.expected]);
    if (check.actual) side.push(['Actual', check.actual]);
    if (check.diff) side.push(['Difference', check.diff]);
    if (check.frame_before) {
      side.push([pass !== null && pass > 0 ? 'Pass ' + (pass - 1) + ' (before)' : 'The pass before',
                 check.frame_before]);
    }
    if (check.frame_at) {
      side.push([pass !== null ? 'Pass ' + pass + ' (first divergent)' : 'The first divergent pass',
                 check.frame_at]);
    }
    add(pictures(side));
    add(wipe(check));
    if (check.waveform) {
      add(el('div', {class: 'wave'}, [
        figure('Expected and actual sound around the first difference', check.waveform)]));
    }
    var morePictures = [];
    check.more.forEach(function (file) {
      if (file.type === 'picture') morePictures.push([file.label, file]);
      else add(other(file));
    });
    add(pictures(morePictures));
    return section;
  }

  // The output, closed unless the run itself failed (then it is where the reason is).
  function output(result, open) {
    if (result.output === '') return null;
    var lines = result.output.split('\n').length - 1;
    if (result.output[result.output.length - 1] !== '\n') ++lines;
    var attributes = {class: 'output'};
    if (open) attributes.open = '';
    return el('details', attributes, [
      el('summary', {}, ['Output (' + plural(lines, 'line', 'lines') + ')']),
      el('pre', {}, [result.output]),
    ]);
  }

  function failedCase(result) {
    var id = 'case-' + result.number;
    var article = el('article', {class: 'case', id: id, tabindex: '-1', 'data-name': result.name}, [
      el('div', {class: 'case-head'}, [
        el('span', {class: 'badge'}, [result.error ? 'error' : 'failed']),
        el('h3', {}, [el('a', {href: '#' + id}, [result.name])]),
        el('span', {class: 'meta'},
           [duration(result.seconds) + ' \u00b7 ', el('code', {}, [result.file])]),
      ]),
    ]);
    var passed = [];
    result.checks.forEach(function (check) {
      if (check.passed) passed.push(check.title);
      else article.appendChild(failedCheck(check));
    });
    if (passed.length > 0) {
      article.appendChild(el('p', {class: 'also'},
          [el('span', {class: 'ok'}, ['\u2713']), ' Passed: ' + passed.join(', ')]));
    }
    if (result.movie) {
      article.appendChild(el('details', {class: 'movie', open: ''}, [
        el('summary', {}, ['Movie of the run']),
        result.movie.url === null ? missing(result.movie.path)
            : el('video', {controls: '', preload: 'metadata', src: result.movie.url}),
      ]));
    }
    var out = output(result, result.error);
    if (out) article.appendChild(out);
    return article;
  }

  function compactCase(result) {
    var kind = {skipped: 'skip', wrote: 'wrote', passed: 'pass'}[result.status];
    var meta = result.status === 'wrote'
        ? duration(result.seconds) + ' \u00b7 goldens written: ' + result.goldens.join(', ')
        : result.status === 'skipped' ? (result.skip_reason === '' ? 'skipped' : result.skip_reason)
        : duration(result.seconds) + ' \u00b7 ' +
          plural(result.checks.length, 'check', 'checks');
    var item = el('li', {class: kind, id: 'case-' + result.number, 'data-name': result.name}, [
      el('span', {class: 'mark', 'aria-hidden': 'true'},
         [{skip: '\u2013', wrote: '+', pass: '\u2713'}[kind]]),
      el('span', {class: 'name'}, [result.name]),
      el('span', {class: 'meta'}, [meta]),
    ]);
    if (result.movie && result.movie.url !== null) {
      item.appendChild(el('a', {class: 'meta', href: result.movie.url}, ['movie']));
    }
    var out = output(result, false);
    if (out) item.appendChild(out);
    return item;
  }

  // A section of the cases of one status, headed with their count: failed cases in full, the
  // others as a compact list.
  function section(status, id, title) {
    var cases = results.cases.filter(function (result) { return result.status === status; });
    if (cases.length === 0) return null;
    var compact = status !== 'failed';
    var list = cases.map(compact ? compactCase : failedCase);
    return el('section', {id: id, 'aria-labelledby': id + '-title'}, [
      el('h2', {id: id + '-title'}, [title + ' ', el('span', {class: 'n'}, [String(cases.length)])]),
    ].concat(compact ? [el('ul', {class: 'compact'}, list)] : list));
  }

  header();
  var place = document.getElementById('cases');
  [section('failed', 'failed', 'Failed'),
   section('wrote', 'wrote', 'Wrote goldens (nothing compared with them)'),
   section('skipped', 'skipped', 'Skipped'),
   section('passed', 'passed', 'Passed')].forEach(function (part) {
    if (part) place.appendChild(part);
  });
  if (results.cases.length === 0) {
    place.appendChild(el('p', {class: 'empty'}, ['No case was found.']));
  }
})();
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
