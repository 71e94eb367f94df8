// The page's ?card= in headless Chromium: node tests/web/page_card_test.js SITE_DIR
//   - a name the program's table of cards does not hold for the page (among
//     them the names of a JavaScript object's own members, and --card's
//     models) is the page's one line, and the show never starts;
//   - ?card=gus, the default written out, draws the invitation.
// (?card=sb, ?card=none and no ?card=: tests/web/page_test.js.)
'use strict';

const assert = require('assert');
const path = require('path');
const {Browser} = require('./chromium.js');
const {serve} = require('./browsers.js');

const site = path.resolve(process.argv[2] || 'build-web/site');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The line on the page, and the width the canvas is shown at (0 until the
// program places it).
const state = `(() => ({message: document.getElementById('message').textContent,
                        width: document.getElementById('canvas').getBoundingClientRect().width}))()`;

async function main() {
  const server = await serve(site);
  const browser = await Browser.launch([640, 480]);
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
    for (const card of ['bogus', 'constructor', '__proto__', 'toString', 'hasOwnProperty', '', 'sb16', 'GUS']) {
      await check(`?card=${card} is refused with the page's line`, async () => {
        const page = await browser.newPage();
        await page.navigate(`${server.url}?card=${encodeURIComponent(card)}&trace`);
        let seen;
        for (let i = 0; i < 200 && !(seen = await page.evaluate(state)).message; ++i) await sleep(100);
        assert.strictEqual(seen.message, `Unknown card "${card}": use ?card=gus, ?card=sb or ?card=none.`);
        // Nothing drawn and nothing started, not even by a key.
        await page.pressKey(' ', 'Space', 32, ' ');
        await sleep(1000);
        assert.strictEqual((await page.evaluate(state)).width, 0, 'the canvas was drawn');
        assert.deepStrictEqual(page.console.filter((m) => m.text.startsWith('quox ')), [], 'the show started');
        assert.deepStrictEqual(page.errors, []);
        await page.send('Page.close').catch(() => {});
      });
    }
    await check('?card=gus draws the invitation', async () => {
      const page = await browser.newPage();
      await page.navigate(`${server.url}?card=gus`);
      let seen;
      for (let i = 0; i < 200 && !(seen = await page.evaluate(state)).width; ++i) await sleep(100);
      assert.ok(seen.width > 0, 'the canvas was never placed');
      assert.strictEqual(seen.message, '');
      await page.send('Page.close').catch(() => {});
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
