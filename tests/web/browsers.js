// The browsers the page is tested in, behind one interface, and a static
// server for a folder on 127.0.0.1. Debian's packages only, no npm packages:
//   chromium  headless, the DevTools protocol over --remote-debugging-pipe (chromium.js)
//   firefox   firefox-esr, headless, Marionette (webdriver.js)
//   webkit    WebKitGTK's MiniBrowser through WebKitWebDriver, on its own Xvfb (webdriver.js)
//
// launch(engine, [width, height]) resolves to a browser with
//   newPage()              a new tab, in front
//   close()
//   pids                   the browser's processes (and the servers it draws and plays
//                          through), for their processor time
// and each page has
//   navigate(url)          loads it; the page's console is recorded from then on
//   evaluate(expression)   its value (JSON), awaited if it is a promise
//   pressKey(key)          a key pressed and released ('Enter', 'Escape', ' ', '4', 'x')
//   click(x, y)            a mouse click at a place in CSS pixels
//   screenshot()           the tab's picture as {width, height, rgba}
//   console, errors        [{type, text}] and the uncaught errors so far
//   waitFor(test, seconds, what)   until test(console) is true
//   close()
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const ENGINES = ['chromium', 'firefox', 'webkit'];

async function launch(engine, size = [1280, 960]) {
  if (engine === 'chromium') return require('./chromium.js').Browser.launch(size);
  if (engine === 'firefox') return require('./webdriver.js').launchFirefox(size);
  if (engine === 'webkit') return require('./webdriver.js').launchWebKit(size);
  throw new Error(`unknown browser "${engine}": use ${ENGINES.join(', ')}`);
}

// Serves `dir` on 127.0.0.1 at a port the system picks; resolves to
// {url, close()}. `log` receives every path asked for, with its size.
function serve(folder, log) {
  const dir = path.resolve(folder);
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png'};
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch (error) {  // '//x', '%zz': no path of the folder
      response.writeHead(400).end();
      return;
    }
    const file = path.join(dir, path.normalize(name.endsWith('/') ? name + 'index.html' : name));
    if (file !== dir && !file.startsWith(dir + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      if (log) log(name, bytes.length);
      response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                               'Content-Length': bytes.length});
      response.end(bytes);
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()});
    });
  });
}

// Polls `test(page.console)` until it is true; rejects on a page error or
// after `seconds`. `page.refresh()` brings the console up to date first.
async function waitFor(page, test, seconds, what) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    if (page.refresh) await page.refresh();
    const found = test(page.console);
    if (found) return found;
    if (page.errors.length) throw new Error('page error: ' + page.errors[0]);
    if (Date.now() > deadline) throw new Error(`no ${what} within ${seconds} s`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// An 8-bit RGB or RGBA PNG, not interlaced (what the browsers write).
function decodePng(bytes) {
  let offset = 8, width = 0, height = 0, colourType = 0;
  const idat = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('PNG: only 8-bit, not interlaced');
      colourType = body[9];
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const channels = {2: 3, 6: 4}[colourType];
  if (!channels) throw new Error('PNG: colour type ' + colourType);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rgba = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride), line = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const source = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      let value = source[i];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = value & 255;
    }
    for (let x = 0; x < width; ++x) {
      for (let k = 0; k < 3; ++k) rgba[(y * width + x) * 4 + k] = line[x * channels + k];
      rgba[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    [previous, line] = [line, previous];
  }
  return {width, height, rgba};
}

module.exports = {ENGINES, launch, serve, waitFor, decodePng};
