// Windows programs under Wine for the tests: a Wine prefix of the build's own
// (WINDOWS_BUILD/wine), made once, quiet, and Unix paths as Wine's Z: drive
// sees them.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

function wineEnvironment(windowsBuild, extra = {}) {
  return {...process.env, WINEPREFIX: path.join(windowsBuild, 'wine'), WINEDEBUG: '-all',
          WINEDLLOVERRIDES: 'mscoree,mshtml=', ...extra};
}

// Makes the prefix, if it is not there, before the first test runs in it:
// Wine's first start says so on stderr and takes several seconds.
function prepareWine(windowsBuild) {
  const env = wineEnvironment(windowsBuild);
  delete env.DISPLAY;
  if (!fs.existsSync(path.join(env.WINEPREFIX, 'system.reg'))) {
    const made = childProcess.spawnSync('wineboot', ['-i'], {env, encoding: 'utf8'});
    if (made.status !== 0) throw new Error(`wineboot failed: ${made.stderr}`);
  }
  childProcess.spawnSync('wineserver', ['-w'], {env});
}

const windowsPath = (unixPath) => 'Z:' + path.resolve(unixPath).replace(/\//g, '\\');

module.exports = {prepareWine, wineEnvironment, windowsPath};
