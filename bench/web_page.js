// Figures of the page in headless Chromium, Firefox and WebKit (a benchmark, not a test):
//   node bench/web_page.js SITE_DIR NATIVE_BUILD [ENGINE...] [weight] [load] [cpu] [handovers]
// ENGINE     chromium, firefox, webkit (tests/web/browsers.js); all three without one
// weight     the bytes the page loads, plain and gzip-compressed
// load       from the start of loading to the first picture (5 loads)
// cpu        the browser's processor time (all its processes, and for WebKit
//            its X server) over 15 s of a bare page with a canvas of the same
//            size in the same browser, idle, drawn 70 times a second, and drawn
//            while playing a tone, and over up to 10 s of each scene of the
//            show, against the drawn one and the one playing a tone
// handovers  the whole show: every scene's start at the song position of the
//            native capture's timeline? And the sound the device took against
//            the time its clock ran.
// Without a figure's name: weight, load and cpu.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const {ENGINES, launch, serve} = require('../tests/web/browsers.js');

const [site, nativeBuild] = [path.resolve(process.argv[2] || 'build-web/site'),
                             path.resolve(process.argv[3] || 'build')];
const rest = process.argv.slice(4);
const engines = rest.filter((a) => ENGINES.includes(a));
const wanted = rest.filter((a) => !ENGINES.includes(a));
const want = (name) => (wanted.length === 0 ? name !== 'handovers' : wanted.includes(name));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function traced(page) {
  return page.console.filter((m) => m.type === 'info' && m.text.startsWith('quox '))
      .map((m) => JSON.parse(m.text.slice(5)));
}

// Processor time (user + system) of processes and all their descendants, in s.
function treeSeconds(pids) {
  return pids.reduce((total, pid) => total + oneTreeSeconds(pid), 0);
}

function oneTreeSeconds(pid) {
  const tick = 100;  // USER_HZ on Linux
  let total = 0;
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch (error) {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push({pid: Number(entry), time: (Number(fields[11]) + Number(fields[12])) / tick});
  }
  const walk = (p) => {
    for (const child of children.get(p) || []) {
      total += child.time;
      walk(child.pid);
    }
  };
  walk(pid);
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    total += (Number(fields[11]) + Number(fields[12])) / tick;
  } catch (error) {
    // gone
  }
  return total;
}

async function startShow(browser, url, query = '?trace') {
  const page = await browser.newPage();
  await page.navigate(url + query);
  await sleep(1000);
  await page.pressKey(' ');
  return page;
}

function waitScene(page, name, seconds) {
  return page.waitFor(() => traced(page).find((e) => e.event === 'scene' && e.name === name), seconds, name);
}

async function weight() {
  let plain = 0, packed = 0, first = 0;
  for (const name of fs.readdirSync(site).sort()) {
    const bytes = fs.readFileSync(path.join(site, name));
    const gz = zlib.gzipSync(bytes, {level: 9}).length;
    console.log(`  ${name.padEnd(12)} ${String(bytes.length).padStart(9)} bytes, gzip ${String(gz).padStart(8)}`);
    plain += bytes.length;
    packed += gz;
  }
  console.log(`page weight: ${plain} bytes, gzip -9 ${packed} bytes (${(packed / 1048576).toFixed(2)} MiB)`);
}

async function load(browser, url) {
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const page = await browser.newPage();
    await page.navigate(url);
    let first = NaN;
    for (let k = 0; k < 500 && Number.isNaN(first); ++k) {
      const t = await page.evaluate('window.Module && Module.quoxFirstPicture');
      if (typeof t === 'number') first = t;
      else await sleep(20);
    }
    times.push(first);
    await page.close();
  }
  times.sort((a, b) => a - b);
  return `load to first picture: median ${times[2].toFixed(0)} ms (of ${times.map((t) => t.toFixed(0)).join(', ')})`;
}

// A page of a bare canvas where the show's is, of the same size: idle, and
// drawn 70 times a second (a 2D canvas's putImageData of a changing picture,
// as the show's 2D canvas is drawn): what showing the canvas costs; and drawn
// while an AudioWorklet plays a tone at the show's rate: what showing it and
// playing sound cost, with none of the show's own work.
async function bareCanvas(browser, url) {
  const probe = await browser.newPage();
  await probe.navigate(url);
  let place = null;
  for (let k = 0; k < 100 && !(place && place.width >= 640); ++k) {
    await sleep(100);
    place = await probe.evaluate(`(() => { const c = document.getElementById('canvas'), s = c.style;
      return {width: c.width, height: c.height, style: s.cssText}; })()`);
  }
  await probe.close();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-bare-'));
  fs.writeFileSync(path.join(dir, 'index.html'), `<!DOCTYPE html><html><body style="margin:0;background:#000">` +
                   `<canvas width="${place.width}" height="${place.height}" style="position:absolute;${place.style}">` +
                   `</canvas><script>
    if (location.search.startsWith('?drawn')) {
      const canvas = document.querySelector('canvas'), context = canvas.getContext('2d');
      const picture = context.createImageData(canvas.width, canvas.height), pixels = new Uint32Array(picture.data.buffer);
      let n = 0;
      setInterval(() => {
        const row = (n++ % canvas.height) * canvas.width;
        pixels.fill(0xff000000);
        pixels.fill(0xffffffff, row, row + canvas.width * 8);
        context.putImageData(picture, 0, 0);
      }, 1000 / 70);
    }
    if (location.search === '?drawn-sound') {
      const tone = 'registerProcessor("tone", class extends AudioWorkletProcessor {' +
          'constructor() { super(); this.n = 0; }' +
          'process(inputs, outputs) { for (const channel of outputs[0]) for (let i = 0; i < channel.length; ++i)' +
          ' channel[i] = 0.1 * Math.sin((this.n + i) * 0.0627); this.n += outputs[0][0].length; return true; } });';
      const context = window.toneContext = new AudioContext({sampleRate: 44100});
      context.audioWorklet.addModule(URL.createObjectURL(new Blob([tone], {type: 'text/javascript'}))).then(() => {
        new AudioWorkletNode(context, 'tone', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]})
            .connect(context.destination);
        context.resume();
      });
    }
  </script></body></html>`);
  return dir;
}

// The scenes in the order the show runs them, as the trace names them; the
// end text is the closing text screen after the show's end.
const SCENES = [['starfield', 'RunStarfield'], ['title', 'RunTitleScene'], ['scroller', 'RunScrollerScene'],
                ['tunnel', 'RunTunnelScene'], ['word flashes', 'RunWordFlashScene'], ['bobs', 'RunBobsScene'],
                ['lens', 'RunLensScene'], ['letter', 'RunLetterBurstScene'], ['credits', 'RunCreditsScene'],
                ['end text', 'end']];
const SceneWindow = 10;  // seconds measured of each scene at most
const SceneSettle = 1;   // seconds after a scene's start before it is measured

function sceneStarted(page, trace) {
  return traced(page).some((e) => (trace === 'end' ? e.event === 'end' : e.event === 'scene' && e.name === trace));
}

// The native capture's timeline (the page's scenes start at its song positions).
function nativeTimeline() {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-native-'));
  childProcess.execFileSync(path.join(nativeBuild, 'quox-capture'), ['--out', out, '--no-audio'],
                            {cwd: nativeBuild, env: {...process.env, ULTRASND: '1', BLASTER: ''}});
  const events = fs.readFileSync(path.join(out, 'timeline.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  fs.rmSync(out, {recursive: true, force: true});
  return events;
}

// Each scene's length in the native capture, in s (the end text's: none).
function sceneLengths() {
  const events = nativeTimeline();
  const at = (trace) => events.find((e) => (trace === 'end' ? e.event === 'end' : e.event === 'scene' && e.name === trace)).t;
  return SCENES.map(([, trace], i) => (i + 1 < SCENES.length ? at(SCENES[i + 1][1]) - at(trace) : Infinity));
}

// Processor time over each scene of one show, from a second after its start
// for up to 10 s, ending a quarter second before the next scene is due; the
// starfield, shorter, over several shows until 10 s are measured.
async function sceneCpu(browser, url) {
  const lengths = sceneLengths();
  const figures = SCENES.map(([name]) => ({name, cpu: 0, wall: 0}));
  const measure = async (i) => {
    await sleep(SceneSettle * 1000);
    const c0 = treeSeconds(browser.pids), t0 = Date.now();
    await sleep(1000 * Math.min(SceneWindow, lengths[i] - SceneSettle - 0.25));
    figures[i].cpu += treeSeconds(browser.pids) - c0;
    figures[i].wall += (Date.now() - t0) / 1000;
  };
  for (let first = true; first || figures[0].wall < SceneWindow; first = false) {
    const page = await startShow(browser, url);
    await waitScene(page, 'RunStarfield', 20);
    await measure(0);
    for (let i = 1; first && i < SCENES.length; ++i) {
      await page.waitFor(() => sceneStarted(page, SCENES[i][1]), 90, SCENES[i][0]);
      await measure(i);
    }
    await page.close();
  }
  return figures;
}

async function cpu(browser, url) {
  const lines = [];
  const share = (seconds, wall) => 100 * seconds / wall;
  const percent = (seconds, wall) => `${share(seconds, wall).toFixed(1)} % of one processor over ${wall.toFixed(1)} s`;
  // The bare page first, in the same browser.
  const dir = await bareCanvas(browser, url);
  const bareServer = await serve(dir);
  const bare = {};  // each bare page's share of a core, by its query
  for (const [query, what] of [['', 'idle'], ['?drawn', 'drawn 70 times a second'],
                               ['?drawn-sound', 'drawn 70 times a second, playing a tone']]) {
    const page = await browser.newPage();
    await page.navigate(bareServer.url + query);
    await sleep(2000);
    if (query === '?drawn-sound' && !(await page.evaluate('!!window.toneContext && window.toneContext.currentTime > 1')))
      lines.push('(the tone did not play)');
    const c0 = treeSeconds(browser.pids), t0 = Date.now();
    await sleep(15000);
    const seconds = treeSeconds(browser.pids) - c0, wall = (Date.now() - t0) / 1000;
    lines.push(`bare canvas, ${what}: ${percent(seconds, wall)}`);
    bare[query] = share(seconds, wall);
    await page.close();
  }
  bareServer.close();
  fs.rmSync(dir, {recursive: true, force: true});
  for (const {name, cpu: seconds, wall} of await sceneCpu(browser, url)) {
    const scene = share(seconds, wall);
    lines.push(`${(name + ':').padEnd(14)}${percent(seconds, wall)}, ${(scene / bare['?drawn']).toFixed(2)} x the drawn canvas, ` +
               `${(scene / bare['?drawn-sound']).toFixed(2)} x the one playing a tone`);
  }
  return lines.join('\n');
}

async function handovers(browser, url) {
  const native = nativeTimeline();
  const page = await startShow(browser, url);
  // The sound each opening of the device took against its clock's run.
  await page.evaluate(`(() => { window.__openings = []; setInterval(() => {
      const a = Module.quoxAudio, c = Module.quoxAudioContext;
      if (!a || !a.reported) return;
      const last = window.__openings[window.__openings.length - 1];
      const now = {opened: a.opened, frames: a.frames, time: c.currentTime, rate: a.rate, starved: a.starved};
      if (!last || last.last.opened !== a.opened) window.__openings.push({first: now, last: now});
      else last.last = now;
    }, 100); })()`);
  await page.waitFor(() => traced(page).find((e) => e.event === 'end'), 400, 'the end of the show');
  const openings = await page.evaluate('window.__openings');
  const browserEvents = traced(page);
  const pick = (events) => events.filter((e) => e.event !== 'key');
  const a = pick(native), b = pick(browserEvents);
  let same = 0;
  const rows = [];
  for (let i = 0; i < Math.max(a.length, b.length); ++i) {
    const n = a[i], w = b[i];
    const label = (e) => e ? `${e.event}${e.name ? ' ' + e.name : ''}${e.page !== undefined ? ' ' + e.page : ''}` : '-';
    const at = (e) => e ? `${e.song}/${e.order}/${e.row}` : '-';
    const match = n && w && label(n) === label(w) && at(n) === at(w);
    if (match) ++same;
    rows.push(`  ${match ? 'same' : 'DIFF'}  ${label(n).padEnd(30)} native ${at(n).padEnd(8)} t ${n ? n.t.toFixed(3) : '-'}` +
              `   browser ${at(w).padEnd(8)} t ${w ? w.t.toFixed(3) : '-'}${match || !w ? '' : ' (' + label(w) + ')'}`);
  }
  rows.push(`hand-overs at the native song position: ${same} of ${Math.max(a.length, b.length)} events`);
  for (const {first, last} of openings) {
    const clock = (last.time - first.time) * last.rate, taken = last.frames - first.frames;
    rows.push(`sound, opening ${last.opened}: the device took ${taken} frames while its clock ran ` +
              `${clock.toFixed(0)} (${(100 * taken / clock).toFixed(2)} %), ${last.starved} reports of a dry queue`);
  }
  await page.close();
  return rows.join('\n');
}

(async () => {
  if (want('weight')) await weight();
  if (!(want('load') || want('cpu') || want('handovers'))) return;
  const server = await serve(site);
  try {
    for (const engine of engines.length ? engines : ENGINES) {
      const browser = await launch(engine, [1280, 960]);
      try {
        const figures = [];
        if (want('load')) figures.push(await load(browser, server.url));
        if (want('cpu')) figures.push(await cpu(browser, server.url));
        if (want('handovers')) figures.push(await handovers(browser, server.url));
        console.log(`${engine}:\n  ${figures.join('\n').split('\n').join('\n  ')}`);
      } finally {
        await browser.close();
      }
    }
  } finally {
    server.close();
  }
})().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
