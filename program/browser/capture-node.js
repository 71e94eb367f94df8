// The capture under node (emcc --pre-js): its arguments and environment are
// node's, its files the host's (NODERAWFS), its image the packed
// quox-capture.wasm beside this script, read here (the fetch that emscripten
// would use cannot read files).
Module['thisProgram'] = 'quox-capture';
(function () {
  var wasm = require('path').join(__dirname, 'quox-capture.wasm');
  try {
    Module['wasmBinary'] = require('fs').readFileSync(wasm);
  } catch (error) {
    // As the native program says a file it cannot read: one line, status 1.
    var said = {ENOENT: 'No such file or directory', EACCES: 'Permission denied', EISDIR: 'Is a directory'};
    process.stderr.write('quox-capture: cannot read \'' + wasm + '\': ' + (said[error.code] || error.code) + '\n');
    process.exit(1);
  }
})();
Module['preRun'] = [function () { Object.assign(ENV, process.env); }];
// NODERAWFS takes node's standard streams for terminals; they are when
// node's are (the progress line shows only on a terminal, as natively).
Module['onRuntimeInitialized'] = function () {
  [process.stdin, process.stdout, process.stderr].forEach(function (stream, fd) {
    if (FS.streams[fd]) FS.streams[fd].tty = Boolean(stream.isTTY);
  });
};
