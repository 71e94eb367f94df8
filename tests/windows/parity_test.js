// The Windows capture under Wine against the native capture (tests/parity.js):
// the same bytes, and the same PNG frames; --lossless is refused, and --video
// says where ffmpeg.exe is to be had when there is none.
//   node tests/windows/parity_test.js NATIVE_BUILD WINDOWS_BUILD
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {compareCaptures} = require('../parity.js');
const {prepareWine, wineEnvironment, windowsPath} = require('./wine.js');

const nativeBuild = path.resolve(process.argv[2] || 'build');
const windowsBuild = path.resolve(process.argv[3] || 'build-win');
prepareWine(windowsBuild);
// Wine's environment for the runs: compareCaptures starts from process.env.
Object.assign(process.env, wineEnvironment(windowsBuild));
delete process.env.DISPLAY;

const capture = path.join(windowsBuild, 'quox-capture.exe');
let held = compareCaptures(nativeBuild, {
  name: 'windows',
  command: (out) => ['wine', [capture, '--out', windowsPath(out)], windowsBuild],
  refused: [['--lossless']],
});

// PNG frames (libpng and zlib built for Windows): the same files.
{
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-windows-frames-'));
  const args = ['--fps', '2', '--until', '12', '--no-audio'];
  const env = {...process.env, ULTRASND: '1'};
  childProcess.spawnSync(path.join(nativeBuild, 'quox-capture'), ['--out', path.join(work, 'native'), ...args],
                         {cwd: nativeBuild, env});
  childProcess.spawnSync('wine', [capture, '--out', windowsPath(path.join(work, 'windows')), ...args],
                         {cwd: windowsBuild, env});
  const list = (which) => {
    try {
      return fs.readdirSync(path.join(work, which, 'frames')).sort();
    } catch (error) {
      return [];
    }
  };
  const names = list('native');
  const differing = names.filter((name) => !fs.existsSync(path.join(work, 'windows', 'frames', name)) ||
      !fs.readFileSync(path.join(work, 'native', 'frames', name)).equals(
          fs.readFileSync(path.join(work, 'windows', 'frames', name))));
  if (names.length > 0 && list('windows').length === names.length && differing.length === 0) {
    console.log(`ok    --fps 2: the ${names.length} PNG frames the same bytes`);
    fs.rmSync(work, {recursive: true, force: true});
  } else {
    held = false;
    console.log(`FAIL  --fps 2: ${names.length} native frames, ${list('windows').length} Windows frames, ` +
                `${differing.length} differ (kept in ${work})`);
  }
}

// --video without an ffmpeg.exe on the PATH: one line that says where to get
// one, status 1.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-windows-video-'));
const video = childProcess.spawnSync('wine', [capture, '--out', windowsPath(work), '--until', '1', '--video',
                                              windowsPath(path.join(work, 'show.mp4'))],
                                     {cwd: windowsBuild, env: {...process.env, ULTRASND: '1'}, encoding: 'utf8'});
fs.rmSync(work, {recursive: true, force: true});
const said = video.stderr.trim();
if (video.status === 1 && said.split('\n').length === 1 && said.includes('no ffmpeg.exe on the PATH') &&
    said.includes('https://ffmpeg.org/download.html')) {
  console.log(`ok    --video without ffmpeg.exe: ${said}`);
} else {
  held = false;
  console.log(`FAIL  --video without ffmpeg.exe: status ${video.status}: ${said}`);
}
if (!held) process.exit(1);
