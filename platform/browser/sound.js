// The page's sound (emcc --pre-js), for platform/browser/audio.cpp: the show's
// mixing played through an AudioWorklet on the page's AudioContext. The page
// mixes ahead on its own thread (Lead seconds, topped up whenever the
// worklet reports) and posts the sound to the worklet, which plays it on the
// audio thread: a turn of the page that comes late takes nothing from the
// sound. Without AudioWorklet (an insecure context, an old browser) a
// ScriptProcessorNode of a large buffer plays the same player.
//   Module.quoxSound.prepare(context)   at the start gesture: the node, playing silence
//   Module.quoxSound.open(rate, channels, mix)   mix(frames) gives the next frames, interleaved
//   .close(), .pause(paused), .heard()  the frame being heard, or -1 before the first
(function () {
  'use strict';

  // The sound waiting to be played, from the program's rate to the
  // context's: linear between two frames (the very frames when the rates are
  // the same). `position` is the program's frame at the output's next frame.
  function QuoxPlayer(step, channels) {
    this.step = step;
    this.channels = channels;
    this.chunks = [];
    this.offset = 0;   // frames of chunks[0] taken
    this.taken = 0;    // frames taken from the queue
    this.phase = 1;    // between frame `taken - 2` (a) and `taken - 1` (b); 1 or more: take the next
    this.a = [0, 0];
    this.b = [0, 0];
    this.paused = false;
    this.starved = false;
    this.push = function (samples) { this.chunks.push(samples); };
    this.position = function () { return this.taken - 2 + this.phase; };
    this.next = function () {
      while (this.chunks.length && this.offset * this.channels >= this.chunks[0].length) {
        this.chunks.shift();
        this.offset = 0;
      }
      if (!this.chunks.length) return false;
      var chunk = this.chunks[0], i = this.offset * this.channels;
      this.a[0] = this.b[0];
      this.a[1] = this.b[1];
      this.b[0] = chunk[i];
      this.b[1] = this.channels > 1 ? chunk[i + 1] : chunk[i];
      ++this.offset;
      ++this.taken;
      return true;
    };
    // Fills `left` and `right` (the same array for one channel); silence
    // while paused or when the queue has run dry.
    this.render = function (left, right) {
      this.starved = false;
      for (var k = 0; k < left.length; ++k) {
        if (this.paused) {
          left[k] = right[k] = 0;
          continue;
        }
        while (this.phase >= 1 && this.next()) this.phase -= 1;
        if (this.phase >= 1) {
          this.starved = true;
          left[k] = right[k] = 0;
          continue;
        }
        var t = this.phase;
        left[k] = this.a[0] + (this.b[0] - this.a[0]) * t;
        right[k] = this.a[1] + (this.b[1] - this.a[1]) * t;
        this.phase += this.step;
      }
    };
  }

  // The worklet: the player of the opening device on the audio thread,
  // silence between two; every fourth block it reports the program's frame
  // at the block's start and its context time.
  function processor() {
    registerProcessor('quox-sound', class extends AudioWorkletProcessor {
      constructor() {
        super();
        this.player = null;
        this.id = 0;
        this.blocks = 0;
        var self = this;
        this.port.onmessage = function (event) {
          var m = event.data;
          if (m.open) {
            self.id = m.open;
            self.player = new QuoxPlayer(m.step, m.channels);
          } else if (m.id !== self.id || !self.player) {
            // a closed device's
          } else if (m.samples) {
            self.player.push(m.samples);
          } else if (m.paused !== undefined) {
            self.player.paused = m.paused;
          } else if (m.close) {
            self.player = null;
          }
        };
      }
      process(inputs, outputs) {
        var player = this.player;
        if (!player) return true;
        var out = outputs[0], frame = player.position(), time = currentTime;
        player.render(out[0], out[1] || out[0]);
        if (++this.blocks % 4 === 0)
          this.port.postMessage({id: this.id, frame: frame, time: time, taken: player.taken, starved: player.starved});
        return true;
      }
    });
  }

  var Lead = 0.15;             // seconds of sound mixed ahead
  var FallbackBuffer = 4096;   // the ScriptProcessorNode's frames
  // The node plays from the start gesture on, silence until a device opens:
  // a browser's sound output may stand still for a second as it starts
  // (WebKitGTK's does when the first node connects), which is then over
  // before the music.
  var ready = null, node = null, fallback = null, sound = null, openings = 0;

  function prepare(context) {
    if (ready) return;
    function connect(worklet) {
      if (worklet) {
        node = new AudioWorkletNode(context, 'quox-sound', {numberOfInputs: 0, numberOfOutputs: 1,
                                                           outputChannelCount: [2]});
        node.port.onmessage = function (event) {
          var m = event.data;
          if (sound && m.id === sound.id) sound.report(m.frame, m.time, m.taken, m.starved);
        };
      } else {
        node = context.createScriptProcessor(FallbackBuffer, 0, 2);
        node.onaudioprocess = function (event) {
          var left = event.outputBuffer.getChannelData(0), right = event.outputBuffer.getChannelData(1);
          if (!sound) {
            left.fill(0);
            right.fill(0);
            return;
          }
          sound.topUp();
          fallback.paused = sound.paused;
          var frame = fallback.position();
          fallback.render(left, right);
          sound.report(frame, event.playbackTime, fallback.taken, fallback.starved);
        };
      }
      node.connect(context.destination);
      return worklet;
    }
    if (!context.audioWorklet || typeof AudioWorkletNode === 'undefined') {
      ready = Promise.resolve(connect(false));
      return;
    }
    var source = QuoxPlayer.toString() + '\n(' + processor.toString() + ')();\n';
    var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    ready = context.audioWorklet.addModule(url).then(function () { return connect(true); },
                                                     function () { return connect(false); });
  }

  function open(rate, channels, mix) {
    var context = Module['quoxAudioContext'];
    if (!context) return Promise.resolve(false);
    prepare(context);
    return ready.then(function (worklet) {
      var step = rate / context.sampleRate, lead = Math.ceil(Lead * rate);
      var state = {id: ++openings, context: context, rate: rate, worklet: worklet, posted: 0, taken: 0, frame: -1,
                   time: 0, heard: -1, reported: false, paused: false, resuming: false, clockTime: -1, clockAt: 0,
                   steps: [], offset: 0, opened: openings, frames: 0, starved: 0, bufferLength: 4 * 128};
      state.topUp = function () {
        var need = lead - (state.posted - state.taken);
        if (need <= 0 || sound !== state) return;
        var samples = mix(need);
        state.posted += need;
        if (worklet) node.port.postMessage({id: state.id, samples: samples}, [samples.buffer]);
        else fallback.push(samples);
      };
      state.report = function (frame, time, taken, starved) {
        state.reported = true;
        state.frame = frame;
        state.time = time;
        state.taken = state.frames = taken;
        if (starved) ++state.starved;
        if (!state.paused) state.resuming = false;
        if (worklet) state.topUp();
      };
      sound = state;
      if (worklet) {
        node.port.postMessage({open: state.id, step: step, channels: channels});
      } else {
        fallback = new QuoxPlayer(step, channels);
        lead = Math.max(lead, Math.ceil(2 * FallbackBuffer * step));
        state.bufferLength = FallbackBuffer;
      }
      state.topUp();
      Module['quoxAudio'] = state;
      return true;
    });
  }

  function close() {
    var state = sound;
    sound = null;
    Module['quoxAudio'] = null;
    if (state && state.worklet) node.port.postMessage({id: state.id, close: true});
    fallback = null;
  }

  function pause(paused) {
    var state = sound;
    if (!state || state.paused === paused) return;
    // Until the first report after the pause, the frame heard is the pause's.
    if (!paused) state.resuming = true;
    state.paused = paused;
    if (state.worklet) node.port.postMessage({id: state.id, paused: paused});
  }

  // What is heard at page time `now` (s), in context time. A frame the
  // context plays at currentTime is heard baseLatency + outputLatency later.
  // currentTime moves in steps of the audio thread's buffers, and the page
  // sees a step late by whatever it was doing: of the last second's steps,
  // the one seen soonest (the greatest currentTime − now) puts the context's
  // clock on the page's. getOutputTimestamp, where the browser has it, says
  // when the output played a context time, stamped on the audio thread: it
  // is taken where it agrees with the latencies (Firefox's is currentTime
  // and the present, both less outputLatency: no latency at all; WebKitGTK's
  // performanceTime is on another clock). Past the last step the clock goes on
  // for at most Stall; a step after a longer wait starts the steps afresh
  // (the audio thread stood still).
  var StampAgreement = 0.004, StepWindow = 1, Bucket = 0.1, Stall = 0.05;  // s
  function heardTime(state, now) {
    var context = state.context, time = context.currentTime;
    if (time !== state.clockTime) {
      if (now - state.clockAt > Stall) state.steps = [];
      state.clockTime = time;
      state.clockAt = now;
      var latency = (context.baseLatency || 0) + (context.outputLatency || 0);
      var stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
      var stamped = stamp && stamp.performanceTime > 0 && stamp.contextTime > 0
                        ? stamp.contextTime - stamp.performanceTime / 1000 : -Infinity;
      var steps = state.steps, last = steps[steps.length - 1], at = Math.floor(now / Bucket);
      if (!last || last.at !== at) steps.push(last = {at: at, declared: -Infinity, stamped: -Infinity});
      last.declared = Math.max(last.declared, time - latency - now);
      last.stamped = Math.max(last.stamped, stamped);
      while (steps[0].at <= at - StepWindow / Bucket) steps.shift();
      var declared = -Infinity;
      stamped = -Infinity;
      for (var i = 0; i < steps.length; ++i) {
        declared = Math.max(declared, steps[i].declared);
        stamped = Math.max(stamped, steps[i].stamped);
      }
      state.offset = Math.abs(stamped - declared) <= StampAgreement ? stamped : declared;
    }
    return Math.min(now, state.clockAt + Stall) + state.offset;
  }

  // The frame heard at `atMs` on performance.now's clock (now without it).
  function heard(atMs) {
    var state = sound;
    if (!state || !state.reported) return -1;
    if (state.paused || state.resuming) return state.heard;
    var time = heardTime(state, (atMs === undefined ? performance.now() : atMs) / 1000);
    var frame = Math.floor(state.frame + Math.min(time - state.time, 0.03) * state.rate);
    // The steps and the latencies are estimates: the frame heard never goes back.
    if (frame < state.heard) frame = state.heard;
    state.heard = frame;
    return frame;
  }

  Module['quoxSound'] = {prepare: prepare, open: open, close: close, pause: pause, heard: heard};
})();
