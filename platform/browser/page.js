// The page around the program (emcc --pre-js): the sound card from the
// address, the show file, the start gesture (a key, a click or a tap), the
// page's own text before it, full screen, the touch controls, the trace.
//   ?card=gus (the default), ?card=sb, ?card=none; ?trace
(function () {
  'use strict';
  // index.html said what this browser lacks.
  if (window.quoxMissing) throw new Error('no ' + window.quoxMissing);
  var params = new URLSearchParams(location.search);
  var message = document.getElementById('message');
  function say(text) { message.textContent = text; }

  // The card goes to the program, which sets the environment the show reads
  // from its table of cards, or ends with the line of an unknown one.
  var card = params.has('card') ? params.get('card') : 'gus';
  if (params.has('card')) Module['arguments'] = [card];

  Module['canvas'] = document.getElementById('canvas');
  // ?trace or ?trace=1 (not ?trace=0, false, no or off).
  Module['quoxTrace'] = params.has('trace') && !/^(0|false|no|off)$/i.test(params.get('trace'));
  Module['print'] = function (text) { console.log(text); };
  Module['printErr'] = function (text) { console.error(text); Module['quoxLastError'] = text; };
  Module['quoxEnded'] = function (status) {
    if (status !== 0 && Module['quoxLastError']) say(Module['quoxLastError']);
  };

  // The program's image and the resource block, which the show finds in its
  // executable QUOX.EXE, as the native program does.
  function fetchBytes(name) {
    return fetch(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    });
  }
  var image = fetchBytes('quox.wasm');
  var block = fetchBytes('quox.res');
  function failed(error) { say('QUOX cannot start: ' + error.message); throw error; }

  Module['instantiateWasm'] = function (imports, receive) {
    image.then(function (bytes) { return WebAssembly.instantiate(bytes, imports); })
         .then(function (result) { receive(result.instance, result.module); }, failed);
    return {};
  };
  Module['preRun'] = [function () {
    addRunDependency('QUOX.EXE');
    Promise.all([image, block]).then(function (parts) {
      var file = new Uint8Array(parts[0].byteLength + parts[1].byteLength);
      file.set(new Uint8Array(parts[0]), 0);
      file.set(new Uint8Array(parts[1]), parts[0].byteLength);
      FS.writeFile('/QUOX.EXE', file);
      removeRunDependency('QUOX.EXE');
    }, failed);
  }];

  // Keys the page gives the show (a model chosen by a tap, ESC from the
  // "next" control), taken by the program as the keyboard's.
  Module['quoxKeys'] = [];
  function sendKey(code) { Module['quoxKeys'].push(code); }

  // Full screen: double-click, double tap, or Alt+Enter (which the show
  // never sees). Where the browser has none (iPhone Safari), nothing happens.
  function toggleFullScreen() {
    var root = document.documentElement;
    try {
      if (document.fullscreenElement || document.webkitFullscreenElement) {
        (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      } else if (root.requestFullscreen) {
        var asked = root.requestFullscreen();
        if (asked && asked.catch) asked.catch(function () {});
      } else if (root.webkitRequestFullscreen) {
        root.webkitRequestFullscreen();
      }
    } catch (e) {
      // refused: the page stays as it is
    }
  }
  window.addEventListener('keydown', function (event) {
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!event.repeat) toggleFullScreen();
    }
  }, true);
  window.addEventListener('dblclick', function (event) {
    event.preventDefault();
    toggleFullScreen();
  });
  function areaChanged() {
    Module['quoxAreaChanged'] = true;
    placeIntro();
  }
  window.addEventListener('resize', areaChanged);
  document.addEventListener('fullscreenchange', areaChanged);
  document.addEventListener('webkitfullscreenchange', areaChanged);

  // The picture's place at 4:3 in the window, in CSS pixels.
  function picturePlace() {
    var width = window.innerWidth, height = window.innerHeight, w, h;
    if (width * 3 >= height * 4) { h = height; w = h * 4 / 3; } else { w = width; h = w * 3 / 4; }
    return {x: (width - w) / 2, y: (height - h) / 2, w: w, h: h, width: width, height: height};
  }

  // The page's text before the start: below the invitation (the text
  // screen's first of 25 rows) to the foot of the window, as large as fits.
  var intro = document.getElementById('intro');
  function placeIntro() {
    if (!intro || intro.style.display === 'none') return;
    // Over the picture, or across the window where the picture is narrow.
    var place = picturePlace(), wide = place.w >= 600;
    intro.style.left = (wide ? place.x : 0) + 'px';
    intro.style.width = (wide ? place.w : place.width) + 'px';
    intro.style.top = Math.ceil(place.y + place.h * 2 / 25) + 'px';
    intro.style.height = Math.floor(place.height - place.y - place.h * 2 / 25) + 'px';
    for (var size = 16; size >= 9; --size) {
      intro.style.fontSize = size + 'px';
      if (intro.scrollHeight <= intro.clientHeight && intro.scrollWidth <= intro.clientWidth) break;
    }
  }
  placeIntro();

  // On a touch screen: after a touch during the show, "next" shows for a
  // few seconds over the black border (over the picture's corner only when
  // there is no border wide enough); a tap on it is ESC.
  var next = document.getElementById('next');
  var models = document.getElementById('models');
  var nextTimer = 0;
  function showNext() {
    next.style.display = 'block';
    var place = picturePlace(), w = next.offsetWidth, h = next.offsetHeight, margin = 8;
    var right = place.width - place.x - place.w, below = place.height - place.y - place.h;
    var x, y;
    if (right >= w + 2 * margin) {
      x = place.x + place.w + (right - w) / 2;
      y = place.height - h - margin;
    } else if (below >= h + 2 * margin) {
      x = place.width - w - margin;
      y = place.y + place.h + (below - h) / 2;
    } else {
      x = place.width - w - margin;
      y = place.height - h - margin;
    }
    next.style.left = Math.round(x) + 'px';
    next.style.top = Math.round(y) + 'px';
    clearTimeout(nextTimer);
    nextTimer = setTimeout(function () { next.style.display = 'none'; }, 4000);
  }
  function pressed(event, code) {
    event.preventDefault();
    event.stopPropagation();
    sendKey(code);
  }
  next.addEventListener('touchend', function (event) {
    pressed(event, 27);
    clearTimeout(nextTimer);
    next.style.display = 'none';
  });
  next.addEventListener('click', function (event) { pressed(event, 27); });
  // The Sound Blaster's models, each a button that types its key; they go
  // when one is chosen, by a tap or at the keyboard.
  function chooseModel(event) {
    var button = event.target.closest('button');
    if (!button) return;
    pressed(event, button.getAttribute('data-key').charCodeAt(0));
    models.style.display = 'none';
  }
  models.addEventListener('touchend', chooseModel);
  models.addEventListener('click', chooseModel);
  window.addEventListener('keydown', function (event) {
    if (event.key >= '1' && event.key <= '4') models.style.display = 'none';
  });

  // The display's frames, from requestAnimationFrame (performance.now()'s
  // clock, ms): the time of the last, the period (the median of the last 15
  // intervals: the display's own refresh) and how long after its time a
  // frame's callbacks run (the median of the last 15). The program draws
  // each refresh in the callbacks of a frame chosen once for it, the first
  // whose callbacks run at or after the refresh is due, so that the browser
  // takes the picture for that frame. The frame is on the screen
  // Compositing after its time, which no browser says: on X without a
  // graphics processor Chromium shows a frame some 3 ms after its time;
  // Firefox shows it a period later, and its sound comes some ms later than
  // outputLatency says: 13 ms puts its picture on its sound.
  var Compositing = /Firefox\//.test(navigator.userAgent) ? 13 : 3;  // ms
  var frames = {time: -1, period: 1000 / 60, late: 0, intervals: [], lates: [], due: -1, at: 0, waiting: null};
  function noted(list, value) {
    list.push(value);
    if (list.length > 15) list.shift();
    var sorted = list.slice().sort(function (a, b) { return a - b; });
    return sorted[sorted.length >> 1];
  }
  function onFrame(time) {
    var interval = time - frames.time;
    if (frames.time >= 0 && interval > 0 && interval < 100) frames.period = noted(frames.intervals, interval);
    frames.late = noted(frames.lates, Math.max(0, performance.now() - time));
    frames.time = time;
    requestAnimationFrame(onFrame);
    var waiting = frames.waiting;
    if (waiting && time >= waiting.at - frames.period / 2) waiting.done(1);
  }
  // Whether frames come (none yet, or a hidden page's have stopped).
  function framesRun() { return frames.time >= 0 && performance.now() - frames.time < 4 * frames.period; }
  // The time of the frame that draws the refresh due at `due`, chosen once.
  function frameFor(due) {
    if (frames.due !== due) {
      var after = Math.ceil((due - frames.late - frames.time) / frames.period);
      frames.due = due;
      frames.at = frames.time + Math.max(1, after) * frames.period;
    }
    return frames.at;
  }
  // Waits for the callbacks of the frame that draws the refresh due at `due`:
  // 1 in them (at once when they have run: in them still, or too late for
  // them), 0 at once without frames, 2 when the frames stop meanwhile.
  // Whether the callbacks of that frame have come (or there are no frames).
  function frameCame(due) { return !framesRun() || frameFor(due) < frames.time + frames.period / 2; }
  Module['quoxFrameCame'] = function (due) { return frameCame(due) ? 1 : 0; };
  Module['quoxFrameFor'] = function (due) {
    if (!framesRun()) return Promise.resolve(0);
    var at = frameFor(due);
    if (frameCame(due)) return Promise.resolve(1);
    return new Promise(function (resolve) {
      var timer = setTimeout(function () { waiting.done(2); }, Math.max(0, at - performance.now()) + 4 * frames.period);
      var waiting = frames.waiting = {at: at, done: function (how) {
        clearTimeout(timer);
        frames.waiting = null;
        resolve(how);
      }};
    });
  };
  // Milliseconds from a refresh due at `due` to the middle of the time its
  // picture is on the screen: from its frame's for a period, or until the
  // next refresh where that is longer (`refresh` ms). Without frames the
  // frame's time is half a period away, as on average.
  Module['quoxPictureShown'] = function (due, refresh) {
    var period = frames.period, toFrame = framesRun() ? frameFor(due) - due : period / 2;
    return Math.max(0, toFrame + Compositing + Math.max(period, refresh) / 2);
  };

  // The start: browsers let a page play sound only after a key, a click or
  // a tap. It starts the program and is not given to the show. The sound
  // plays through one AudioContext made here (platform/browser/sound.js).
  var begin, sounding;
  Module['quoxStarted'] = new Promise(function (resolve) { begin = resolve; });
  Module['quoxSounding'] = new Promise(function (resolve) { sounding = resolve; });
  var touched = false;  // the start, or a touch since, was a tap
  function start(event) {
    if (event.type === 'keydown' && (event.altKey && event.key === 'Enter')) return;
    // A link of the page's text is followed, not a start.
    if (event.target && event.target.closest && event.target.closest('a')) return;
    if (event.type === 'touchend') touched = true;
    event.preventDefault();
    event.stopImmediatePropagation();
    for (var i = 0; i < startEvents.length; ++i) window.removeEventListener(startEvents[i], start, true);
    intro.style.display = 'none';
    if (card === 'sb' && (touched || window.matchMedia('(pointer: coarse)').matches)) models.style.display = 'flex';
    window.addEventListener('touchstart', function (event) {
      if (!next.contains(event.target) && !models.contains(event.target)) showNext();
    }, {passive: true});
    var Context = window.AudioContext || window.webkitAudioContext;
    if (Context) {
      var context;
      try { context = new Context({sampleRate: 44100}); } catch (e) { context = new Context(); }
      context.resume();
      Module['quoxAudioContext'] = context;
      Module['quoxSound'].prepare(context);
    }
    requestAnimationFrame(onFrame);
    begin();
    whenSounding(context, sounding);
  }
  // The show starts once the sound output runs: a browser's output may stand
  // still for a second as it starts (Firefox's before its clock first moves,
  // WebKitGTK's some 0.2 s in), and the music would lose that second. At most
  // 3 s are waited.
  function whenSounding(context, then) {
    var asked = performance.now();
    (function poll() {
      if (!context || context.currentTime >= 0.4 || performance.now() - asked > 3000) then();
      else setTimeout(poll, 20);
    })();
  }
  // iOS lets sound start only in a touchend or a click.
  var startEvents = ['keydown', 'mousedown', 'touchend', 'click'];
  for (var i = 0; i < startEvents.length; ++i) window.addEventListener(startEvents[i], start, true);

  // A double tap: full screen, as a double click. A tap on a control is the control's.
  var lastTap = {time: 0, x: 0, y: 0};
  window.addEventListener('touchend', function (event) {
    var touch = event.changedTouches && event.changedTouches[0];
    if (!touch || next.contains(event.target) || models.contains(event.target)) return;
    var now = Date.now();
    if (now - lastTap.time < 350 && Math.abs(touch.clientX - lastTap.x) < 40 && Math.abs(touch.clientY - lastTap.y) < 40) {
      lastTap.time = 0;
      event.preventDefault();
      toggleFullScreen();
    } else {
      lastTap = {time: now, x: touch.clientX, y: touch.clientY};
    }
  });
})();
