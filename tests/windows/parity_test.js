// The Windows capture under Wine against the native capture (tests/parity.js):
// the same bytes; --lossless is refused.
//   node tests/windows/parity_test.js NATIVE_BUILD WINDOWS_BUILD
'use strict';

const path = require('path');
const {compareCaptures} = require('../parity.js');
const {prepareWine, wineEnvironment, windowsPath} = require('./wine.js');

const nativeBuild = path.resolve(process.argv[2] || 'build');
const windowsBuild = path.resolve(process.argv[3] || 'build-win');
prepareWine(windowsBuild);
// Wine's environment for the runs: compareCaptures starts from process.env.
Object.assign(process.env, wineEnvironment(windowsBuild));
delete process.env.DISPLAY;

const held = compareCaptures(nativeBuild, {
  name: 'windows',
  command: (out) => ['wine', [path.join(windowsBuild, 'quox-capture.exe'), '--out', windowsPath(out)], windowsBuild],
  refused: [['--lossless']],
});
if (!held) process.exit(1);
