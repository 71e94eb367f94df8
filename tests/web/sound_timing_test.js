// The page's frame heard (platform/browser/sound.js) from what each browser
// says of its output, on a fake AudioContext: node tests/web/sound_timing_test.js
//   - Chromium's getOutputTimestamp, which holds the latencies, is taken;
//   - Firefox's (currentTime and the present, both less outputLatency) says
//     no latency: the latencies are taken instead;
//   - WebKitGTK's timestamp is on another clock than the page's: its latencies;
//   - a context with neither getOutputTimestamp nor the latencies: currentTime;
//   - a step of currentTime the page saw late does not move the clock back.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const source = fs.readFileSync(path.join(__dirname, '../../platform/browser/sound.js'), 'utf8');
const Rate = 44100;

// sound.js on a context without AudioWorklet (its ScriptProcessorNode), one
// block played at context time 0.96 from frame 0; then `steps` ([page time
// s, currentTime]) as the page sees them, each followed by a look at the
// frame heard.
async function heardAfter(engine, steps) {
  const clock = {now: 0};
  const context = {
    sampleRate: Rate, currentTime: 0, destination: {},
    createScriptProcessor() { return {connect() {}}; },
    ...engine,
  };
  if (engine.stamp) context.getOutputTimestamp = () => engine.stamp(context, clock.now);
  const sandbox = {Module: {quoxAudioContext: context}, performance: {now: () => clock.now * 1000}, Promise, Math};
  vm.runInNewContext(source, sandbox);
  const sound = sandbox.Module.quoxSound;
  await sound.open(Rate, 2, (frames) => new Float32Array(frames * 2));
  sandbox.Module.quoxAudio.report(0, 0.96, 4096, false);
  let heard = -1;
  for (const [now, time] of steps) {
    clock.now = now;
    context.currentTime = time;
    heard = sound.heard();
  }
  return heard / Rate;
}

const chromium = {baseLatency: 0.01, outputLatency: 0.03,
                  stamp: (c, now) => ({contextTime: c.currentTime - 0.043, performanceTime: (now - 0.003) * 1000})};
const firefox = {baseLatency: 0, outputLatency: 0.018,
                 stamp: (c, now) => ({contextTime: c.currentTime - 0.018, performanceTime: (now - 0.018) * 1000})};
const webkit = {baseLatency: 0.003, outputLatency: 0,
                stamp: (c, now) => ({contextTime: c.currentTime - 0.003, performanceTime: (now + 6) * 1000})};
const bare = {};

const cases = [
  // what, engine, steps, context time heard at the last
  ['Chromium: its timestamp', chromium, [[10, 1.01]], 1.01 - 0.043 + 0.003],
  ['Firefox: its latencies, not its timestamp', firefox, [[10, 0.99]], 0.99 - 0.018],
  ['WebKitGTK: its latencies, not its timestamp', webkit, [[10, 0.98]], 0.98 - 0.003],
  ['no timestamp, no latencies: currentTime', bare, [[10, 0.975]], 0.975],
  ['a step seen 8 ms late', bare, [[10, 0.96], [10.028, 0.98]], 0.988],
];

(async () => {
  for (const [what, engine, steps, expected] of cases) {
    const heard = await heardAfter(engine, steps);
    // The frame heard is whole, the estimate within a frame of it.
    assert.ok(Math.abs(heard - (expected - 0.96)) <= 1.5 / Rate,
              `${what}: heard ${(heard * 1000).toFixed(3)} ms past the block, not ${((expected - 0.96) * 1000).toFixed(3)}`);
  }
  console.log(`sound timing: ${cases.length} kinds of report read as the output is heard`);
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
