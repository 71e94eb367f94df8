// The page around the program (emcc --pre-js): the sound card from the
// address, the show file, the start gesture, full screen, the trace.
//   ?card=gus (the default), ?card=sb, ?card=none; ?trace
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var message = document.getElementById('message');
  function say(text) { message.textContent = text; }

  // The card goes to the program, which sets the environment the show reads
  // from its table of cards, or ends with the line of an unknown one.
  if (params.has('card')) Module['arguments'] = [params.get('card')];

  Module['canvas'] = document.getElementById('canvas');
  Module['quoxTrace'] = params.has('trace');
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

  // Full screen: double-click, or Alt+Enter (which the show never sees).
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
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
  function areaChanged() { Module['quoxAreaChanged'] = true; }
  window.addEventListener('resize', areaChanged);
  document.addEventListener('fullscreenchange', areaChanged);

  // The start: browsers let a page play sound only after a key or a click.
  // That key or click starts the program and is not given to the show. The
  // sound plays through one AudioContext made here, which SDL2 uses.
  var begin;
  Module['quoxStarted'] = new Promise(function (resolve) { begin = resolve; });
  function start(event) {
    if (event.type === 'keydown' && (event.altKey && event.key === 'Enter')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    window.removeEventListener('keydown', start, true);
    window.removeEventListener('mousedown', start, true);
    var Context = window.AudioContext || window.webkitAudioContext;
    if (Context) {
      var context;
      try { context = new Context({sampleRate: 44100}); } catch (e) { context = new Context(); }
      // SDL2 closes its context when the sound device closes (at the song
      // switch); this one stays, so that sound may start again without a gesture.
      context.close = function () { return Promise.resolve(); };
      context.resume();
      Module['quoxAudioContext'] = context;
    }
    begin();
  }
  window.addEventListener('keydown', start, true);
  window.addEventListener('mousedown', start, true);
})();
