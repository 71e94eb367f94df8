// The capture of the browser build under node against the native capture:
//   node tests/web/parity_test.js NATIVE_BUILD WEB_BUILD
// From the same inputs, timeline.jsonl, samples.bin, console.txt, audio.wav
// and frames.sha256 (the digest of every 70 Hz frame's picture) must be the
// same bytes: the whole show with the default options,
// and a run with keys (a Sound Blaster chosen at the prompt, scenes moved on
// by ESC). A difference is reported by file, offset and the bytes around it.
// Also: --fps and --video are refused with one line and status 2; an --until
// past the limit and an --out onto a file end as natively, in the same words;
// a capture script without its quox-capture.wasm says so in one line.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const nativeBuild = path.resolve(process.argv[2] || 'build');
const webBuild = path.resolve(process.argv[3] || 'build-web');
const files = ['timeline.jsonl', 'samples.bin', 'console.txt', 'audio.wav', 'frames.sha256'];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-parity-'));

// Runs a capture in its own build folder (where its QUOX.EXE is).
function capture(which, out, args, environment) {
  const env = {...process.env, ...environment};
  delete env.ULTRASND;
  delete env.BLASTER;
  Object.assign(env, environment);
  const [command, argv, cwd] = which === 'native'
      ? [path.join(nativeBuild, 'quox-capture'), [], nativeBuild]
      : [process.execPath, [path.join(webBuild, 'quox-capture.js')], webBuild];
  return childProcess.spawnSync(command, [...argv, '--out', out, '--frame-digests', ...args],
                                {cwd, env, encoding: 'utf8'});
}

// Where two files first differ, and how.
function difference(a, b) {
  const length = Math.min(a.length, b.length);
  let at = 0;
  while (at < length && a[at] === b[at]) ++at;
  if (at === length && a.length === b.length) return null;
  let differing = 0;
  for (let i = 0; i < length; ++i) if (a[i] !== b[i]) ++differing;
  const around = (bytes) => bytes.subarray(Math.max(0, at - 8), at + 8).toString('hex');
  return `sizes ${a.length} / ${b.length}, first difference at byte ${at}, ${differing} bytes differ; ` +
         `native ${around(a)}, browser ${around(b)}`;
}

const runs = [
  {name: 'the whole show, default options', env: {ULTRASND: '1'}, args: []},
  {name: 'SB Pro at the prompt, scenes moved on by ESC', env: {BLASTER: 'A220 I5 D1 T6'},
   args: ['--keys', '0.4=x,0.6=3,30=esc,45=esc,52=esc,66=esc,80=esc,100=esc,112=esc,120=esc', '--clock', '23:59:58.00']},
];

let failed = false;
try {
  for (const run of runs) {
    const outs = {};
    for (const which of ['native', 'browser']) {
      outs[which] = path.join(work, `${which}-${runs.indexOf(run)}`);
      const result = capture(which, outs[which], run.args, run.env);
      if (result.status !== 0) {
        failed = true;
        console.log(`FAIL  ${run.name}: the ${which} capture ended with status ${result.status}: ${result.stderr}`);
      }
    }
    const problems = [];
    for (const file of files) {
      const read = (which) => fs.readFileSync(path.join(outs[which], file));
      const diff = difference(read('native'), read('browser'));
      if (diff) problems.push(`${file}: ${diff}`);
    }
    if (problems.length) {
      failed = true;
      console.log(`FAIL  ${run.name}:\n      ${problems.join('\n      ')}`);
    } else {
      console.log(`ok    ${run.name}: ${files.join(', ')} the same bytes`);
    }
  }

  for (const option of [['--fps', '10'], ['--video', 'show.mp4']]) {
    const result = capture('browser', path.join(work, 'refused'), option, {ULTRASND: '1'});
    try {
      assert.strictEqual(result.status, 2, `status ${result.status}`);
      assert.strictEqual(result.stderr.trim().split('\n').length, 1, `stderr: ${result.stderr}`);
      assert.ok(result.stderr.startsWith('quox-capture: '), `stderr: ${result.stderr}`);
      console.log(`ok    ${option[0]} refused: ${result.stderr.trim()}`);
    } catch (error) {
      failed = true;
      console.log(`FAIL  ${option[0]} is not refused: ${error.message}`);
    }
  }

  // The same status and line from both.
  fs.writeFileSync(path.join(work, 'plain'), 'x');
  for (const args of [['--until', '901'], ['--out', path.join(work, 'plain')]]) {
    const [native, browser] = ['native', 'browser'].map(
        (which) => capture(which, path.join(work, 'refused'), args, {ULTRASND: '1'}));
    const same = native.status === browser.status && native.stderr === browser.stderr &&
                 native.stderr.trim().split('\n').length === 1 && native.status !== 0;
    if (!same) failed = true;
    console.log(`${same ? 'ok  ' : 'FAIL'}  ${args.join(' ')}: native ${native.status} ${native.stderr.trim()}, ` +
                `browser ${browser.status} ${browser.stderr.trim()}`);
  }

  // The script alone, its image missing.
  const lone = path.join(work, 'lone');
  fs.mkdirSync(lone);
  fs.copyFileSync(path.join(webBuild, 'quox-capture.js'), path.join(lone, 'quox-capture.js'));
  const missing = childProcess.spawnSync(process.execPath, [path.join(lone, 'quox-capture.js')],
                                         {cwd: lone, encoding: 'utf8'});
  const wanted = `quox-capture: cannot read '${path.join(lone, 'quox-capture.wasm')}': No such file or directory\n`;
  if (missing.status !== 1 || missing.stderr !== wanted) {
    failed = true;
    console.log(`FAIL  without quox-capture.wasm: status ${missing.status}: ${missing.stderr}`);
  } else {
    console.log(`ok    without quox-capture.wasm: ${missing.stderr.trim()}`);
  }
} finally {
  // A failed run's captures are kept for a look.
  if (failed) console.log(`the captures are kept in ${work}`);
  else fs.rmSync(work, {recursive: true, force: true});
}
if (failed) process.exit(1);
