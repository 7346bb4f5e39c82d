// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser tests share: the native programs' output to compare
// with, a loopback web server for build/web, headless Debian Chromium and
// Firefox ESR, a private PulseAudio server to play into, and a small PNG
// reader for the native frames.
'use strict';

const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const webDir = path.join(root, 'build', 'web');
const nativeDir = path.join(root, 'build', 'release');
const FrameMillis = 14368 / 1007;

// python3's http.server on a free loopback port, serving build/web.
async function startServer() {
  const server = spawn('/usr/bin/python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', webDir],
                       {stdio: ['ignore', 'pipe', 'ignore']});
  const port = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('web server did not start')), 10000);
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = /port (\d+)/.exec(text);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
    server.on('exit', () => reject(new Error('web server exited')));
  });
  server.stdout.resume();
  return {url: `http://127.0.0.1:${port}/`, stop: () => server.kill()};
}

// A PulseAudio server of our own, with one null sink: a sound output that
// plays into nothing. Its socket, its state and its runtime files are in a
// fresh temporary folder; PULSE_SERVER names the socket to the browser.
async function startPulse() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-pulse-'));
  const socket = path.join(dir, 'native');
  const env = {...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir, PULSE_RUNTIME_PATH: dir,
               PULSE_STATE_PATH: dir};
  delete env.PULSE_SERVER;
  const daemon = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '-n', '--log-target=stderr',
                                      '--load=module-null-sink',
                                      `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`],
                       {env, stdio: ['ignore', 'ignore', 'pipe']});
  let log = '';
  daemon.stderr.on('data', (chunk) => { log += chunk; });
  const exited = new Promise((resolve) => daemon.on('exit', resolve));
  for (let waited = 0; !fs.existsSync(socket); waited += 50) {
    if (daemon.exitCode !== null || waited > 10000) {
      daemon.kill();
      throw new Error('pulseaudio did not start: ' + log);
    }
    await sleep(50);
  }
  return {
    // What a browser needs to play into it, without writing to the home folder.
    env: {PULSE_SERVER: 'unix:' + socket, PULSE_COOKIE: path.join(dir, 'cookie'), PULSE_RUNTIME_PATH: dir},
    stop: async () => {
      daemon.kill();
      await exited;
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

// No sound server: a socket in a folder that does not exist, so the browser
// finds none and starts none of its own.
const noPulseDir = path.join(os.tmpdir(), 'retrace-no-pulse', 'none');
const NoPulse = {PULSE_SERVER: 'unix:' + path.join(noPulseDir, 'native'), PULSE_COOKIE: path.join(noPulseDir, 'cookie'),
                 PULSE_RUNTIME_PATH: noPulseDir};

// Headless Chromium ('chrome') or Firefox ESR ('firefox'); `pulse` is the
// sound output the browser is given (startPulse's), none by default.
function launchBrowser(kind = 'chrome', pulse = null) {
  const env = {...process.env, ...(pulse ? pulse.env : NoPulse)};
  if (kind === 'firefox')
    return puppeteer.launch({browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, env});
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env,
    // Without a sound server Chromium falls back to a fake audio output
    // that keeps the AudioContext's clock running all the same.
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
}

// A page that records every uncaught error and console error.
async function openPage(browser) {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  const errors = [];
  page.on('pageerror', (error) => errors.push('uncaught: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push('console: ' + message.text());
  });
  return {page, errors};
}

// The native trace; `dataDir` holds the data files (the build folder by default).
function nativeTrace(keyAt, dataDir = nativeDir) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-web-')), 'trace.txt');
  execFileSync(path.join(nativeDir, 'retrace-capture'), ['--trace', file, '--key-at', String(keyAt), '--data', dataDir],
               {cwd: nativeDir, stdio: 'ignore'});
  return fs.readFileSync(file, 'utf8');
}

function nativeFrame(boundary) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-web-'));
  execFileSync(path.join(nativeDir, 'retrace-capture'),
               ['--frames', dir, '--from', String(boundary), '--to', String(boundary)],
               {cwd: nativeDir, stdio: 'ignore'});
  return readPng(path.join(dir, `frame-${String(boundary).padStart(6, '0')}.png`));
}

// Boundary `boundary` as retrace-capture draws it with the VGA look at `width` x `height`.
function nativeLookFrame(boundary, width, height) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-web-'));
  execFileSync(path.join(nativeDir, 'retrace-capture'),
               ['--frames', dir, '--from', String(boundary), '--to', String(boundary), '--look', 'vga',
                '--size', `${width}x${height}`],
               {cwd: nativeDir, stdio: 'ignore'});
  const picture = readPng(path.join(dir, `frame-${String(boundary).padStart(6, '0')}.png`));
  fs.rmSync(dir, {recursive: true, force: true});
  return picture;
}

// Peak signal-to-noise ratio of two RGBA pictures of one size over their red,
// green and blue, in dB (Infinity when they are equal).
function psnr(a, b) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`sizes differ: ${a.width}x${a.height}, ${b.width}x${b.height}`);
  let sum = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    for (let c = 0; c < 3; ++c) {
      const d = a.data[i + c] - b.data[i + c];
      sum += d * d;
    }
  }
  const mse = sum / (a.width * a.height * 3);
  return mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / mse);
}

// 8-bit RGB or palette PNGs, not interlaced, as the native frame writer makes
// them; returns RGBA bytes.
function readPng(file) {
  const bytes = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colourType = body[9];
      if (body[8] !== 8 || body[12] !== 0 || (colourType !== 2 && colourType !== 3))
        throw new Error(`${file}: not an 8-bit RGB or palette PNG`);
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const channels = colourType === 2 ? 3 : 1;
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const rgb = colourType === 2 ? rows.subarray(3 * i, 3 * i + 3) : palette.subarray(3 * rows[i], 3 * rows[i] + 3);
    rgba[4 * i] = rgb[0];
    rgba[4 * i + 1] = rgb[1];
    rgba[4 * i + 2] = rgb[2];
    rgba[4 * i + 3] = 255;
  }
  return {width, height, data: rgba};
}

// The page's picture as {width, height, data} with a Buffer of RGBA bytes:
// the presenter's (frameRGBA), or with `look` the look's canvas as drawn.
async function pagePicture(page, look = false) {
  const shown = await page.evaluate((look) => {
    const p = look ? window.retrace.lookRGBA() : window.retrace.frameRGBA();
    let text = '';
    for (let i = 0; i < p.data.length; i += 0x8000)
      text += String.fromCharCode.apply(null, p.data.subarray(i, i + 0x8000));
    return {width: p.width, height: p.height, data: btoa(text)};
  }, look);
  return {width: shown.width, height: shown.height, data: Buffer.from(shown.data, 'base64')};
}

const stats = (page) => page.evaluate(() => window.retrace.stats());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Loads the page and starts the show with a click on the canvas.
async function startByClick(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => !document.getElementById('prompt').hidden);
  const clicked = Date.now();
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => window.retrace.stats().running, {timeout: 10000});
  return clicked;
}

// Answers the page's requests for `name` with 404, as a host without the file would.
async function withoutFile(page, name) {
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/' + name)) request.respond({status: 404, body: ''});
    else request.continue();
  });
}

module.exports = {root, withoutFile, webDir, nativeDir, FrameMillis, startServer, startPulse, launchBrowser, openPage,
                  nativeTrace, nativeFrame, nativeLookFrame, psnr, readPng, pagePicture, stats, sleep, startByClick};
