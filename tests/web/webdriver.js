// Firefox and WebKit behind tests/web/browsers.js's interface, through
// their WebDriver services:
//   - firefox-esr, headless, over Marionette (a TCP socket of messages
//     "LENGTH:JSON"), with a fresh profile whose preferences allow autoplay;
//   - WebKitGTK's MiniBrowser through WebKitWebDriver (W3C WebDriver over
//     HTTP), on an Xvfb of its own (-displayfd: the server picks a free display).
// WebDriver gives no console events: the page's console and its uncaught
// errors are kept in the page by a hook put in at navigate() and read on
// each refresh().
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const {waitFor, decodePng} = require('./browsers.js');

const FIREFOX = process.env.QUOX_FIREFOX || '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = process.env.QUOX_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const XVFB = '/usr/bin/Xvfb';

// WebDriver's key values of the keys the tests press.
const KEY_VALUES = {'Enter': '\uE007', 'Escape': '\uE00C'};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Keeps the page's console and errors in window.__quoxConsole.
const CONSOLE_HOOK = `
  if (!window.__quoxConsole) {
    const kept = window.__quoxConsole = {lines: [], errors: []};
    for (const type of ['log', 'info', 'warn', 'error']) {
      const original = console[type].bind(console);
      console[type] = function (...args) {
        kept.lines.push({type, text: args.map(String).join(' ')});
        original(...args);
      };
    }
    addEventListener('error', (event) => kept.errors.push(String(event.message)));
    addEventListener('unhandledrejection', (event) => kept.errors.push(String(event.reason)));
  }`;

// A child process's output kept for error messages (its last 4000 characters).
function keepOutput(child) {
  const kept = {text: ''};
  for (const stream of [child.stdout, child.stderr]) {
    if (stream) stream.on('data', (chunk) => { kept.text = (kept.text + chunk).slice(-4000); });
  }
  return kept;
}

// One of the browser's tabs. `browser.command(name, params)` runs a WebDriver
// command (by its W3C name) on the tab in front.
class Page {
  constructor(browser, handle) {
    this.browser = browser;
    this.handle = handle;
    this.console = [];
    this.errors = [];
  }

  async command(name, params) {
    if (this.browser.front !== this.handle) {
      await this.browser.command('switchToWindow', {handle: this.handle});
      this.browser.front = this.handle;
    }
    return this.browser.command(name, params);
  }

  async navigate(url) {
    await this.command('navigate', {url});
    await this.command('executeScript', {script: CONSOLE_HOOK, args: []});
  }

  // The expression's value; a promise is awaited.
  async evaluate(expression) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${expression}))
        .then((value) => done({value: value === undefined ? null : value}), (error) => done({error: String(error)}));`;
    const result = await this.command('executeAsyncScript', {script, args: []});
    if (result.error) throw new Error(`${expression}: ${result.error}`);
    return result.value;
  }

  async refresh() {
    const kept = await this.evaluate(`(() => {
      const kept = window.__quoxConsole;
      return kept ? {lines: kept.lines.splice(0), errors: kept.errors.splice(0)} : {lines: [], errors: []};
    })()`);
    const time = Date.now();
    for (const line of kept.lines) this.console.push({...line, time});
    this.errors.push(...kept.errors);
  }

  async pressKey(key) {
    const value = KEY_VALUES[key] || key;
    await this.command('performActions', {actions: [{type: 'key', id: 'keyboard', actions: [
      {type: 'keyDown', value}, {type: 'keyUp', value}]}]});
    await this.command('releaseActions', {});
  }

  async click(x, y) {
    await this.command('performActions', {actions: [{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'},
      actions: [{type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport'},
                {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]}]});
    await this.command('releaseActions', {});
  }

  async screenshot() {
    return decodePng(Buffer.from(await this.command('takeScreenshot', {}), 'base64'));
  }

  waitFor(test, seconds, what) { return waitFor(this, test, seconds, what); }

  async close() {
    await this.command('closeWindow', {});
    // The session's own tab stays, so that a session always has one.
    await this.browser.command('switchToWindow', {handle: this.browser.home});
    this.browser.front = this.browser.home;
  }
}

// A browser whose commands go through `transport(name, params)`; its first
// tab is the session's own.
class Browser {
  constructor(transport, child, cleanup) {
    this.transport = transport;
    this.child = child;
    this.pids = [child.pid];  // the browser and the servers it draws and plays through
    this.cleanup = cleanup;
    this.front = null;
    this.home = null;  // the session's own tab, blank
    // MiniBrowser neither draws nor runs at full pace a tab behind another:
    // there each page has a window of its own.
    this.windowType = 'tab';
  }

  command(name, params) { return this.transport(name, params); }

  async start(size) {
    this.size = size;
    this.home = this.front = await this.command('getWindowHandle', {});
    await this.command('setWindowRect', {width: size[0], height: size[1]});
  }

  async newPage() {
    const {handle} = await this.command('newWindow', {type: this.windowType});
    const page = new Page(this, handle);
    if (this.windowType === 'window') await page.command('setWindowRect', {width: this.size[0], height: this.size[1]});
    return page;
  }

  async close() {
    try {
      await Promise.race([this.command('quit', {}), sleep(5000)]);
    } catch (error) {
      // already gone
    }
    await this.cleanup();
  }
}

// A PulseAudio server of its own with a null sink, which takes sound at the
// pace of a sound card: the browser's sound device. Resolves to {child,
// env, stop()}, env being what a client needs to find it.
async function startPulse() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-pulse-'));
  const env = {...process.env, XDG_RUNTIME_DIR: dir, HOME: dir, PULSE_SERVER: `unix:${dir}/native`};
  delete env.PULSE_SINK;
  const child = childProcess.spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
                                                  '-L', `module-native-protocol-unix socket=${dir}/native`,
                                                  '-L', 'module-null-sink sink_name=quox rate=48000 channels=2',
                                                  '-L', 'module-always-sink'],
                                   {stdio: ['ignore', 'pipe', 'pipe'], env});
  const output = keepOutput(child);
  const stop = async () => {
    child.kill('SIGTERM');
    await ended(child, 5000);
    fs.rmSync(dir, {recursive: true, force: true});
  };
  for (let i = 0; i < 200; ++i) {
    if (child.exitCode !== null) break;
    if (fs.existsSync(`${dir}/native`)) return {child, env, stop};
    await sleep(50);
  }
  await stop();
  throw new Error('the PulseAudio server did not start: ' + output.text);
}

// Waits until `child` ends, or kills it after `ms`.
function ended(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), ms);
    child.on('exit', () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

// --- Firefox over Marionette ----------------------------------------------------

const MARIONETTE_COMMANDS = {
  newSession: 'WebDriver:NewSession', navigate: 'WebDriver:Navigate', executeScript: 'WebDriver:ExecuteScript',
  executeAsyncScript: 'WebDriver:ExecuteAsyncScript', takeScreenshot: 'WebDriver:TakeScreenshot',
  performActions: 'WebDriver:PerformActions', releaseActions: 'WebDriver:ReleaseActions',
  newWindow: 'WebDriver:NewWindow', switchToWindow: 'WebDriver:SwitchToWindow',
  closeWindow: 'WebDriver:CloseWindow', setWindowRect: 'WebDriver:SetWindowRect',
  getWindowHandle: 'WebDriver:GetWindowHandle', setTimeouts: 'WebDriver:SetTimeouts', quit: 'Marionette:Quit',
};

const FIREFOX_PREFERENCES = {
  'marionette.port': 0,  // a free port, written to MarionetteActivePort in the profile
  'media.autoplay.default': 0,
  'media.autoplay.blocking_policy': 0,
  'media.autoplay.block-webaudio': false,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.aboutwelcome.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'app.update.disabledForTesting': true,
  'network.captive-portal-service.enabled': false,
  'services.settings.server': 'http://127.0.0.1:9/',
  'extensions.update.enabled': false,
  'browser.safebrowsing.update.enabled': false,
};

async function launchFirefox(size) {
  const pulse = await startPulse();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quox-firefox-'));
  fs.writeFileSync(path.join(profile, 'user.js'), Object.entries(FIREFOX_PREFERENCES)
      .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(''));
  const child = childProcess.spawn(FIREFOX, ['--headless', '--marionette', '--no-remote', '--profile', profile,
                                             'about:blank'],
                                   {stdio: ['ignore', 'pipe', 'pipe'],
                                    env: {...pulse.env, MOZ_HEADLESS_WIDTH: String(size[0]),
                                          MOZ_HEADLESS_HEIGHT: String(size[1])}});
  const output = keepOutput(child);
  const cleanup = async () => {
    await ended(child, 5000);
    await pulse.stop();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  try {
    const portFile = path.join(profile, 'MarionetteActivePort');
    let port = 0;
    for (let i = 0; i < 300 && !port; ++i) {
      if (child.exitCode !== null) throw new Error('firefox ended: ' + output.text);
      if (fs.existsSync(portFile)) port = Number(fs.readFileSync(portFile, 'utf8').trim()) || 0;
      if (!port) await sleep(100);
    }
    if (!port) throw new Error('firefox: Marionette did not start within 30 s: ' + output.text);
    const transport = await marionette(port, () => output.text);
    const browser = new Browser(transport, child, cleanup);
    browser.pids.push(pulse.child.pid);
    await transport('newSession', {capabilities: {alwaysMatch: {acceptInsecureCerts: true}}});
    await transport('setTimeouts', {script: 120000});
    await browser.start(size);
    return browser;
  } catch (error) {
    child.kill('SIGKILL');
    await cleanup();
    throw error;
  }
}

// A Marionette connection: commands [0, id, name, params], answers
// [1, id, error, result], each framed as "LENGTH:JSON" (LENGTH in bytes).
function marionette(port, log) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const pending = new Map();
    let nextId = 1, buffered = Buffer.alloc(0), greeted = false;
    socket.on('error', (error) => {
      reject(error);
      for (const waiting of pending.values()) waiting.reject(error);
      pending.clear();
    });
    socket.on('close', () => {
      for (const waiting of pending.values()) waiting.reject(new Error('firefox ended: ' + log()));
      pending.clear();
    });
    const transport = (name, params) => {
      const id = nextId++;
      const body = Buffer.from(JSON.stringify([0, id, MARIONETTE_COMMANDS[name], params]));
      return new Promise((resolveCommand, rejectCommand) => {
        pending.set(id, {resolve: resolveCommand, reject: rejectCommand, name});
        socket.write(`${body.length}:`);
        socket.write(body);
      });
    };
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (;;) {
        const colon = buffered.indexOf(':');
        if (colon < 0) return;
        const length = Number(buffered.toString('latin1', 0, colon));
        if (buffered.length < colon + 1 + length) return;
        const message = JSON.parse(buffered.toString('utf8', colon + 1, colon + 1 + length));
        buffered = buffered.subarray(colon + 1 + length);
        if (!greeted) {
          greeted = true;
          resolve(transport);
          continue;
        }
        const [, id, error, result] = message;
        const waiting = pending.get(id);
        if (!waiting) continue;
        pending.delete(id);
        if (error) waiting.reject(new Error(`${waiting.name}: ${error.error}: ${error.message}`));
        else waiting.resolve(result && Object.keys(result).length === 1 && 'value' in result ? result.value : result);
      }
    });
  });
}

// --- WebKit through WebKitWebDriver ---------------------------------------------

// An Xvfb of its own: -displayfd writes the display it found free.
function startXvfb(size) {
  const child = childProcess.spawn(XVFB, ['-displayfd', '3', '-screen', '0', `${size[0] + 64}x${size[1] + 128}x24`,
                                          '-nolisten', 'tcp', '-noreset'],
                                   {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  const output = keepOutput(child);
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb gave no display within 10 s: ' + output.text)), 10000);
    child.on('exit', () => reject(new Error('Xvfb ended: ' + output.text)));
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({child, display: ':' + text.trim()});
      }
    });
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

function httpJson(port, method, url, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
    const request = http.request({host: '127.0.0.1', port, method, path: url,
                                  headers: data ? {'Content-Type': 'application/json', 'Content-Length': data.length} : {}},
                                 (response) => {
                                   let text = '';
                                   response.setEncoding('utf8');
                                   response.on('data', (chunk) => { text += chunk; });
                                   response.on('end', () => {
                                     try {
                                       resolve({status: response.statusCode, body: text ? JSON.parse(text) : {}});
                                     } catch (error) {
                                       reject(new Error(`${method} ${url}: ${text.slice(0, 200)}`));
                                     }
                                   });
                                 });
    request.on('error', reject);
    if (data) request.write(data);
    request.end();
  });
}

// W3C WebDriver's method and path of each command.
const W3C_COMMANDS = {
  navigate: ['POST', 'url'], executeScript: ['POST', 'execute/sync'], executeAsyncScript: ['POST', 'execute/async'],
  takeScreenshot: ['GET', 'screenshot'], performActions: ['POST', 'actions'], releaseActions: ['DELETE', 'actions'],
  newWindow: ['POST', 'window/new'], switchToWindow: ['POST', 'window'], closeWindow: ['DELETE', 'window'],
  setWindowRect: ['POST', 'window/rect'], getWindowHandle: ['GET', 'window'], setTimeouts: ['POST', 'timeouts'],
  quit: ['DELETE', ''],
};

async function launchWebKit(size) {
  const xvfb = await startXvfb(size);
  const pulse = await startPulse().catch(async (error) => {
    xvfb.child.kill('SIGTERM');
    throw error;
  });
  let driver = null, output = {text: ''};
  const cleanup = async () => {
    if (driver) {
      driver.kill('SIGTERM');
      await ended(driver, 5000);
    }
    xvfb.child.kill('SIGTERM');
    await ended(xvfb.child, 5000);
    await pulse.stop();
  };
  try {
    let port = 0, session = null;
    // The port is free when asked for; another program may take it before
    // the driver listens: then another one.
    for (let attempt = 0; attempt < 3 && !session; ++attempt) {
      port = await freePort();
      driver = childProcess.spawn(WEBKIT_DRIVER, [`--port=${port}`],
                                  {stdio: ['ignore', 'pipe', 'pipe'], env: {...pulse.env, DISPLAY: xvfb.display}});
      output = keepOutput(driver);
      for (let i = 0; i < 100 && !session; ++i) {
        if (driver.exitCode !== null) break;
        try {
          const answer = await httpJson(port, 'POST', '/session', {capabilities: {alwaysMatch: {}}});
          if (answer.status !== 200) throw new Error('WebKitWebDriver: ' + JSON.stringify(answer.body.value));
          session = answer.body.value.sessionId;
        } catch (error) {
          if (error.code !== 'ECONNREFUSED') throw error;
          await sleep(100);
        }
      }
      if (!session) {
        driver.kill('SIGKILL');
        await ended(driver, 5000);
        driver = null;
      }
    }
    if (!session) throw new Error('WebKitWebDriver did not start: ' + output.text);
    const transport = async (name, params) => {
      const [method, where] = W3C_COMMANDS[name];
      const answer = await httpJson(port, method, `/session/${session}${where ? '/' + where : ''}`,
                                    method === 'GET' || (method === 'DELETE' && !where) ? undefined : params);
      if (answer.status !== 200) {
        const value = answer.body.value || {};
        throw new Error(`${name}: ${value.error}: ${value.message}`);
      }
      return answer.body.value;
    };
    const browser = new Browser(transport, driver, cleanup);
    browser.windowType = 'window';
    browser.pids.push(xvfb.child.pid, pulse.child.pid);
    await transport('setTimeouts', {script: 120000});
    await browser.start(size);
    return browser;
  } catch (error) {
    await cleanup();
    throw error;
  }
}

module.exports = {launchFirefox, launchWebKit, FIREFOX_PREFERENCES};
