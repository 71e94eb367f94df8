// The capture of the browser build under node against the native capture
// (tests/parity.js): the same bytes; --fps and --video are refused.
//   node tests/web/parity_test.js NATIVE_BUILD WEB_BUILD
'use strict';

const path = require('path');
const {compareCaptures} = require('../parity.js');

const nativeBuild = path.resolve(process.argv[2] || 'build');
const webBuild = path.resolve(process.argv[3] || 'build-web');

const held = compareCaptures(nativeBuild, {
  name: 'browser',
  command: (out) => [process.execPath, [path.join(webBuild, 'quox-capture.js'), '--out', out], webBuild],
  refused: [['--fps', '10'], ['--video', 'show.mp4']],
});
if (!held) process.exit(1);
