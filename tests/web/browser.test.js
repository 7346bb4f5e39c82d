// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build in headless Debian Chromium: the same show as the native
// build, frame for frame, in real time with sound, and its ends.
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {root, withoutFile, webDir, FrameMillis, startServer, launchBrowser, openPage, nativeTrace, nativeFrame, pagePicture,
       stats, sleep, startByClick} = require('./support.js');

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

// Every page of every test: no uncaught error, nothing on the console's error
// channel (bar the missing file a test asks for).
async function withPage(body, allowed = []) {
  const {page, errors} = await openPage(browser);
  try {
    await body(page);
  } finally {
    await page.close();
  }
  const unexpected = errors.filter((e) => !allowed.some((pattern) => pattern.test(e)));
  assert.deepEqual(unexpected, [], 'errors reached the console');
}

test('the WebAssembly libopenmpt plays the tune in node', () => {
  const out = execFileSync('node', ['--no-experimental-fetch', path.join(root, 'build', 'web-build', 'retrace-tune-check.js'),
                                    path.join(webDir, 'TOBRIS.S3M'), '10'], {encoding: 'utf8'});
  const found = /([\d.]+) s, peak (-?[\d.]+) dBFS, RMS (-?[\d.]+) dBFS/.exec(out);
  assert.ok(found, out);
  assert.ok(Math.abs(Number(found[1]) - 10) < 0.1, out);
  assert.ok(Number(found[3]) > -40, 'the tune is not silent: ' + out);
});

for (const keyAt of [0, 3000]) {
  test(`?trace with the key at ${keyAt} equals retrace-capture --trace`, async () => {
    const expected = nativeTrace(keyAt);
    await withPage(async (page) => {
      await page.goto(`${server.url}index.html?trace&key-at=${keyAt}`);
      await page.waitForFunction(() => document.title === 'trace ready', {timeout: 120000});
      const trace = await page.$eval('#trace', (e) => e.textContent);
      assert.ok(trace === expected, `traces differ (${trace.length} and ${expected.length} characters)`);
    });
  });
}

test('without KUVENDA.DAT the show runs without its data, as retrace-capture runs it', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'retrace-web-'));
  fs.copyFileSync(path.join(webDir, 'TOBRIS.S3M'), path.join(dataDir, 'TOBRIS.S3M'));
  const expected = nativeTrace(0, dataDir);
  await withPage(async (page) => {
    await withoutFile(page, 'KUVENDA.DAT');
    await page.goto(`${server.url}index.html?trace`);
    await page.waitForFunction(() => document.title === 'trace ready', {timeout: 120000});
    const trace = await page.$eval('#trace', (e) => e.textContent);
    assert.ok(trace === expected, `traces differ (${trace.length} and ${expected.length} characters)`);
  }, [/Failed to load resource.*404/]);
});

test('?frame=N matches the native PNG frame pixel for pixel', async () => {
  // The font dissolve (text), the opening picture (13h), the block scroller.
  for (const [boundary, size] of [[10, [720, 400]], [600, [320, 200]], [6900, [320, 200]]]) {
    const expected = nativeFrame(boundary);
    await withPage(async (page) => {
      await page.goto(`${server.url}index.html?frame=${boundary}`);
      await page.waitForFunction(() => document.title === 'frame ready', {timeout: 120000});
      const shown = await pagePicture(page);
      assert.deepEqual([shown.width, shown.height], size, `boundary ${boundary}`);
      assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], `boundary ${boundary}`);
      assert.ok(shown.data.equals(expected.data), `boundary ${boundary}: pictures differ`);
    });
  }
});

test('started by a click, the show keeps the frame clock for 15 s with sound', async () => {
  const expected = nativeTrace(3000).split('\n');
  await withPage(async (page) => {
    const clicked = await startByClick(page, server.url + 'index.html');
    await sleep(15000);
    // Every boundary was stepped: the show stands where the native run stands
    // at the same boundary.
    const line = await page.evaluate(() => window.retrace.nextTraceLine());
    const boundary = Number(line.split(' ')[0]);
    assert.equal(line.trimEnd(), expected[boundary - 1]);
    const s = await stats(page);
    const wall = Date.now() - clicked;
    // The clock starts once the sound is open, a little after the click.
    assert.ok(s.elapsedMs > 14000 && s.elapsedMs <= wall + 50, `show time ${s.elapsedMs} ms of ${wall} ms`);
    const due = s.elapsedMs / FrameMillis;
    assert.ok(Math.abs(s.boundary - due) <= 2, `boundary ${s.boundary}, ${due.toFixed(1)} due`);
    assert.ok(s.presented > 0 && s.presented <= s.boundary, `presented ${s.presented}`);
    assert.equal(s.audioState, 'running');
    assert.ok(s.audioReport && s.audioReport.rms > 0.005, 'the worklet plays sound: ' + JSON.stringify(s.audioReport));
    assert.ok(s.audioPeak > 0.05, `peak ${s.audioPeak}`);
    assert.ok(s.workMsMedian > 0, 'the program time per boundary is measured');
  });
});

test('a hidden page pauses the show and the music, which go on from where they were', async () => {
  await withPage(async (page) => {
    await startByClick(page, server.url + 'index.html');
    await sleep(1500);
    const other = await browser.newPage();
    try {
      await other.bringToFront();
      await page.waitForFunction(() => document.hidden);
      await sleep(100);
      const hidden = await stats(page);
      assert.equal(hidden.audioState, 'suspended');
      await sleep(1500);
      const later = await stats(page);
      assert.equal(later.boundary, hidden.boundary, 'no boundary passes while hidden');
      assert.equal(later.elapsedMs, hidden.elapsedMs);
    } finally {
      await other.close();
    }
    await page.bringToFront();
    await page.waitForFunction(() => !document.hidden);
    await sleep(1000);
    const resumed = await stats(page);
    assert.equal(resumed.audioState, 'running');
    // The show goes on from the boundary it stopped at, not from the wall clock.
    const due = resumed.elapsedMs / FrameMillis;
    assert.ok(Math.abs(resumed.boundary - due) <= 2, `boundary ${resumed.boundary}, ${due.toFixed(1)} due`);
    assert.ok(resumed.elapsedMs < 4000, `show time ${resumed.elapsedMs} ms`);
  });
});

test('the pause button and the Pause key stop the show and its music; the next key goes on unbuffered', async () => {
  const expected = nativeTrace(3000).split('\n');
  await withPage(async (page) => {
    await startByClick(page, server.url + 'index.html');
    await sleep(1500);
    // Paused by the button, played again by it, then paused by the key.
    const first = () => page.click('#pause');
    for (const pause of [first, () => page.keyboard.press('Pause')]) {
      await pause();
      await page.waitForFunction(() => window.retrace.stats().paused);
      await sleep(100);
      const stopped = await stats(page);
      assert.equal(stopped.audioState, 'suspended');
      await sleep(1000);
      const later = await stats(page);
      assert.equal(later.boundary, stopped.boundary, 'no boundary passes while paused');
      assert.equal(later.elapsedMs, stopped.elapsedMs);
      assert.equal(later.keyWaiting, false, 'Pause does not reach the show');
      if (pause === first) {
        await page.click('#pause');
        await page.waitForFunction(() => !window.retrace.stats().paused);
        await sleep(500);
      }
    }
    // Any key goes on, and does not reach the show's keyboard buffer.
    const before = await stats(page);
    await page.keyboard.press('KeyQ');
    await page.waitForFunction((b) => window.retrace.stats().boundary > b + 20, {}, before.boundary);
    const resumed = await stats(page);
    assert.equal(resumed.paused, false);
    assert.equal(resumed.keyWaiting, false);
    assert.equal(resumed.audioState, 'running');
    // The show went on from where it stopped: frame-exact against the native trace.
    const due = resumed.elapsedMs / FrameMillis;
    assert.ok(Math.abs(resumed.boundary - due) <= 2, `boundary ${resumed.boundary}, ${due.toFixed(1)} due`);
    const line = await page.evaluate(() => window.retrace.nextTraceLine());
    assert.equal(line.trimEnd(), expected[Number(line.split(' ')[0]) - 1]);
  });
});

test('#frame=N opens paused on boundary N; steps go forward and back frame-exact, and play goes on from there',
     async () => {
  const expected = nativeTrace(100000).split('\n');
  const frame600 = nativeFrame(600);
  await withPage(async (page) => {
    await page.goto(`${server.url}index.html#frame=600`);
    await page.waitForFunction(() => window.retrace.stats().running && window.retrace.stats().boundary === 600,
                               {timeout: 20000});
    // The boundary on the canvas is 600: the show waits for 601.
    const at = async (boundary) => {
      const s = await stats(page);
      assert.equal(s.boundary, boundary);
      assert.equal(s.paused, true);
      const line = await page.evaluate(() => window.retrace.nextTraceLine());
      assert.equal(line.trimEnd(), expected[boundary], `after boundary ${boundary}`);
      assert.match(await page.$eval('#where', (e) => e.textContent), new RegExp(`^${boundary} `));
    };
    await at(600);
    const shown = await pagePicture(page);
    assert.ok(shown.data.equals(frame600.data), 'the picture is boundary 600\'s');
    await sleep(500);
    await at(600); // it stays paused
    // Forward steps run the show; back steps show the pictures kept of the
    // boundaries stepped, and forward again goes through them to the run's own.
    const pictures = {600: shown.data};
    for (const boundary of [601, 602, 603]) {
      await page.click('#forward');
      await at(boundary);
      pictures[boundary] = (await pagePicture(page)).data;
    }
    assert.ok(!pictures[600].equals(pictures[603]), 'the steps show different pictures');
    for (const [button, boundary] of [['#back', 602], ['#back', 601], ['#back', 600], ['#forward', 601],
                                      ['#forward', 602]]) {
      await page.click(button);
      assert.equal((await stats(page)).boundary, boundary);
      assert.ok((await pagePicture(page)).data.equals(pictures[boundary]), `boundary ${boundary}'s picture`);
    }
    for (const boundary of [603, 604]) {
      await page.click('#forward');
      await at(boundary);
    }
    for (let i = 0; i < 3; ++i) await page.click('#back');
    // Played, the show goes on from the boundary on view in real time, with its sound.
    await page.click('#pause');
    await page.waitForFunction(() => window.retrace.stats().boundary > 700, {timeout: 10000});
    const s = await stats(page);
    assert.equal(s.paused, false);
    const due = s.elapsedMs / FrameMillis;
    assert.ok(Math.abs(s.boundary - due) <= 2, `boundary ${s.boundary}, ${due.toFixed(1)} due`);
    const line = await page.evaluate(() => window.retrace.nextTraceLine());
    assert.equal(line.trimEnd(), expected[Number(line.split(' ')[0]) - 1]);
    assert.equal(s.audioState, 'running');
  });
});

test('steps back past the kept pictures show the worker\'s pictures frame-exact; play goes on from the one on view',
     async () => {
  const expected = nativeTrace(100000).split('\n');
  const frames = Object.fromEntries([500, 535, 540].map((n) => [n, nativeFrame(n)]));
  await withPage(async (page) => {
    await page.goto(`${server.url}index.html#frame=600`);
    await page.waitForFunction(() => window.retrace.stats().running && window.retrace.stats().boundary === 600,
                               {timeout: 20000});
    const stepTo = async (boundary, forward) => {
      while ((await stats(page)).boundary !== boundary) await page.evaluate((f) => window.retrace.step(f), forward);
      assert.equal((await stats(page)).paused, true);
      assert.match(await page.$eval('#where', (e) => e.textContent), new RegExp(`^${boundary} `));
    };
    // The live run keeps 537 to 600; 500 comes from the worker's run.
    await stepTo(500, false);
    assert.ok((await pagePicture(page)).data.equals(frames[500].data), 'boundary 500\'s picture');
    const made = await page.evaluate(() => window.retrace.earlierPictures());
    assert.ok(made.boundaries.includes(500) && !made.failed);
    // Forward through the worker's pictures into the run's kept ones, and back.
    await stepTo(540, true);
    assert.ok((await pagePicture(page)).data.equals(frames[540].data), 'boundary 540\'s picture');
    await stepTo(535, false);
    assert.ok((await pagePicture(page)).data.equals(frames[535].data), 'boundary 535\'s picture');
    // Played, the run is made again to the boundary on view and goes on from it.
    await page.click('#pause');
    await page.waitForFunction(() => window.retrace.stats().boundary > 560, {timeout: 10000});
    const line = await page.evaluate(() => window.retrace.nextTraceLine());
    assert.equal(line.trimEnd(), expected[Number(line.split(' ')[0]) - 1]);
  });
});

// The middle of scene k's mark on the timeline, in page coordinates.
async function sceneMark(page, k) {
  return page.evaluate((k) => {
    const start = window.retrace.stats().sceneStarts[k - 1];
    const mark = document.querySelector(`#marks .scene[data-start="${start}"]`);
    const box = document.getElementById('timeline').getBoundingClientRect();
    const end = window.retrace.stats().timelineEnd;
    return {start, name: mark.textContent, perPixel: end / box.width, x: box.left + start / end * box.width + 1.5, y: box.top + box.height / 2,
            inside: box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight};
  }, k);
}

test('the timeline marks the eleven scenes; a click seeks there and the show plays on from it', async () => {
  const expected = nativeTrace(100000).split('\n');
  await withPage(async (page) => {
    await startByClick(page, server.url + 'index.html');
    const s = await stats(page);
    assert.ok(s.timelineReadyMs !== null, 'the timeline is ready before the show starts');
    assert.equal(s.sceneStarts.length, 11);
    assert.ok(s.sceneStarts.every((start, k) => start > (k ? s.sceneStarts[k - 1] : 0)), s.sceneStarts.join(' '));
    assert.equal(await page.$$eval('#marks .scene', (marks) => marks.length), 11);
    // A scene's first boundary shows that scene: the line before it is the scene before's.
    const mark = await sceneMark(page, 9);
    assert.equal(mark.name, 'LED marquee');
    await page.mouse.click(mark.x, mark.y);
    await page.waitForFunction((b) => window.retrace.stats().boundary >= b, {timeout: 20000}, mark.start);
    await sleep(1000);
    const played = await stats(page);
    assert.equal(played.paused, false);
    const line = await page.evaluate(() => window.retrace.nextTraceLine());
    const boundary = Number(line.split(' ')[0]);
    assert.ok(boundary > mark.start + 40 && boundary < mark.start + 300, `at ${boundary}, mark ${mark.start}`);
    assert.equal(line.trimEnd(), expected[boundary - 1]);
    // Still, the controls fade; a move of the pointer brings them back.
    await page.waitForFunction(() => document.body.classList.contains('idle'), {timeout: 8000});
    await page.mouse.move(100, 100);
    assert.equal(await page.evaluate(() => document.body.classList.contains('idle')), false);
  });
});

for (const [orientation, width, height] of [['landscape', 844, 390], ['portrait', 390, 844]]) {
  test(`on a phone in ${orientation}, a tap on the timeline opens the show paused at that scene`, async () => {
    const expected = nativeTrace(100000).split('\n');
    await withPage(async (page) => {
      await page.emulate({
        userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36',
        viewport: {width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: width > height},
      });
      await page.goto(server.url + 'index.html');
      await page.waitForFunction(() => window.retrace.stats().timelineReadyMs !== null, {timeout: 20000});
      const mark = await sceneMark(page, 5);
      assert.ok(mark.inside, 'the timeline fits the screen');
      await page.touchscreen.tap(mark.x, mark.y);
      await page.waitForFunction(() => window.retrace.stats().paused, {timeout: 20000});
      const s = await stats(page);
      assert.ok(s.boundary >= mark.start && s.boundary < mark.start + 4 * mark.perPixel, `at ${s.boundary}, mark ${mark.start}`);
      const line = await page.evaluate(() => window.retrace.nextTraceLine());
      assert.equal(line.trimEnd(), expected[s.boundary]);
      // A tap on Play plays on from there.
      const play = await page.$eval('#pause', (e) => {
        const box = e.getBoundingClientRect();
        return {x: box.left + box.width / 2, y: box.top + box.height / 2};
      });
      await page.touchscreen.tap(play.x, play.y);
      await page.waitForFunction((b) => window.retrace.stats().boundary > b + 50, {timeout: 10000}, s.boundary);
      assert.equal((await stats(page)).paused, false);
    });
  });
}

test('a key ends the show at the closing picture and the credits stay on the canvas', async () => {
  const expected = nativeTrace(0).trimEnd().split('\n').pop();
  await withPage(async (page) => {
    await startByClick(page, server.url + 'index.html');
    await sleep(500);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !window.retrace.stats().running, {timeout: 200000, polling: 500});
    // The state at exit is the native run's, whenever the key came.
    const final = await page.evaluate(() => window.retrace.finalState());
    assert.equal(final.trim().split(' ').slice(1).join(' '), expected.split(' ').slice(1).join(' '));
    assert.match(await page.evaluate(() => window.retrace.screenText()), /THANKS FOR WATCHING/);
    // The canvas holds the text screen, its cursor blinking.
    const pictures = new Set();
    for (let i = 0; i < 8; ++i) {
      const shown = await pagePicture(page);
      assert.deepEqual([shown.width, shown.height], [720, 400]);
      pictures.add(shown.data.toString('base64'));
      await sleep(90);
    }
    assert.ok(pictures.size >= 2, 'the cursor blinks');
    assert.equal(await page.$eval('#again', (e) => e.hidden), false, 'a button plays again');
  });
});

test('a missing module shows the file message', async () => {
  await withPage(async (page) => {
    await withoutFile(page, 'TOBRIS.S3M');
    await startByClick(page, server.url + 'index.html');
    await page.waitForFunction(() => !window.retrace.stats().running, {timeout: 10000});
    const text = await page.evaluate(() => window.retrace.screenText());
    assert.deepEqual(text.split('\n').slice(0, 3), ['/retrace$ retrace', 'File loading error!', '']);
    assert.equal(await page.title(), 'Retrace (exit 255)');
    // Played again, the run starts afresh from the start screen.
    await page.click('#again');
    await page.waitForFunction(() => document.getElementById('again').hidden === false && !window.retrace.stats().running);
    assert.equal(await page.evaluate(() => window.retrace.screenText()), text);
  }, [/Failed to load resource.*404/]);
});

test('the key that starts the show does not enter its keyboard buffer; the next one does', async () => {
  await withPage(async (page) => {
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => !document.getElementById('prompt').hidden);
    await page.keyboard.press('KeyX');
    await page.waitForFunction(() => window.retrace.stats().boundary > 10);
    assert.equal((await stats(page)).keyWaiting, false);
    // Menu, a key beyond the US keyboard's, as the window takes it.
    await page.keyboard.press('ContextMenu');
    await page.waitForFunction(() => window.retrace.stats().keyWaiting);
  });
});

test('F11, Alt+Enter and the button switch full screen without starting the show', async () => {
  await withPage(async (page) => {
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => !document.getElementById('prompt').hidden);
    const state = () => page.evaluate(() => [Boolean(document.fullscreenElement), window.retrace.stats().running]);
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement);
    assert.deepEqual(await state(), [true, false]);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => !document.fullscreenElement);
    assert.deepEqual(await state(), [false, false]);
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement);
    assert.deepEqual(await state(), [true, false]);
  });
});

test('a dropped module that is no S3M plays silent, and the show runs', async () => {
  await withPage(async (page) => {
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => !document.getElementById('prompt').hidden);
    await page.evaluate(() => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(5000).fill(0x55)], 'broken.s3m'));
      document.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));
    });
    await page.waitForFunction(() => /broken\.s3m/.test(document.getElementById('prompt').textContent));
    await page.mouse.click(400, 300);
    await sleep(2000);
    const s = await stats(page);
    assert.ok(s.running && s.boundary > 100, `boundary ${s.boundary}`);
    assert.ok(s.audioPeak === 0, 'nothing plays');
  });
});
