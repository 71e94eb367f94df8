// The capture under node (emcc --pre-js): its arguments and environment are
// node's, its files the host's (NODERAWFS), its image the packed
// quox-capture.wasm beside this script, read here (the fetch that emscripten
// would use cannot read files).
Module['thisProgram'] = 'quox-capture';
Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'quox-capture.wasm'));
Module['preRun'] = [function () { Object.assign(ENV, process.env); }];
// NODERAWFS takes node's standard streams for terminals; they are when
// node's are (the progress line shows only on a terminal, as natively).
Module['onRuntimeInitialized'] = function () {
  [process.stdin, process.stdout, process.stderr].forEach(function (stream, fd) {
    if (FS.streams[fd]) FS.streams[fd].tty = Boolean(stream.isTTY);
  });
};
