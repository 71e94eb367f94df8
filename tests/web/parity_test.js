// The capture of the browser build under node against the native capture
// (tests/parity.js): the same bytes; --fps and --video are refused. Also: an
// --until past the limit and an --out onto a file end as natively, in the
// same words; a capture script without its quox-capture.wasm says so in one
// line.
//   node tests/web/parity_test.js NATIVE_BUILD WEB_BUILD
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {compareCaptures} = require('../parity.js');

const nativeBuild = path.resolve(process.argv[2] || 'build');
const webBuild = path.resolve(process.argv[3] || 'build-web');

let held = compareCaptures(nativeBuild, {
  name: 'browser',
  command: (out) => [process.execPath, [path.join(webBuild, 'quox-capture.js'), '--out', out], webBuild],
  refused: [['--fps', '10'], ['--video', 'show.mp4']],
});

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-parity-lines-'));
function capture(which, args) {
  const env = {...process.env, ULTRASND: '1'};
  delete env.BLASTER;
  const [command, argv, cwd] = which === 'native'
      ? [path.join(nativeBuild, 'quox-capture'), [], nativeBuild]
      : [process.execPath, [path.join(webBuild, 'quox-capture.js')], webBuild];
  return childProcess.spawnSync(command, [...argv, ...args], {cwd, env, encoding: 'utf8'});
}
try {
  // The same status and line from both.
  fs.writeFileSync(path.join(work, 'plain'), 'x');
  for (const args of [['--out', path.join(work, 'refused'), '--until', '901'], ['--out', path.join(work, 'plain')]]) {
    const [native, browser] = ['native', 'browser'].map((which) => capture(which, args));
    const same = native.status === browser.status && native.stderr === browser.stderr &&
                 native.stderr.trim().split('\n').length === 1 && native.status !== 0;
    if (!same) held = false;
    console.log(`${same ? 'ok  ' : 'FAIL'}  ${args.slice(2).join(' ') || 'onto a file'}: native ${native.status} ` +
                `${native.stderr.trim()}, browser ${browser.status} ${browser.stderr.trim()}`);
  }

  // The script alone, its image missing.
  const lone = path.join(work, 'lone');
  fs.mkdirSync(lone);
  fs.copyFileSync(path.join(webBuild, 'quox-capture.js'), path.join(lone, 'quox-capture.js'));
  const missing = childProcess.spawnSync(process.execPath, [path.join(lone, 'quox-capture.js')],
                                         {cwd: lone, encoding: 'utf8'});
  const wanted = `quox-capture: cannot read '${path.join(lone, 'quox-capture.wasm')}': No such file or directory\n`;
  if (missing.status !== 1 || missing.stderr !== wanted) {
    held = false;
    console.log(`FAIL  without quox-capture.wasm: status ${missing.status}: ${missing.stderr}`);
  } else {
    console.log(`ok    without quox-capture.wasm: ${missing.stderr.trim()}`);
  }
} finally {
  fs.rmSync(work, {recursive: true, force: true});
}
if (!held) process.exit(1);
