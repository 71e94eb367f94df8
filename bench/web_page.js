// Figures of the page in headless Chromium (a benchmark, not a test):
//   node bench/web_page.js SITE_DIR NATIVE_BUILD [weight] [load] [cpu] [handovers]
// weight     the bytes the page loads, plain and gzip-compressed
// load       from the start of loading to the first picture (5 loads)
// cpu        the browser's processor time (all its processes) while the
//            starfield runs and while the lens runs, over 30 s of each
// handovers  the whole show: every scene's start at the song position of the
//            native capture's timeline?
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const {Browser, serve} = require('../tests/web/chromium.js');

const [site, nativeBuild] = [path.resolve(process.argv[2] || 'build-web/site'),
                             path.resolve(process.argv[3] || 'build')];
const wanted = process.argv.slice(4);
const want = (name) => wanted.length === 0 || wanted.includes(name);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function traced(page) {
  return page.console.filter((m) => m.type === 'info' && m.text.startsWith('quox '))
      .map((m) => JSON.parse(m.text.slice(5)));
}

// Processor time (user + system) of a process and all its descendants, in s.
function treeSeconds(pid) {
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
  await page.waitFor(() => true, 1);
  await sleep(300);
  await page.pressKey(' ', 'Space', 32, ' ');
  return page;
}

function waitScene(page, name, seconds) {
  return page.waitFor(() => traced(page).find((e) => e.event === 'scene' && e.name === name), seconds, name);
}

async function weight() {
  let plain = 0, packed = 0;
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
    const first = await page.waitFor(() => true, 1) && await (async () => {
      for (let k = 0; k < 100; ++k) {
        const t = await page.evaluate('Module.quoxFirstPicture');
        if (t !== undefined && t !== null) return t;
        await sleep(20);
      }
      return NaN;
    })();
    times.push(first);
    await page.send('Page.close').catch(() => {});
  }
  times.sort((a, b) => a - b);
  console.log(`load to first picture: median ${times[2].toFixed(0)} ms (of ${times.map((t) => t.toFixed(0)).join(', ')})`);
}

async function cpu(browser, url) {
  // The starfield lasts about 4.8 s: several shows until 30 s are measured.
  let starSeconds = 0, starCpu = 0;
  while (starSeconds < 30) {
    const page = await startShow(browser, url);
    await waitScene(page, 'RunStarfield', 10);
    const c0 = treeSeconds(browser.child.pid), t0 = Date.now();
    await waitScene(page, 'RunTitleScene', 20);
    starCpu += treeSeconds(browser.child.pid) - c0;
    starSeconds += (Date.now() - t0) / 1000;
    await page.send('Page.close').catch(() => {});
  }
  console.log(`starfield: ${(100 * starCpu / starSeconds).toFixed(1)} % of one processor over ${starSeconds.toFixed(1)} s`);
  // ESC in every scene from the scroller on reaches the lens early; the lens
  // then runs until its place in the music, some 80 s.
  const page = await startShow(browser, url);
  await waitScene(page, 'RunTitleScene', 20);
  for (const next of ['RunScrollerScene', 'RunTunnelScene', 'RunWordFlashScene', 'RunBobsScene', 'RunLensScene']) {
    await waitScene(page, next, 60);
    if (next !== 'RunLensScene') await page.pressKey('Escape', 'Escape', 27);
  }
  await sleep(2000);
  const c0 = treeSeconds(browser.child.pid), t0 = Date.now();
  await sleep(30000);
  const lensCpu = treeSeconds(browser.child.pid) - c0, lensSeconds = (Date.now() - t0) / 1000;
  const still = !traced(page).some((e) => e.event === 'scene' && e.name === 'RunLetterBurstScene');
  console.log(`lens: ${(100 * lensCpu / lensSeconds).toFixed(1)} % of one processor over ${lensSeconds.toFixed(1)} s` +
              (still ? '' : ' (the lens ended within the window)'));
  await page.send('Page.close').catch(() => {});
}

async function handovers(browser, url) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-native-'));
  childProcess.execFileSync(path.join(nativeBuild, 'quox-capture'), ['--out', out, '--no-audio'],
                            {cwd: nativeBuild, env: {...process.env, ULTRASND: '1', BLASTER: ''}});
  const native = fs.readFileSync(path.join(out, 'timeline.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  fs.rmSync(out, {recursive: true, force: true});
  const page = await startShow(browser, url);
  await page.waitFor(() => traced(page).find((e) => e.event === 'end'), 400, 'the end of the show');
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
  console.log(rows.join('\n'));
  console.log(`hand-overs at the native song position: ${same} of ${Math.max(a.length, b.length)} events`);
  await page.send('Page.close').catch(() => {});
}

(async () => {
  if (want('weight')) await weight();
  if (!(want('load') || want('cpu') || want('handovers'))) return;
  const server = await serve(site);
  const browser = await Browser.launch([1280, 960]);
  try {
    if (want('load')) await load(browser, server.url);
    if (want('cpu')) await cpu(browser, server.url);
    if (want('handovers')) await handovers(browser, server.url);
  } finally {
    await browser.close();
    server.close();
  }
})().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
