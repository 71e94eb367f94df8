// Debian's chromium, headless, driven over --remote-debugging-pipe (the
// DevTools protocol, one JSON message per NUL-terminated frame on fds 3 and
// 4). The interface is tests/web/browsers.js's; send() also gives the
// protocol itself (touch, device metrics, the page's lifecycle).
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {waitFor, decodePng} = require('./browsers.js');

// The keys the tests press: their code, key code and text.
const KEYS = {
  ' ': ['Space', 32, ' '], 'Enter': ['Enter', 13, '\r'], 'Escape': ['Escape', 27, ''],
  '4': ['Digit4', 52, '4'], 'x': ['KeyX', 88, 'x'],
};

const CHROMIUM = process.env.QUOX_CHROMIUM || '/usr/bin/chromium';

class Browser {
  // Starts chromium with a fresh profile; `size` is the window's [width, height].
  static async launch(size = [1280, 960]) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-chromium-'));
    const args = [
      '--headless', '--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, `--window-size=${size[0]},${size[1]}`, '--remote-debugging-pipe',
    ];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    const child = childProcess.spawn(CHROMIUM, args, {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    const browser = new Browser(child, profile);
    await browser.send('Target.setDiscoverTargets', {discover: false});
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.pids = [child.pid];
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = '';
    this.exited = new Promise((resolve) => child.on('exit', resolve));
    child.stderr.on('data', (chunk) => { this.stderr = (this.stderr + chunk).slice(-4000); });
    let buffered = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      let end;
      while ((end = buffered.indexOf(0)) >= 0) {
        const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
        buffered = buffered.subarray(end + 1);
        this.receive(message);
      }
    });
    this.exited.then(() => {
      for (const {reject} of this.pending.values()) reject(new Error('chromium ended: ' + this.stderr));
      this.pending.clear();
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  on(listener) { this.listeners.push(listener); }

  // A new tab with the protocol's domains on; returns a Page.
  async newPage() {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, sessionId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise((resolve) => setTimeout(resolve, 3000))]);
    } catch (error) {
      // already gone
    }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.console = [];  // {type, text, time}
    this.errors = [];
    browser.on((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === 'Runtime.consoleAPICalled') {
        const text = message.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
        this.console.push({type: message.params.type, text, time: Date.now()});
      } else if (message.method === 'Runtime.exceptionThrown') {
        this.errors.push(message.params.exceptionDetails.exception?.description ||
                         message.params.exceptionDetails.text);
      }
    });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
    if (result.exceptionDetails) throw new Error(`${expression}: ${result.exceptionDetails.text}`);
    return result.result.value;
  }

  async navigate(url) {
    const loaded = new Promise((resolve) => {
      const listener = (message) => {
        if (message.sessionId === this.sessionId && message.method === 'Page.loadEventFired') resolve();
      };
      this.browser.on(listener);
    });
    await this.send('Page.navigate', {url});
    await loaded;
  }

  // Presses and releases a key, as a person at the keyboard would.
  async pressKey(key) {
    if (!KEYS[key]) throw new Error(`no key "${key}"`);
    const [code, keyCode, text] = KEYS[key];
    const base = {key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode};
    await this.send('Input.dispatchKeyEvent', {type: 'keyDown', ...base, ...(text ? {text} : {})});
    await this.send('Input.dispatchKeyEvent', {type: 'keyUp', ...base});
  }

  // The tab's picture as {width, height, rgba}.
  async screenshot() {
    const {data} = await this.send('Page.captureScreenshot', {format: 'png'});
    return decodePng(Buffer.from(data, 'base64'));
  }

  // A click of the left button at (x, y) in CSS pixels.
  async click(x, y) {
    for (const type of ['mousePressed', 'mouseReleased'])
      await this.send('Input.dispatchMouseEvent', {type, x, y, button: 'left', buttons: 1, clickCount: 1});
  }

  waitFor(test, seconds, what) { return waitFor(this, test, seconds, what); }

  close() { return this.send('Page.close').catch(() => {}); }
}

module.exports = {Browser, KEYS};
