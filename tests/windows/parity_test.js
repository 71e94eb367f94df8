// The Windows capture under Wine against the native capture (tests/parity.js):
// the same bytes, and the same PNG frames; --lossless is refused; --video
// says where ffmpeg.exe is to be had when there is none, and feeds the one on
// the PATH.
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
// --video through a stand-in for ffmpeg.exe on the PATH (fake_ffmpeg.c):
// the frames and the sound reach the encoders whole through their pipes, the
// muxer's file is put at the destination.
{
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-windows-video-'));
  fs.mkdirSync(path.join(work, 'bin'));
  const built = childProcess.spawnSync('x86_64-w64-mingw32-gcc', ['-O2', '-static', path.join(__dirname, 'fake_ffmpeg.c'),
                                                                  '-o', path.join(work, 'bin', 'ffmpeg.exe')],
                                       {encoding: 'utf8'});
  const destination = path.join(work, 'show.mp4');
  const run = built.status === 0 && childProcess.spawnSync('wine', [capture, '--out', windowsPath(work), '--until', '3',
      '--video', windowsPath(destination), '--video-size', '64x48', '--video-fps', '10'],
      {cwd: windowsBuild, env: {...process.env, ULTRASND: '1', WINEPATH: windowsPath(path.join(work, 'bin'))},
       encoding: 'utf8'});
  const said = fs.existsSync(destination) ? fs.readFileSync(destination, 'utf8') : '';
  const picture = Number((/^picture (\d+)$/m.exec(said) || [])[1]), sound = Number((/^sound (\d+)$/m.exec(said) || [])[1]);
  const frameBytes = 64 * 48 * 3 / 2, frames = picture / frameBytes, seconds = sound / 4 / 44100;
  if (run && run.status === 0 && Number.isInteger(frames) && frames >= 29 && frames <= 32 &&
      Math.abs(seconds - frames / 10) < 0.1) {
    console.log(`ok    --video through ffmpeg.exe's pipes: ${frames} frames, ${seconds.toFixed(2)} s of sound`);
    fs.rmSync(work, {recursive: true, force: true});
  } else {
    held = false;
    console.log(`FAIL  --video through ffmpeg.exe's pipes: ${built.stderr || ''}${run ? `status ${run.status}: ${run.stderr}` : ''}` +
                ` the video holds ${JSON.stringify(said)} (kept in ${work})`);
  }
}

if (!held) process.exit(1);
