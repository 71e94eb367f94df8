// The page in headless Chromium: node tests/web/page_test.js SITE_DIR
//   - the invitation on the starting text screen, at 4:3, in the text colours;
//   - a key starts the show and is not given to it; the trace shows the
//     starfield, then the title at song 1 order 0 row 40;
//   - the title's picture at 4:3, as large as the window allows, sharp
//     (whole-number scale, then one smooth step), in its palette's colours;
//   - the AudioContext runs and the song position heard moves on;
//   - ?card=sb asks for the model and takes the answer; ?card=none ends.
'use strict';

const assert = require('assert');
const path = require('path');
const {Browser, serve} = require('./chromium.js');

const site = path.resolve(process.argv[2] || 'build-web/site');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The trace lines so far, parsed.
function traced(page) {
  return page.console.filter((m) => m.type === 'info' && m.text.startsWith('quox '))
      .map((m) => JSON.parse(m.text.slice(5)));
}

function waitForEvent(page, test, seconds, what) {
  return page.waitFor(() => traced(page).find(test), seconds, what);
}

// Where the page shows the canvas, in device pixels, and its own size.
async function canvasPlacement(page) {
  return page.evaluate(`(() => {
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect(), d = devicePixelRatio;
    return {x: r.left * d, y: r.top * d, w: r.width * d, h: r.height * d, width: c.width, height: c.height,
            areaW: innerWidth * d, areaH: innerHeight * d};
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
        if (rgb.some((v) => v > 8) && !(x >= p.x - 2 && x < p.x + p.w + 2 && y >= p.y - 2 && y < p.y + p.h + 2))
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

async function showOnce(browser, base, query) {
  const page = await browser.newPage();
  await page.navigate(base + query);
  // Until the program draws the invitation, the canvas has no size.
  for (let i = 0; i < 100; ++i) {
    const p = await canvasPlacement(page);
    if (p.w > 0 && p.width >= 640) break;
    await sleep(100);
  }
  return page;
}

async function main() {
  const server = await serve(site);
  const browser = await Browser.launch([1280, 960]);
  let failed = false;
  const check = async (name, body) => {
    try {
      await body();
      console.log(`ok    ${name}`);
    } catch (error) {
      failed = true;
      console.log(`FAIL  ${name}: ${error.message}`);
    }
  };
  try {
    let page;
    await check('the invitation at 4:3 in the text screen\'s colours', async () => {
      page = await showOnce(browser, server.url, '?trace');
      const p = await canvasPlacement(page);
      checkPlacement(p, 640, 200, 'invitation');
      const shot = await page.screenshot();
      // Light grey (VGA 42, 42, 42) on black, and their blends at the
      // glyphs' edges: nothing of another hue.
      const c = census(shot, p, [[0, 0, 0], [170, 170, 170]]);
      assert.strictEqual(c.litOutside, 0, 'something is drawn outside the picture');
      assert.ok(c.inside.get('170,170,170') > 500, 'no invitation text on the screen');
      assert.ok(c.other < c.insideCount * 0.02, `${c.other} pixels of other colours`);
      assert.strictEqual(traced(page).length, 0, 'the show started before a key');
    });

    await check('a key starts the show: the starfield, then the title at song 1 order 0 row 40', async () => {
      await page.pressKey(' ', 'Space', 32, ' ');
      const star = await waitForEvent(page, (e) => e.event === 'scene' && e.name === 'RunStarfield', 10,
                                      'starfield');
      assert.deepStrictEqual([star.song, star.order], [1, 0]);
      const title = await waitForEvent(page, (e) => e.event === 'scene' && e.name === 'RunTitleScene', 20,
                                       'title scene');
      assert.deepStrictEqual([title.song, title.order, title.row], [1, 0, 40]);
      assert.ok(title.t > star.t + 2, `the starfield lasted ${title.t - star.t} s`);
      const keys = traced(page).filter((e) => e.event === 'key');
      assert.deepStrictEqual(keys, [], 'the starting key reached the show');
    });

    await check('the title at 4:3 as large as the window allows, in its palette\'s colours', async () => {
      await sleep(1500);
      const p = await canvasPlacement(page);
      checkPlacement(p, 320, 200, 'title');
      const shot = await page.screenshot();
      // White ground, the black logo (palette entries 63 and 0 of 6 bits).
      const c = census(shot, p, [[0, 0, 0], [255, 255, 255]]);
      assert.strictEqual(c.litOutside, 0, 'something is drawn outside the picture');
      assert.ok(c.inside.get('255,255,255') > c.insideCount * 0.8, 'the ground is not white');
      assert.ok(c.inside.get('0,0,0') > 1000, 'no logo');
      assert.ok(c.other < c.insideCount * 0.03, `${c.other} pixels of other colours`);
    });

    await check('the AudioContext runs and the song position heard moves on', async () => {
      const audio = () => page.evaluate(`(() => {
        const a = Module.quoxAudio, c = Module.quoxAudioContext;
        return {state: c && c.state, time: c && c.currentTime, frames: a ? a.frames : -1, heard: a ? a.heard : -1,
                opened: a ? a.opened : 0};
      })()`);
      // A second apart on one opening of the device (it opens again at the
      // song switch).
      let before, after;
      for (let attempt = 0; attempt < 5; ++attempt) {
        before = await audio();
        await sleep(1000);
        after = await audio();
        if (after.opened === before.opened) break;
      }
      assert.strictEqual(after.state, 'running');
      assert.ok(after.time - before.time > 0.8, `the context's clock moved ${after.time - before.time} s in 1 s`);
      assert.ok(after.frames - before.frames > 30000, 'the device took no sound');
      assert.ok(after.heard > before.heard, 'the heard position stood still');
      const lines = traced(page);
      const last = lines[lines.length - 1];
      assert.ok(last.song === 2 || last.order > 0 || last.row > 40, 'no later event than the title');
    });
    await page.send('Page.close').catch(() => {});

    await check('?card=sb asks for the model; key 4 (SB 16) starts the music', async () => {
      const sb = await showOnce(browser, server.url, '?card=sb&trace');
      await sb.pressKey('Enter', 'Enter', 13, '\r');
      await sleep(1500);
      assert.strictEqual(traced(sb).length, 0, 'the show went on without an answer');
      await sb.pressKey('4', 'Digit4', 52, '4');
      const play = await waitForEvent(sb, (e) => e.event === 'play', 10, 'song start');
      assert.strictEqual(play.song, 1);
      assert.deepStrictEqual(traced(sb).filter((e) => e.event === 'key').map((e) => e.key), ['4']);
      await sb.send('Page.close').catch(() => {});
    });

    await check('?card=none says what is needed and ends', async () => {
      const none = await showOnce(browser, server.url, '?card=none&trace');
      await none.pressKey('x', 'KeyX', 88, 'x');
      const end = await waitForEvent(none, (e) => e.event === 'end', 10, 'end');
      assert.strictEqual(end.code, 0);
      assert.ok(!traced(none).some((e) => e.event === 'play'), 'music without a card');
      await none.send('Page.close').catch(() => {});
    });
  } finally {
    await browser.close();
    server.close();
  }
  if (failed) process.exit(1);
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
