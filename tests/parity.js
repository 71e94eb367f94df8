// The native capture against another build's, byte for byte: the browser's
// under node (tests/web/parity_test.js) and Windows's under Wine
// (tests/windows/parity_test.js). From the same inputs, timeline.jsonl,
// samples.bin, console.txt, audio.wav and frames.sha256 (the digest of every
// 70 Hz frame's picture) must be the same bytes: the whole show with the
// default options, and a run with keys (a Sound Blaster chosen at the prompt,
// scenes moved on by ESC). A difference is reported by file, offset and the
// bytes around it. Options the other build refuses must get one line and
// status 2.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const files = ['timeline.jsonl', 'samples.bin', 'console.txt', 'audio.wav', 'frames.sha256'];

const runs = [
  {name: 'the whole show, default options', env: {ULTRASND: '1'}, args: []},
  {name: 'SB Pro at the prompt, scenes moved on by ESC', env: {BLASTER: 'A220 I5 D1 T6'},
   args: ['--keys', '0.4=x,0.6=3,30=esc,45=esc,52=esc,66=esc,80=esc,100=esc,112=esc,120=esc', '--clock', '23:59:58.00']},
];

// Where two files first differ, and how.
function difference(a, b, otherName) {
  const length = Math.min(a.length, b.length);
  let at = 0;
  while (at < length && a[at] === b[at]) ++at;
  if (at === length && a.length === b.length) return null;
  let differing = 0;
  for (let i = 0; i < length; ++i) if (a[i] !== b[i]) ++differing;
  const around = (bytes) => bytes.subarray(Math.max(0, at - 8), at + 8).toString('hex');
  return `sizes ${a.length} / ${b.length}, first difference at byte ${at}, ${differing} bytes differ; ` +
         `native ${around(a)}, ${otherName} ${around(b)}`;
}

// other: {name, command(out, args) -> [program, argv, cwd], refused: [[option...]...]}.
// Returns true when everything held; says each case on stdout.
function compareCaptures(nativeBuild, other) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-parity-'));
  const capture = (which, out, args, environment) => {
    const env = {...process.env};
    delete env.ULTRASND;
    delete env.BLASTER;
    Object.assign(env, environment);
    const [command, argv, cwd] = which === 'native'
        ? [path.join(nativeBuild, 'quox-capture'), ['--out', out], nativeBuild]
        : other.command(out);
    return childProcess.spawnSync(command, [...argv, '--frame-digests', ...args], {cwd, env, encoding: 'utf8'});
  };
  let failed = false;
  try {
    for (const [index, run] of runs.entries()) {
      const outs = {};
      for (const which of ['native', other.name]) {
        outs[which] = path.join(work, `${which}-${index}`);
        const started = Date.now();
        const result = capture(which, outs[which], run.args, run.env);
        const seconds = ((Date.now() - started) / 1000).toFixed(1);
        if (result.status !== 0) {
          failed = true;
          console.log(`FAIL  ${run.name}: the ${which} capture ended with status ${result.status}: ${result.stderr}`);
        } else {
          console.log(`      ${run.name}: the ${which} capture took ${seconds} s`);
        }
      }
      const problems = [];
      for (const file of files) {
        const read = (which) => {
          try {
            return fs.readFileSync(path.join(outs[which], file));
          } catch (error) {
            return Buffer.alloc(0);
          }
        };
        const diff = difference(read('native'), read(other.name), other.name);
        if (diff) problems.push(`${file}: ${diff}`);
      }
      if (problems.length) {
        failed = true;
        console.log(`FAIL  ${run.name}:\n      ${problems.join('\n      ')}`);
      } else {
        console.log(`ok    ${run.name}: ${files.join(', ')} the same bytes`);
      }
    }

    for (const option of other.refused) {
      const result = capture(other.name, path.join(work, 'refused'), option, {ULTRASND: '1'});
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
  } finally {
    // A failed run's captures are kept for a look.
    if (failed) console.log(`the captures are kept in ${work}`);
    else fs.rmSync(work, {recursive: true, force: true});
  }
  return !failed;
}

module.exports = {compareCaptures, difference};
