// QUOX.EXE under Wine, live: a window on an X server of the test's own (Xvfb,
// no window manager), the sound on a PulseAudio server of its own (a null
// sink, whose monitor the test records), keys through xdotool.
//   node tests/windows/live_test.js WINDOWS_BUILD
// The window without a console: the Sound Blaster prompt taking its key from
// the window, the starfield, then the white title at song
// 1 order 0 row 40 (as long after the music is first heard as in the capture's
// timeline), in the palette's colours at 4:3; F12 writes its PNG; the music
// is heard; ESC moves the show on, to its closing screen, which stays in the
// window until a key. On a pseudo-terminal: the start-up texts, the Sound
// Blaster prompt taking its key from the terminal, and the closing screen
// written in colour; Ctrl+C there ends the program with status 130. Started
// on a console of its own, as from Explorer: the UltraSound, in the window.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {prepareWine, wineEnvironment} = require('./wine.js');

const windowsBuild = path.resolve(process.argv[2] || 'build-win');
const exe = path.join(windowsBuild, 'QUOX.EXE');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-windows-live-'));

const GusLine = 'G.U.Z. mUltimEdia deTecTed. kEWLCOOL!';
const BlasterLine = 'sOunDbLAStER muLTiMeDia deTeCTed.';
const PromptLine = 'sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16';
const AnalyzingLine = 'Analyzing system quox factor....';
const Sentence = 'This intro was brought to you by the letters Q and V, and the number 8.';
// From the capture's timeline and sound: song 1 plays from 1.000 s, its first
// note at once; the title begins at 5.799 s (song 1, order 0, row 40).
const SongStartToTitle = 5.799 - 1.000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const children = [];

function start(command, args, options) {
  const child = childProcess.spawn(command, args, {stdio: ['ignore', 'ignore', 'ignore'], ...options});
  children.push(child);
  return child;
}

function ended(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
    else child.on('exit', (code) => resolve(code));
  });
}

// Waits for a condition, polling; false at the deadline.
async function until(seconds, condition, every = 100) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (await condition()) return true;
    await sleep(every);
  }
  return false;
}

// --- The X server and the sound server ---------------------------------------

async function startX() {
  const x = childProcess.spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                               {stdio: ['ignore', 'pipe', 'ignore']});
  children.push(x);
  let text = '';
  x.stdout.on('data', (chunk) => { text += chunk; });
  assert.ok(await until(20, () => /\d+\n/.test(text)), 'Xvfb gave no display');
  return ':' + text.trim();
}

async function startPulse() {
  const runtime = path.join(work, 'pulse');
  fs.mkdirSync(runtime, {mode: 0o700});
  const socket = path.join(runtime, 'native');
  start('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm',
                       '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
                       '-L', 'module-null-sink sink_name=quox rate=44100 format=s16le channels=2'],
        {env: {...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime}});
  assert.ok(await until(20, () => fs.existsSync(socket)), 'pulseaudio did not start');
  return `unix:${socket}`;
}

// --- The window -----------------------------------------------------------------

// Runs an X client on a display; its output, or null when it failed.
function x(display, command, args) {
  return new Promise((resolve) => {
    childProcess.execFile(command, args, {env: {...process.env, DISPLAY: display}, timeout: 20000,
                                          maxBuffer: 1 << 26, encoding: 'buffer'},
                          (error, stdout) => resolve(error ? null : stdout));
  });
}

async function findWindow(display) {
  const found = await x(display, 'xdotool', ['search', '--name', '^QUOX$']);
  return found ? found.toString().trim().split('\n')[0] : '';
}

// The window's picture: width, height and RGB bytes, and when it was taken.
async function shot(display, window) {
  const geometry = await x(display, 'xwininfo', ['-id', window]);
  if (!geometry) return null;
  const width = Number(/Width: (\d+)/.exec(geometry)[1]), height = Number(/Height: (\d+)/.exec(geometry)[1]);
  const before = Date.now();
  const rgb = await x(display, 'import', ['-window', window, '-depth', '8', 'rgb:-']);
  if (!rgb || rgb.length !== width * height * 3) return null;
  return {width, height, rgb, at: (before + Date.now()) / 2};
}

function colours(picture) {
  const counts = new Map();
  for (let i = 0; i < picture.rgb.length; i += 3) {
    const key = (picture.rgb[i] << 16) | (picture.rgb[i + 1] << 8) | picture.rgb[i + 2];
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  return counts;
}

function share(picture, test) {
  let n = 0;
  for (let i = 0; i < picture.rgb.length; i += 3)
    if (test(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2])) ++n;
  return n / (picture.rgb.length / 3);
}
const black = (r, g, b) => r + g + b < 30;
const lit = (r, g, b) => r + g + b > 600;
// The lower half of a picture.
const lowerHalf = (p) => ({...p, rgb: p.rgb.subarray(p.width * 3 * Math.floor(p.height / 2))});
// Stars: mostly black, lit points all over (the start-up text screen has
// its lines at the top).
const isStarfield = (p) => share(p, black) > 0.9 && share(lowerHalf(p), (r, g, b) => !black(r, g, b)) > 0.0005;
const isTitle = (p) => share(p, lit) > 0.5;

// The closing screen in a shot of the window: the grey sentence across the
// top text row, black below it (the credits pages have nothing that high).
function showsClosingScreen(p) {
  const row = Math.ceil(p.height / 25);
  const top = {...p, height: row, rgb: p.rgb.subarray(0, p.width * 3 * row)};
  return share(top, (r, g, b) => r === 170 && g === 170 && b === 170) * p.width * row > 500 &&
         share({...p, rgb: p.rgb.subarray(p.width * 3 * row)}, black) > 0.9;
}

// ESC once a second, each scene and page taking one as it comes, until
// `done` (up to two minutes). No ESC once `arrived` says the screen it waits
// for is up: there a key would end the program before `done` has seen it.
async function escapeUntil(display, window, done, arrived = async () => false) {
  const begun = Date.now();
  let keys = 0;
  const seen = await until(120, async () => {
    if (!(await arrived())) {
      await x(display, 'xdotool', ['windowfocus', '--sync', window, 'key', 'Escape']);
      ++keys;
    }
    await sleep(1000);
    return done();
  }, 0);
  console.log(`      ${keys} ESC in ${((Date.now() - begun) / 1000).toFixed(1)} s`);
  return seen;
}

// A PNG's width, height, colour type and palette (RGB triples).
function readPng(file) {
  const bytes = fs.readFileSync(file);
  assert.strictEqual(bytes.subarray(1, 4).toString(), 'PNG', `${file} is no PNG`);
  const png = {palette: []};
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at), type = bytes.subarray(at + 4, at + 8).toString();
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') Object.assign(png, {width: data.readUInt32BE(0), height: data.readUInt32BE(4), type: data[9]});
    if (type === 'PLTE') for (let i = 0; i + 2 < data.length; i += 3) png.palette.push((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    at += 12 + length;
  }
  return png;
}

// The show with a Sound Blaster without a console (its output to files):
// the window shows the text screens and takes the prompt's key.
async function windowRun(display, pulse) {
  const folder = path.join(work, 'window');
  fs.mkdirSync(folder);
  const env = wineEnvironment(windowsBuild, {DISPLAY: display, PULSE_SERVER: pulse, BLASTER: 'A220 I5 D1'});
  delete env.ULTRASND;
  const out = fs.openSync(path.join(folder, 'out.txt'), 'w'), err = fs.openSync(path.join(folder, 'err.txt'), 'w');
  // The sink's monitor from before the start, each chunk with the time it came.
  const recorder = start('parec', ['-d', 'quox.monitor', '--raw', '--format=s16le', '--rate=44100', '--channels=2',
                                   '--latency-msec=10'],
                         {env: {...process.env, PULSE_SERVER: pulse}, stdio: ['ignore', 'pipe', 'ignore']});
  const heard = {chunks: [], bytes: 0};
  recorder.stdout.on('data', (chunk) => { heard.chunks.push({chunk, at: Date.now(), from: heard.bytes}); heard.bytes += chunk.length; });
  await sleep(500);
  const program = start('wine', [exe], {cwd: folder, env, stdio: ['ignore', out, err]});
  try {
    await watchWindow(display, folder, program, heard);
  } finally {
    if (program.exitCode === null) program.kill();
    recorder.kill();
  }
}

// When the music was first heard on the monitor (its first sample above the
// noise floor, at the time its chunk came less the samples after it), and the
// loudness of what followed it for `seconds`.
function musicHeard(heard, seconds) {
  for (const {chunk, at, from} of heard.chunks) {
    for (let i = 0; i + 1 < chunk.length; i += 2) {
      if (Math.abs(chunk.readInt16LE(i)) <= 200) continue;
      const onset = at - (chunk.length - i) / 4 / 44.1;
      const all = Buffer.concat(heard.chunks.map((c) => c.chunk)).subarray(from + i, from + i + seconds * 176400);
      let sum = 0;
      for (let k = 0; k + 1 < all.length; k += 2) sum += all.readInt16LE(k) ** 2;
      return {onset, rms: Math.sqrt(sum / Math.max(1, all.length / 2)), seconds: all.length / 176400};
    }
  }
  return null;
}

async function watchWindow(display, folder, program, heard) {
  const log = () => `\nstdout: ${fs.readFileSync(path.join(folder, 'out.txt'))}\nstderr: ${fs.readFileSync(path.join(folder, 'err.txt'))}`;

  // The prompt in the window: a text screen; 3 there chooses the SB Pro.
  let window = '';
  assert.ok(await until(30, async () => (window = await findWindow(display)) !== ''), 'no window' + log());
  await sleep(1000);
  const prompt = await shot(display, window);
  assert.ok(prompt && !isStarfield(prompt) && share(prompt, black) > 0.9, 'no text screen at the prompt' + log());
  await x(display, 'xdotool', ['windowfocus', '--sync', window, 'type', '3']);
  let stars = null, title = null, last = null;
  await until(30, async () => {
    last = await shot(display, window);
    if (!last) return false;
    if (!stars && isStarfield(last)) stars = last;
    if (stars && isTitle(last)) title = last;
    return title !== null;
  }, 50);
  assert.ok(stars, 'no starfield seen after the prompt\'s key' + log());
  assert.ok(title, 'no title after the starfield' + log());
  assert.strictEqual(title.width * 3, title.height * 4, `the window is ${title.width} x ${title.height}, not 4:3`);
  // The title at row 40: as long after the music's first note (row 0) as in
  // the capture's timeline, with the sound as the monitor heard it.
  await sleep(3000);
  const music = musicHeard(heard, 2);
  assert.ok(music && music.rms > 100, 'no music on the sink\'s monitor' + log());
  const seconds = (title.at - music.onset) / 1000;
  assert.ok(Math.abs(seconds - SongStartToTitle) < 0.5,
            `the title came ${seconds.toFixed(2)} s after the music was heard, not ${SongStartToTitle.toFixed(2)} s`);
  console.log(`ok    window: the prompt took 3 in the window; the starfield, then the title ` +
              `${seconds.toFixed(2)} s after the music's first note (row 40: ${SongStartToTitle.toFixed(2)} s), ` +
              `${title.width} x ${title.height}`);
  console.log(`ok    the music on the sink's monitor: RMS ${music.rms.toFixed(0)} over ${music.seconds.toFixed(1)} s`);

  // F12: the picture as an indexed PNG in the current folder.
  await x(display, 'xdotool', ['windowfocus', '--sync', window, 'key', 'F12']);
  const screenshot = path.join(folder, 'quox-0001.png');
  assert.ok(await until(10, () => fs.existsSync(screenshot) && fs.statSync(screenshot).size > 0),
            'F12 wrote no quox-0001.png' + log());
  await sleep(500);
  const png = readPng(screenshot);
  assert.deepStrictEqual([png.width, png.height, png.type], [320, 200, 3], 'not a 320 x 200 indexed PNG');
  console.log('ok    F12: quox-0001.png, 320 x 200 indexed');
  const inPalette = new Set(png.palette);
  let exact = 0;
  for (const [colour, count] of colours(title)) if (inPalette.has(colour)) exact += count;
  assert.ok(exact / (title.width * title.height) > 0.9,
            `only ${(100 * exact / (title.width * title.height)).toFixed(1)} % of the title's pixels in the palette`);
  console.log(`ok    the title's pixels in the palette's colours: ${(100 * exact / (title.width * title.height)).toFixed(1)} %`);

  // The closing screen: a text screen (F12 saves its cells, 640 pixels
  // across), black but for its two lines; the same a second later, with no
  // key in between.
  // The screenshot F12 adds, whatever its number (a key lost on the way does
  // not put the names out of step).
  const pngs = () => fs.readdirSync(folder).filter((name) => /^quox-\d+\.png$/.test(name));
  const closing = async () => {
    const before = new Set(pngs());
    await x(display, 'xdotool', ['windowfocus', '--sync', window, 'key', 'F12']);
    let file = null;
    const saved = await until(5, () => {
      const added = pngs().find((name) => !before.has(name));
      file = added ? path.join(folder, added) : null;
      return file && fs.statSync(file).size > 0;
    });
    await sleep(200);  // written to its end
    const picture = await shot(display, window);
    return saved && readPng(file).width === 640 && picture && share(picture, black) > 0.9;
  };
  const closingShown = async () => {
    const picture = await shot(display, window);
    return picture !== null && showsClosingScreen(picture);
  };
  assert.ok(await escapeUntil(display, window, async () => await closing() && (await sleep(1000), await closing()),
                              closingShown),
            'no closing screen in the window' + log());
  await sleep(1000);
  assert.ok(program.exitCode === null && await closing(), 'the program did not keep its closing screen' + log());
  assert.ok(await closingShown(), 'a shot of the closing screen is not taken for it' + log());
  await x(display, 'xdotool', ['windowfocus', '--sync', window, 'key', 'space']);
  const status = await Promise.race([ended(program), sleep(20000).then(() => 'still running')]);
  assert.strictEqual(status, 0, `status ${status} after the closing screen's key` + log());
  console.log('ok    ESC moved the show on to its closing screen, which stayed until a key; status 0');
}

// --- The console ------------------------------------------------------------------

// QUOX.EXE with a Sound Blaster on a pseudo-terminal: an 80 x 25 tmux pane,
// whose screen (with its colours) the test reads; its status goes to
// status.txt.
function startOnTerminal(name, display, pulse) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  const env = wineEnvironment(windowsBuild, {DISPLAY: display, PULSE_SERVER: pulse, BLASTER: 'A220 I5 D1'});
  delete env.ULTRASND;
  const socket = path.join(work, `tmux-${name}`);
  const tmux = (...args) => childProcess.spawnSync('tmux', ['-S', socket, ...args], {env, encoding: 'utf8'});
  const statusFile = path.join(folder, 'status.txt');
  // The shell outlives a Ctrl+C (a handler, which its child does not keep).
  const shell = `trap true INT; cd '${folder}' && wine '${exe}'; echo $? > '${statusFile}'`;
  const made = tmux('-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '25', 'sh', '-c', shell);
  assert.strictEqual(made.status, 0, `tmux: ${made.stderr}`);
  tmux('set-option', '-g', 'remain-on-exit', 'on');
  const screen = (colours) => tmux('capture-pane', '-p', '-S', '-100', ...(colours ? ['-e'] : []), '-t', '0').stdout || '';
  const status = () => fs.existsSync(statusFile) ? fs.readFileSync(statusFile, 'utf8').trim() : null;
  return {tmux, screen, status, log: () => `\nterminal:\n${screen(false)}`};
}

// The prompt takes its key from the terminal; ESC in the window moves the
// show on to its end, which leaves the closing screen on the terminal.
async function consoleRun(display, pulse) {
  const {tmux, screen, status: ended, log} = startOnTerminal('console', display, pulse);
  try {
    assert.ok(await until(30, () => screen(false).includes(PromptLine)), 'no prompt on the terminal' + log());
    const prompt = screen(false);
    assert.ok(prompt.indexOf(BlasterLine) >= 0 && prompt.indexOf(BlasterLine) < prompt.indexOf(PromptLine),
              'no Sound Blaster line before the prompt' + log());
    assert.strictEqual(await findWindow(display), '', 'a window opened at the prompt');
    tmux('send-keys', '-t', '0', '3');
    assert.ok(await until(30, () => screen(false).includes(AnalyzingLine)), 'the prompt did not take 3' + log());
    const text = screen(false);
    const typed = text.slice(text.indexOf(PromptLine) + PromptLine.length, text.indexOf(AnalyzingLine));
    assert.ok(!typed.includes('3'), `the key was echoed: ${JSON.stringify(typed)}`);
    console.log('ok    console: the start-up texts, the prompt took 3 from the terminal');

    let window = '';
    assert.ok(await until(30, async () => (window = await findWindow(display)) !== ''), 'no window' + log());
    await until(30, async () => { const p = await shot(display, window); return p && isTitle(p); }, 200);
    assert.ok(await escapeUntil(display, window, () => ended() !== null), 'the show did not end' + log());
    const status = ended();
    assert.strictEqual(status, '0', `status ${status}` + log());
    const closing = screen(true);
    assert.ok(screen(false).includes(Sentence) && screen(false).includes('quox!'), 'no closing screen' + log());
    // Colour: SGR sequences that set a foreground colour.
    const colourCodes = closing.match(/\x1b\[[0-9;]*(3[0-7]|9[0-7]|38;[0-9;]+)m/g) || [];
    assert.ok(colourCodes.length >= 2, 'the closing screen has no colours:\n' + JSON.stringify(closing));
    console.log(`ok    console: the closing screen in colour (${colourCodes.length} colour sequences), status 0`);
  } finally {
    tmux('kill-server');
  }
}

// Ctrl+C at the prompt ends the program with 128 + SIGINT.
async function interruptRun(display, pulse) {
  const {tmux, screen, status, log} = startOnTerminal('interrupt', display, pulse);
  try {
    assert.ok(await until(30, () => screen(false).includes(PromptLine)), 'no prompt on the terminal' + log());
    tmux('send-keys', '-t', '0', 'C-c');
    assert.ok(await until(20, () => status() !== null), 'Ctrl+C did not end the program' + log());
    assert.strictEqual(status(), '130', 'the status after Ctrl+C' + log());
    console.log('ok    console: Ctrl+C at the prompt ends the program with status 130');
  } finally {
    tmux('kill-server');
  }
}

// Started on a console of its own, as Explorer starts it (here by Wine's
// start): no card named, it plays with the UltraSound, and its text screens
// are the window's.
async function consoleOfItsOwnRun(display, pulse) {
  const env = wineEnvironment(windowsBuild, {DISPLAY: display, PULSE_SERVER: pulse});
  delete env.ULTRASND;
  delete env.BLASTER;
  // start takes a Unix path for one of its switches: the program by its name.
  start('wine', ['start', '/wait', path.basename(exe)], {cwd: path.dirname(exe), env});
  let window = '';
  assert.ok(await until(30, async () => (window = await findWindow(display)) !== ''), 'no window');
  assert.ok(await until(30, async () => { const p = await shot(display, window); return p && isTitle(p); }, 200),
            'no title: the show did not play');
  console.log('ok    a console of its own (Explorer): the show plays with the UltraSound, in the window');
}

(async () => {
  let failed = false;
  try {
    prepareWine(windowsBuild);
    const pulse = await startPulse();
    // One after the other: Wine's programs share the keyboard's focus.
    for (const run of [windowRun, consoleRun, interruptRun, consoleOfItsOwnRun]) {
      // Each with a Wine server of its own, which knows no X server before it.
      childProcess.spawnSync('wineserver', ['-k'], {env: wineEnvironment(windowsBuild)});
      childProcess.spawnSync('wineserver', ['-w'], {env: wineEnvironment(windowsBuild)});
      try {
        await run(await startX(), pulse);
      } catch (error) {
        failed = true;
        console.log(`FAIL  ${run.name}: ${error.message}`);
      }
    }
  } catch (error) {
    failed = true;
    console.log(`FAIL  ${error.message}`);
  } finally {
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill();
    childProcess.spawnSync('wineserver', ['-k'], {env: wineEnvironment(windowsBuild)});
    if (failed) console.log(`the test's files are kept in ${work}`);
    else fs.rmSync(work, {recursive: true, force: true});
  }
  process.exit(failed ? 1 : 0);
})();
