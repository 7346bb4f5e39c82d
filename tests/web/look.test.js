// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA look on the page, in headless Debian Chromium's WebGL2: the canvas
// read back agrees with retrace-capture --look vga at the same size; the
// button turns it on and off and is remembered; without WebGL2 the page says
// so and stays sharp.
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const puppeteer = require('puppeteer-core');
const {startServer, launchBrowser, openPage, nativeFrame, nativeLookFrame, psnr, pagePicture, stats} =
  require('./support.js');

// The canvas's size in device pixels: the page draws the look over the
// largest 4:3 area of the viewport, here all of it.
const Width = 1440;
const Height = 1080;

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

async function withPage(body, {look = null, withoutWebGL2 = false} = {}) {
  const {page, errors} = await openPage(browser);
  try {
    await page.setViewport({width: Width, height: Height, deviceScaleFactor: 1});
    await page.evaluateOnNewDocument((look, withoutWebGL2) => {
      // The stored choice as the test begins; visits after the first keep what the page stored.
      if (location.protocol === 'http:' && !sessionStorage.getItem('retrace-test')) {
        sessionStorage.setItem('retrace-test', 'set');
        if (look !== null) localStorage.setItem('retrace.look', look);
        else localStorage.removeItem('retrace.look');
      }
      if (withoutWebGL2) {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
          return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
        };
      }
    }, look, withoutWebGL2);
    await body(page);
  } finally {
    await page.close();
  }
  assert.deepEqual(errors, [], 'errors reached the console');
}

async function openAt(page, boundary) {
  await page.goto('about:blank');
  await page.goto(`${server.url}index.html#frame=${boundary}`);
  await page.waitForFunction((n) => window.retrace.stats().running && window.retrace.stats().boundary === n,
                             {timeout: 30000}, boundary);
}

const lookButton = (page) => page.$eval('#look', (b) => ({text: b.textContent, disabled: b.disabled}));
const visible = (page, id) => page.$eval(id, (e) => !e.hidden);

// An X server of our own on a free display, for a browser with a window.
async function startXvfb() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10000);
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(':' + text.trim());
      }
    });
    server.on('exit', () => reject(new Error('Xvfb exited')));
  });
  return {display, stop: () => server.kill()};
}

// Headless Firefox ESR has no WebGL here; with a window, under Xvfb, it has
// WebGL2 through Mesa's software renderer.
test('in Firefox ESR under Xvfb, the look\'s canvas agrees with retrace-capture --look vga',
     {skip: !fs.existsSync('/usr/bin/Xvfb') && 'needs Xvfb'}, async () => {
  const x = await startXvfb();
  const firefox = await puppeteer.launch({browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: false,
                                          env: {...process.env, DISPLAY: x.display}});
  try {
    for (const boundary of [100, 3600]) {
      const page = await firefox.newPage();
      await page.setViewport({width: Width, height: Height, deviceScaleFactor: 1});
      await page.goto(`${server.url}index.html`);
      await page.evaluate(() => localStorage.setItem('retrace.look', 'vga'));
      await openAt(page, boundary);
      assert.equal((await lookButton(page)).text, 'VGA look: on');
      const db = psnr(await pagePicture(page, true), nativeLookFrame(boundary, Width, Height));
      console.log(`Firefox, boundary ${boundary} at ${Width}x${Height}: PSNR ${db.toFixed(2)} dB`);
      assert.ok(db >= 40, `PSNR ${db.toFixed(2)} dB`);
      await page.close();
    }
  } finally {
    await firefox.close();
    x.stop();
  }
});

// A text-mode boundary (the text screen dissolving, 720 x 400) and two
// graphics ones (the bands and the sprite; the plasma panels).
for (const [boundary, what] of [[100, 'text mode'], [3600, 'the bands'], [3850, 'the plasma panels']]) {
  test(`with the look on, the canvas at boundary ${boundary} (${what}) agrees with retrace-capture --look vga`,
       async () => {
    const expected = nativeLookFrame(boundary, Width, Height);
    await withPage(async (page) => {
      await openAt(page, boundary);
      assert.deepEqual(await lookButton(page), {text: 'VGA look: on', disabled: false});
      assert.ok(await visible(page, '#screen-look') && !(await visible(page, '#screen')));
      const shown = await pagePicture(page, true);
      const db = psnr(shown, expected);
      console.log(`boundary ${boundary} (${what}) at ${Width}x${Height}: PSNR ${db.toFixed(2)} dB`);
      assert.ok(db >= 40, `PSNR ${db.toFixed(2)} dB`);
    }, {look: 'vga'});
  });
}

test('the look is off by default; its button turns it on and off and the choice is remembered', async () => {
  const sharp = nativeFrame(600);
  await withPage(async (page) => {
    await openAt(page, 600);
    assert.deepEqual(await lookButton(page), {text: 'VGA look: off', disabled: false});
    assert.ok(await visible(page, '#screen') && !(await visible(page, '#screen-look')));
    assert.equal(await page.evaluate(() => window.retrace.lookRGBA()), null);
    await page.click('#look');
    assert.equal((await lookButton(page)).text, 'VGA look: on');
    assert.equal((await stats(page)).running, true, 'the button does not start or stop anything');
    const drawn = await pagePicture(page, true);
    assert.deepEqual([drawn.width, drawn.height], [Width, Height]);
    assert.ok(psnr(drawn, nativeLookFrame(600, Width, Height)) >= 40, 'the paused boundary is drawn with the look');
    // Remembered: a new visit opens with the look on.
    await page.goto(`${server.url}index.html`);
    await page.waitForFunction(() => !document.getElementById('prompt').hidden);
    assert.equal((await lookButton(page)).text, 'VGA look: on');
    await page.click('#look');
    assert.equal((await lookButton(page)).text, 'VGA look: off');
    await openAt(page, 600);
    assert.equal((await lookButton(page)).text, 'VGA look: off');
    assert.ok((await pagePicture(page)).data.equals(sharp.data));
  }, {look: null});
});

test('without WebGL2 the button says the look is unavailable and the picture stays sharp', async () => {
  const sharp = nativeFrame(600);
  await withPage(async (page) => {
    await openAt(page, 600);
    assert.deepEqual(await lookButton(page), {text: 'VGA look unavailable', disabled: true});
    assert.ok(await visible(page, '#screen') && !(await visible(page, '#screen-look')));
    assert.ok((await pagePicture(page)).data.equals(sharp.data));
  }, {look: 'vga', withoutWebGL2: true});
});
