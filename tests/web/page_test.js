// The page in Chromium, Firefox and WebKit: node tests/web/page_test.js SITE_DIR [ENGINE...]
// (tests/web/browsers.js; all three without ENGINE). In each engine:
//   - the page says what it is, its keys and taps, the flashing, the card
//     choice, as text that fits the window; its head describes it;
//   - the invitation on the starting text screen, at 4:3, in the text colours;
//   - a key starts the show and is not given to it; the trace shows the
//     starfield, then the title at song 1 order 0 row 40;
//   - the title's picture at 4:3, as large as the window allows, sharp
//     (whole-number scale, then one smooth step), in its palette's colours;
//   - the AudioContext runs, its sound device takes sound as its clock runs,
//     and the song position heard moves on;
//   - ?card=sb asks for the model and takes the answer; ?card=none ends.
// In Chromium also, through its protocol: a phone's screen with touch (a tap
// starts, a tap chooses the model, a tap on the "next" control moves on as
// ESC does; the picture across the width at 390 x 844), the page in a hidden
// tab (picture and sound stand still and go on), the sound without
// AudioWorklet, a browser without WebAssembly or Web Audio, and a file that
// fails to load.
'use strict';

const assert = require('assert');
const path = require('path');
const {ENGINES, launch, serve} = require('./browsers.js');

const site = path.resolve(process.argv[2] || 'build-web/site');
const engines = process.argv.length > 3 ? process.argv.slice(3) : ENGINES;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The trace lines so far, parsed.
function traced(page) {
  return page.console.filter((m) => m.type === 'info' && m.text.startsWith('quox '))
      .map((m) => JSON.parse(m.text.slice(5)));
}

function waitForEvent(page, test, seconds, what) {
  return page.waitFor(() => traced(page).find(test), seconds, what);
}

const scene = (name) => (e) => e.event === 'scene' && e.name === name;

// Where the page shows the canvas, in device pixels, and its own size.
async function canvasPlacement(page) {
  return page.evaluate(`(() => {
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect(), d = devicePixelRatio;
    return {x: r.left * d, y: r.top * d, w: r.width * d, h: r.height * d, width: c.width, height: c.height,
            areaW: innerWidth * d, areaH: innerHeight * d, ratio: d};
  })()`);
}

// The picture is 4:3, centred, as large as the page allows, on a canvas of a
// whole multiple of the screen's pixels (`cols` x `rows`).
function checkPlacement(p, cols, rows, what) {
  assert.ok(Math.abs(p.w * 3 - p.h * 4) <= 4, `${what}: ${p.w} x ${p.h} is not 4:3`);
  assert.ok(Math.abs(p.w - p.areaW) <= 1 || Math.abs(p.h - p.areaH) <= 1,
            `${what}: ${p.w} x ${p.h} does not fill the page's ${p.areaW} x ${p.areaH}`);
  assert.ok(Math.abs(p.x * 2 + p.w - p.areaW) <= 2 && Math.abs(p.y * 2 + p.h - p.areaH) <= 2,
            `${what}: the picture is not centred`);
  assert.ok(p.width % cols === 0 && p.height % rows === 0 && p.width >= p.w && p.height >= p.h,
            `${what}: canvas ${p.width} x ${p.height} is not a whole multiple of ${cols} x ${rows} ` +
            `shrunk to ${p.w} x ${p.h}`);
}

// Counts the screenshot's pixels inside and outside the picture: inside,
// those of each colour listed; outside, those that are not black.
function census(shot, p, colours) {
  const inside = new Map(colours.map((c) => [c.join(), 0]));
  let insideCount = 0, litOutside = 0, other = 0;
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const i = (y * shot.width + x) * 4;
      const rgb = [shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]];
      // A pixel's width from the picture's edges, which the smooth step blends.
      const edge = x < p.x + 2 || x >= p.x + p.w - 2 || y < p.y + 2 || y >= p.y + p.h - 2;
      const within = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
      if (!within) {
        // Engines round a fractional place differently: a pixel or two of the edge.
        if (rgb.some((v) => v > 8) && !(x >= p.x - 3 && x < p.x + p.w + 3 && y >= p.y - 3 && y < p.y + p.h + 3))
          ++litOutside;
        continue;
      }
      if (edge) continue;
      ++insideCount;
      const key = rgb.join();
      if (inside.has(key)) inside.set(key, inside.get(key) + 1);
      else ++other;
    }
  }
  return {inside, insideCount, other, litOutside};
}

// A new tab with the page; resolves when the program has drawn the invitation.
async function showOnce(browser, base, query) {
  const page = await browser.newPage();
  await page.navigate(base + query);
  for (let i = 0; i < 150; ++i) {
    const p = await canvasPlacement(page);
    if (p.w > 0 && p.width >= 640) return page;
    await sleep(100);
  }
  throw new Error('no invitation within 15 s: ' +
                  await page.evaluate("document.getElementById('message').textContent"));
}

// The page's text before the start, and whether it fits the window.
function introduction(page) {
  return page.evaluate(`(() => {
    const intro = document.getElementById('intro'), box = intro.getBoundingClientRect();
    const meta = (key) => { const m = document.querySelector('meta[name="' + key + '"], meta[property="' + key + '"]');
                            return m ? m.content : null; };
    const icon = document.querySelector('link[rel="icon"]');
    return {text: intro.innerText, visible: getComputedStyle(intro).display !== 'none',
            links: [...intro.querySelectorAll('a')].map((a) => a.getAttribute('href')),
            inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5,
            overflows: intro.scrollHeight > intro.clientHeight + 1 ||
                       document.documentElement.scrollHeight > innerHeight + 1 ||
                       document.documentElement.scrollWidth > innerWidth + 1,
            fontSize: parseFloat(getComputedStyle(intro).fontSize),
            description: meta('description'), ogTitle: meta('og:title'), ogDescription: meta('og:description'),
            ogImage: meta('og:image'), icon: icon && icon.getAttribute('href'),
            noscript: (document.querySelector('noscript') || {}).textContent || ''};
  })()`);
}

// Whether a path of the site loads (relative to the page), and its type.
function fetched(page, name) {
  return page.evaluate(`fetch(${JSON.stringify(name)}).then((r) => r.ok ? r.blob().then((b) => b.type + ' ' + b.size) : 'HTTP ' + r.status)`);
}

function checkIntroduction(intro, what) {
  assert.ok(intro.visible, `${what}: no introduction`);
  for (const words of [/1997/, /three minutes/i, /sound/i, /ESC/, /Alt\+Enter/, /double tap/i, /F12/,
                       /flash/i, /\?card=gus/, /\?card=sb/])
    assert.match(intro.text, words, `${what}: the introduction does not say ${words}`);
  assert.deepStrictEqual(intro.links, ['?card=gus', '?card=sb'], `${what}: the card links`);
  assert.ok(intro.inside, `${what}: the introduction goes past the window`);
  assert.ok(!intro.overflows, `${what}: the page scrolls`);
  assert.ok(intro.fontSize >= 9, `${what}: text of ${intro.fontSize} px`);
}

// The sound: the context's state, its clock, and what the worklet took (at the program's rate).
function audioState(page) {
  return page.evaluate(`(() => {
    const a = Module.quoxAudio, c = Module.quoxAudioContext;
    return {state: c && c.state, time: c && c.currentTime, rate: a ? a.rate : 0, frames: a ? a.frames : -1,
            heard: a ? a.heard : -1, opened: a ? a.opened : 0, buffer: a ? a.bufferLength : 0};
  })()`);
}

// The checks every engine runs, in order, on one browser.
const ENGINE_CHECKS = [
  ['the page says what it is, in text that fits, with its description, image and icon', async (t) => {
    t.page = await showOnce(t.browser, t.server.url, '?trace');
    const intro = await introduction(t.page);
    checkIntroduction(intro, 'the window');
    for (const key of ['description', 'ogTitle', 'ogDescription', 'ogImage', 'icon'])
      assert.ok(intro[key], `no ${key} in the head`);
    assert.match(intro.noscript, /JavaScript/);
    assert.ok(!/^(\/|[a-z]+:)/.test(intro.ogImage) && !/^(\/|[a-z]+:)/.test(intro.icon), 'paths not relative');
    assert.match(await fetched(t.page, intro.ogImage), /^image\/png \d+/, 'the Open Graph image');
    assert.match(await fetched(t.page, intro.icon), /^image\/png \d+/, 'the icon');
  }],

  ['the invitation at 4:3 in the text screen\'s colours', async (t) => {
    const p = await canvasPlacement(t.page);
    checkPlacement(p, 640, 200, 'invitation');
    // The canvas alone: the page's own text is put aside for the count.
    await t.page.evaluate("document.getElementById('intro').style.visibility = 'hidden'");
    const shot = await t.page.screenshot();
    await t.page.evaluate("document.getElementById('intro').style.visibility = ''");
    // Light grey (VGA 42, 42, 42) on black, and their blends at the
    // glyphs' edges: nothing of another hue.
    const c = census(shot, p, [[0, 0, 0], [170, 170, 170]]);
    assert.strictEqual(c.litOutside, 0, 'something is drawn outside the picture');
    assert.ok(c.inside.get('170,170,170') > 500, 'no invitation text on the screen');
    assert.ok(c.other < c.insideCount * 0.02, `${c.other} pixels of other colours`);
    assert.strictEqual(traced(t.page).length, 0, 'the show started before a key');
  }],

  ['a key starts the show: the starfield, then the title at song 1 order 0 row 40', async (t) => {
    await t.page.pressKey(' ');
    const star = await waitForEvent(t.page, scene('RunStarfield'), 10, 'starfield');
    assert.deepStrictEqual([star.song, star.order], [1, 0]);
    const intro = await introduction(t.page);
    assert.ok(!intro.visible, 'the introduction stays over the show');
    const title = await waitForEvent(t.page, scene('RunTitleScene'), 20, 'title scene');
    assert.deepStrictEqual([title.song, title.order, title.row], [1, 0, 40]);
    assert.ok(title.t > star.t + 2, `the starfield lasted ${title.t - star.t} s`);
    const keys = traced(t.page).filter((e) => e.event === 'key');
    assert.deepStrictEqual(keys, [], 'the starting key reached the show');
  }],

  ['the title at 4:3 as large as the window allows, in its palette\'s colours', async (t) => {
    await sleep(1500);
    const p = await canvasPlacement(t.page);
    checkPlacement(p, 320, 200, 'title');
    const shot = await t.page.screenshot();
    // White ground, the black logo (palette entries 63 and 0 of 6 bits).
    const c = census(shot, p, [[0, 0, 0], [255, 255, 255]]);
    assert.strictEqual(c.litOutside, 0, 'something is drawn outside the picture');
    assert.ok(c.inside.get('255,255,255') > c.insideCount * 0.8, 'the ground is not white');
    assert.ok(c.inside.get('0,0,0') > 1000, 'no logo');
    assert.ok(c.other < c.insideCount * 0.03, `${c.other} pixels of other colours`);
    // Every engine here has software GL only (Chromium without its GPU,
    // Firefox headless, WebKit on Xvfb's llvmpipe, which it calls "Apple
    // GPU"): the picture goes on a 2D canvas.
    const gl = await t.page.evaluate('({webgl: Module.quoxWebGl, pass: Module.quoxWebGlPass})');
    assert.strictEqual(gl.webgl, false, `WebGL taken on software GL (a pass of ${gl.pass} ms)`);
  }],

  ['the AudioContext runs, its device takes sound as its clock runs, the position heard moves on', async (t) => {
    // Three seconds on one opening of the device (it opens again at the
    // song switch).
    let before, after;
    for (let attempt = 0; attempt < 5; ++attempt) {
      before = await audioState(t.page);
      await sleep(3000);
      after = await audioState(t.page);
      if (after.opened === before.opened) break;
    }
    assert.strictEqual(after.state, 'running');
    const clock = after.time - before.time;
    assert.ok(clock > 2.4, `the context's clock moved ${clock} s in 3 s`);
    // The worklet reports every few blocks: two reports either way.
    const taken = after.frames - before.frames, expected = clock * after.rate;
    assert.ok(Math.abs(taken - expected) <= 2 * after.buffer + expected * 0.005,
              `the device took ${taken} frames while its clock ran ${expected.toFixed(0)}`);
    assert.ok(after.heard > before.heard, 'the heard position stood still');
    if (t.page.refresh) await t.page.refresh();
    const lines = traced(t.page);
    const last = lines[lines.length - 1];
    assert.ok(last.song === 2 || last.order > 0 || last.row > 40, 'no later event than the title');
    await t.page.close();
  }],

  ['?card=sb asks for the model; key 4 (SB 16) starts the music', async (t) => {
    const sb = await showOnce(t.browser, t.server.url, '?card=sb&trace');
    await sb.pressKey('Enter');
    await sleep(1500);
    if (sb.refresh) await sb.refresh();
    assert.strictEqual(traced(sb).length, 0, 'the show went on without an answer');
    await sb.pressKey('4');
    const play = await waitForEvent(sb, (e) => e.event === 'play', 10, 'song start');
    assert.strictEqual(play.song, 1);
    assert.deepStrictEqual(traced(sb).filter((e) => e.event === 'key').map((e) => e.key), ['4']);
    await sb.close();
  }],

  ['?card=none says what is needed and ends', async (t) => {
    const none = await showOnce(t.browser, t.server.url, '?card=none&trace');
    await none.pressKey('x');
    const end = await waitForEvent(none, (e) => e.event === 'end', 10, 'end');
    assert.strictEqual(end.code, 0);
    assert.ok(!traced(none).some((e) => e.event === 'play'), 'music without a card');
    await none.close();
  }],
];

// --- Chromium only: a phone's screen, a hidden tab, a failed load ------------------

// A phone's screen of `size` CSS pixels, with touch.
async function phone(page, size) {
  await page.send('Emulation.setDeviceMetricsOverride', {width: size[0], height: size[1], deviceScaleFactor: 1,
                                                          mobile: true});
  await page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
}

async function tap(page, x, y) {
  await page.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
  await page.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
}

// The centre of an element in CSS pixels, and whether it shows.
function placeOf(page, selector) {
  return page.evaluate(`(() => {
    const e = document.querySelector(${JSON.stringify(selector)});
    if (!e) return null;
    const r = e.getBoundingClientRect(), shown = getComputedStyle(e);
    return {x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left, top: r.top, right: r.right,
            bottom: r.bottom, shown: shown.display !== 'none' && shown.visibility !== 'hidden' && r.width > 0};
  })()`);
}

async function newPhonePage(t, size, query) {
  const page = await t.browser.newPage();
  await phone(page, size);
  await page.navigate(t.server.url + query);
  for (let i = 0; i < 150; ++i) {
    const p = await canvasPlacement(page);
    if (p.w > 0 && p.width >= 640) return page;
    await sleep(100);
  }
  throw new Error('no invitation within 15 s');
}

// Whether the page is hidden, through the protocol: another tab in front.
async function hideFor(t, page, ms) {
  const other = await t.browser.newPage();
  await other.send('Page.bringToFront');
  await other.evaluate('1');
  const hidden = await page.evaluate('document.visibilityState');
  await sleep(ms);
  await page.send('Page.bringToFront');
  await other.close();
  return hidden;
}

const CHROMIUM_CHECKS = [
  ['a phone in portrait and landscape: the picture fills the width or the height at 4:3, the text fits', async (t) => {
    for (const size of [[390, 844], [844, 390], [360, 640]]) {
      const page = await newPhonePage(t, size, '?trace');
      const what = `${size[0]} x ${size[1]}`;
      const p = await canvasPlacement(page);
      checkPlacement(p, 640, 200, what);
      checkIntroduction(await introduction(page), what);
      await page.close();
    }
  }],

  ['a tap starts the show; a tap elsewhere does nothing; a tap on "next" moves on as ESC does', async (t) => {
    const page = await newPhonePage(t, [390, 844], '?trace');
    // A tap on the text's link is the link's, not the start.
    await tap(page, 195, 780);
    await waitForEvent(page, scene('RunStarfield'), 10, 'starfield');
    await waitForEvent(page, scene('RunTitleScene'), 20, 'title scene');
    // The title at 4:3 across the width of the screen, in its palette's colours.
    const p = await canvasPlacement(page);
    checkPlacement(p, 320, 200, 'title on the phone');
    assert.ok(Math.abs(p.w - 390) <= 1, `the picture is ${p.w} wide on a screen of 390`);
    const c = census(await page.screenshot(), p, [[0, 0, 0], [255, 255, 255]]);
    assert.ok(c.inside.get('255,255,255') > c.insideCount * 0.8, 'the ground is not white');
    assert.strictEqual(c.litOutside, 0, 'something is drawn outside the picture');
    // A tap on the picture shows the control over the border, and moves nothing on.
    const control = await placeOf(page, '#next');
    assert.ok(control && !control.shown, 'the control shows before a touch');
    await tap(page, 195, 422);
    await sleep(300);
    const shown = await placeOf(page, '#next');
    assert.ok(shown.shown, 'no control after a touch');
    assert.ok(shown.top >= p.y + p.h || shown.bottom <= p.y, 'the control is over the picture');
    // The scroller takes keys: ESC moves on to the tunnel.
    await waitForEvent(page, scene('RunScrollerScene'), 30, 'scroller');
    await sleep(500);
    assert.ok(!traced(page).some((e) => e.event === 'key'), 'a stray tap was a key');
    await tap(page, 195, 422);
    await sleep(300);
    const again = await placeOf(page, '#next');
    await tap(page, again.x, again.y);
    const esc = await waitForEvent(page, (e) => e.event === 'key', 5, 'ESC');
    assert.strictEqual(esc.key, 'esc');
    const tunnel = await waitForEvent(page, scene('RunTunnelScene'), 5, 'the tunnel after ESC');
    assert.ok(tunnel.t - esc.t < 1, `the tunnel came ${tunnel.t - esc.t} s after ESC`);
    await page.close();
  }],

  ['?card=sb on a touch screen: a tap on each model sends its key', async (t) => {
    for (const [model, key] of [['SB 1.x', '1'], ['SB 2.x', '2'], ['SB Pro', '3'], ['SB 16', '4']]) {
      const page = await newPhonePage(t, [390, 844], '?card=sb&trace');
      await tap(page, 195, 300);
      let button = null;
      for (let i = 0; i < 50 && !(button && button.shown); ++i) {
        await sleep(100);
        button = await placeOf(page, `#models [data-key="${key}"]`);
      }
      assert.ok(button && button.shown, `no button for ${model}`);
      assert.strictEqual(await page.evaluate(`document.querySelector('#models [data-key="${key}"]').textContent`),
                         model);
      await tap(page, button.x, button.y);
      const play = await waitForEvent(page, (e) => e.event === 'play', 10, `song start with ${model}`);
      assert.strictEqual(play.song, 1);
      assert.deepStrictEqual(traced(page).filter((e) => e.event === 'key').map((e) => e.key), [key]);
      assert.ok(!(await placeOf(page, '#models')).shown, 'the models stay after the choice');
      await page.close();
    }
  }],

  ['a hidden tab: picture and sound stand still, then go on from the same place', async (t) => {
    const page = await showOnce(t.browser, t.server.url, '?trace');
    await page.pressKey(' ');
    await waitForEvent(page, scene('RunTitleScene'), 20, 'title scene');
    await sleep(1000);
    const before = await page.evaluate('({heard: Module.quoxAudio.heard, at: performance.now()})');
    const hidden = await hideFor(t, page, 3000);
    assert.strictEqual(hidden, 'hidden', 'the tab did not hide');
    await sleep(1000);
    const after = await page.evaluate('({heard: Module.quoxAudio.heard, at: performance.now(), ' +
                                      'rate: Module.quoxAudio.rate})');
    // Visible for about 1 s of the 4 s: the song moved on by no more than that.
    const moved = (after.heard - before.heard) / after.rate, wall = (after.at - before.at) / 1000;
    assert.ok(wall > 3.9, `the wall clock moved ${wall} s`);
    assert.ok(moved > 0.3 && moved < wall - 2.5, `the song moved ${moved.toFixed(2)} s in ${wall.toFixed(2)} s ` +
              'of which 3 s hidden');
    // The scroller starts on its place in the song, as natively (song 2 order 2 row 0).
    const scroller = await waitForEvent(page, scene('RunScrollerScene'), 30, 'scroller');
    assert.deepStrictEqual([scroller.song, scroller.order, scroller.row], t.native.scroller);
    await page.close();
  }],

  ['without AudioWorklet (an insecure page) the sound plays through the larger buffer', async (t) => {
    const page = await t.browser.newPage();
    await page.send('Page.addScriptToEvaluateOnNewDocument', {source: 'delete window.AudioWorkletNode;'});
    await page.navigate(t.server.url + '?trace');
    await sleep(1000);
    await page.pressKey(' ');
    await waitForEvent(page, scene('RunStarfield'), 10, 'starfield');
    const before = await audioState(page);
    await sleep(3000);
    const after = await audioState(page);
    assert.strictEqual(await page.evaluate('Module.quoxAudio.worklet'), false, 'a worklet without AudioWorkletNode');
    const clock = after.time - before.time, taken = after.frames - before.frames, expected = clock * after.rate;
    assert.ok(clock > 2.4, `the context's clock moved ${clock} s in 3 s`);
    assert.ok(Math.abs(taken - expected) <= 2 * after.buffer + expected * 0.005,
              `the device took ${taken} frames while its clock ran ${expected.toFixed(0)}`);
    assert.ok(after.heard > before.heard, 'the heard position stood still');
    await page.close();
  }],

  ['a browser without WebAssembly or Web Audio, or a file that fails to load, is said in one line', async (t) => {
    const cases = [
      ['no WebAssembly', 'delete window.WebAssembly;', null, /no WebAssembly/],
      ['no Web Audio', 'delete window.AudioContext; delete window.webkitAudioContext;', null, /no Web Audio/],
      ['quox.res not found', '', '*quox.res*', /quox\.res: 404/],
      ['quox.js not found', '', '*quox.js*', /quox\.js did not load/],
    ];
    for (const [what, script, refused, said] of cases) {
      const page = await t.browser.newPage();
      if (script) await page.send('Page.addScriptToEvaluateOnNewDocument', {source: script});
      if (refused) {
        await page.send('Fetch.enable', {patterns: [{urlPattern: refused}]});
        page.browser.on((message) => {
          if (message.sessionId === page.sessionId && message.method === 'Fetch.requestPaused')
            page.send('Fetch.fulfillRequest', {requestId: message.params.requestId, responseCode: 404, body: ''});
        });
      }
      await page.navigate(t.server.url);
      let line = '';
      for (let i = 0; i < 50 && !line; ++i) {
        await sleep(100);
        line = await page.evaluate("document.getElementById('message').textContent");
      }
      assert.match(line, said, what);
      assert.ok(!line.includes('\n'), `${what}: more than one line`);
      assert.ok((await introduction(page)).visible, `${what}: the introduction went`);
      await page.close();
    }
  }],
];

async function runChecks(label, checks, context) {
  let passed = 0, failed = 0;
  for (const [name, body] of checks) {
    try {
      await body(context);
      console.log(`ok    [${label}] ${name}`);
      ++passed;
    } catch (error) {
      console.log(`FAIL  [${label}] ${name}: ${error.message}`);
      ++failed;
    }
  }
  return {passed, failed};
}

async function main() {
  const server = await serve(site);
  const totals = {passed: 0, failed: 0};
  const add = (result) => {
    totals.passed += result.passed;
    totals.failed += result.failed;
  };
  try {
    for (const engine of engines) {
      let browser;
      try {
        browser = await launch(engine, [1280, 960]);
      } catch (error) {
        console.log(`FAIL  [${engine}] the browser does not start: ${error.message}`);
        ++totals.failed;
        continue;
      }
      try {
        add(await runChecks(engine, ENGINE_CHECKS, {browser, server, engine}));
        if (engine === 'chromium')
          add(await runChecks(engine, CHROMIUM_CHECKS, {browser, server, engine, native: {scroller: [2, 2, 0]}}));
      } finally {
        await browser.close();
      }
    }
  } finally {
    server.close();
  }
  console.log(`page: ${totals.passed} passed, ${totals.failed} failed`);
  if (totals.failed) process.exit(1);
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
