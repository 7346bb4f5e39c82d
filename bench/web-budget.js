#!/usr/bin/env node
// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build's budgets, measured in headless Debian Chromium:
//   bench/web-budget.js [SECONDS] [RUNS] [start|player|look|sharp]
// ("start" measures only the start, below; "player" only the player's
// budgets: the timeline ready within 1 s of loading, a seek within 1 s, a
// step while paused within 100 ms; "look" the four first below with the VGA
// look on, "sharp" the same without it, at the viewport SIZE=WxH, 800x600
// by default)
// - everything the page loads, gzip'd (level 9), against 1.5 MB;
// - navigation to the first frame on the canvas, on localhost, median of RUNS
//   fresh browser contexts (nothing cached), against 500 ms;
// - the median program (wasm) time per boundary over SECONDS of the show;
// - the main thread's busy time over those SECONDS, from Chromium's own
//   task accounting (the DevTools protocol's TaskDuration: the wall time of
//   the main thread's tasks), against 10 %; and, since on a loaded machine a
//   task's wall time grows while it waits for a core, the CPU time of the
//   page's renderer main thread from /proc beside it;
// - the click to the show's first boundary, against 1 s, in Chromium and
//   Firefox ESR, each with a sound output (a PulseAudio null sink) and
//   without one, RUNS pages each; and when the sound joined the show.
// The page is served by a loopback server that also sends the two
// cross-origin isolation headers: the page does not need them, but without
// them Chromium rounds performance.now() to 0.1 ms, too coarse for the
// per-boundary figure. Run `make web` first.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');
const {startServer, startPulse, launchBrowser} = require('../tests/web/support.js');

const webDir = path.resolve(__dirname, '..', 'build', 'web');
const seconds = Number(process.argv[2] || 60);
const runs = Number(process.argv[3] || 5);
const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(webDir, path.normalize(name));
    if (!file.startsWith(webDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cross-Origin-Opener-Policy': 'same-origin',
      'Cross-Origin-Embedder-Policy': 'require-corp',
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// CPU seconds (user + system) of each Chromium renderer's main thread, by process id.
function rendererMainThreadCpu() {
  const tick = 100; // USER_HZ
  const result = {};
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!command.includes('--type=renderer')) continue;
      const stat = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      result[pid] = (Number(fields[11]) + Number(fields[12])) / tick;
    } catch (error) {
      // a process that ended meanwhile
    }
  }
  return result;
}

// Steps back in a row in the player's measure: past the 64 pictures the live
// run keeps and the worker's first chunk before them.
const StepsBack = Number(process.env.STEPS_BACK || 450);
// Which steps of a row took over 100 ms (counted from 1), if any.
const slowSteps = (steps) => {
  const slow = steps.map((ms, i) => [ms, i + 1]).filter(([ms]) => ms > 100).map(([, i]) => i);
  return slow.length ? ` at step ${slow.join(', ')}` : '';
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main(look = false) {
  let total = 0;
  console.log('What the page loads, gzip -9:');
  for (const name of fs.readdirSync(webDir).sort()) {
    const bytes = fs.readFileSync(path.join(webDir, name));
    const packed = zlib.gzipSync(bytes, {level: 9}).length;
    total += packed;
    console.log(`  ${name.padEnd(20)} ${String(bytes.length).padStart(9)} -> ${String(packed).padStart(8)} bytes`);
  }
  console.log(`  total ${(total / 1e6).toFixed(3)} MB (budget 1.5 MB)`);

  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/index.html` + (process.env.HASH || '');
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true,
                                          args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required']});
  try {
    const firstFrames = [];
    for (let i = 0; i < runs; ++i) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.retrace && window.retrace.stats().firstFrameMs !== null);
      firstFrames.push(await page.evaluate(() => window.retrace.stats().firstFrameMs));
      await context.close();
    }
    console.log(`Navigation to the first frame: median ${median(firstFrames).toFixed(0)} ms ` +
                `(runs ${firstFrames.map((v) => v.toFixed(0)).join(', ')}; budget 500 ms)`);

    const page = await browser.newPage();
    const [width, height] = (process.env.SIZE || '800x600').split('x').map(Number);
    await page.setViewport({width, height});
    if (look) await page.evaluateOnNewDocument(() => localStorage.setItem('retrace.look', 'vga'));
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    await page.waitForFunction(() => !document.getElementById('prompt').hidden);
    await page.mouse.click(400, 300);
    await page.waitForFunction(() => window.retrace.stats().running);
    await sleep(1000);
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    const metric = async (name) => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
    const cpuBefore = rendererMainThreadCpu();
    const before = {task: await metric('TaskDuration'), script: await metric('ScriptDuration'), wall: Date.now()};
    const statsBefore = await page.evaluate(() => window.retrace.stats());
    await sleep(seconds * 1000);
    const after = {task: await metric('TaskDuration'), script: await metric('ScriptDuration'), wall: Date.now()};
    const cpuAfter = rendererMainThreadCpu();
    const cpu = Math.max(0, ...Object.keys(cpuAfter).filter((pid) => pid in cpuBefore)
      .map((pid) => cpuAfter[pid] - cpuBefore[pid]));
    const s = await page.evaluate(() => window.retrace.stats());
    if (look) {
      const shown = await page.evaluate(() => {
        const picture = window.retrace.lookRGBA();
        return picture && `${picture.width}x${picture.height}`;
      });
      const lookFrames = s.lookFrames - statsBefore.lookFrames;
      console.log(`With the VGA look on (canvas ${shown || 'not drawn: look unavailable'}, viewport ${width}x${height}), ` +
                  `${lookFrames} frames drawn with it, ${(lookFrames / ((after.wall - before.wall) / 1000)).toFixed(1)} a second:`);
    }
    const wall = (after.wall - before.wall) / 1000;
    const boundaries = s.boundary - statsBefore.boundary;
    const presented = s.presented - statsBefore.presented;
    console.log(`Over ${wall.toFixed(1)} s of the show (boundaries ${statsBefore.boundary} to ${s.boundary}, ` +
                `${presented} frames drawn, ${(presented / wall).toFixed(1)} a second):`);
    const isolated = await page.evaluate(() => window.crossOriginIsolated);
    console.log(`  median program time per boundary: ${s.workMsMedian.toFixed(3)} ms (budget 0.3 ms; ` +
                `timer ${isolated ? 'fine, page isolated' : 'rounded to 0.1 ms'})`);
    console.log(`  main thread busy: ${(100 * (after.task - before.task) / wall).toFixed(2)} % of wall time ` +
                `(script ${(100 * (after.script - before.script) / wall).toFixed(2)} %; budget 10 %); ` +
                `CPU time of the renderer's main thread ${(100 * cpu / wall).toFixed(2)} %`);
    console.log(`  boundaries stepped ${boundaries}, due ${(wall * 1000 / (14368 / 1007)).toFixed(0)}; ` +
                `sound: ${s.audioState}, worklet underruns ${s.audioReport ? s.audioReport.underruns : 'n/a'}`);
    if (errors.length) console.log('  page errors:', errors);
  } finally {
    await browser.close();
    server.close();
  }
}

// The click to the first boundary, in each browser with and without a sound output.
async function startTimes() {
  const server = await startServer();
  const pulse = await startPulse();
  try {
    console.log(`From the click to the show's first boundary (budget 1000 ms), ${runs} pages each:`);
    for (const kind of ['chrome', 'firefox']) {
      for (const withSound of [true, false]) {
        const browser = await launchBrowser(kind, withSound ? pulse : null);
        const starts = [];
        const joins = [];
        const states = new Set();
        try {
          for (let i = 0; i < runs; ++i) {
            const page = await browser.newPage();
            await page.goto(server.url + 'index.html');
            await page.waitForFunction(() => !document.getElementById('prompt').hidden);
            await page.mouse.click(400, 300);
            await page.waitForFunction(() => window.retrace.stats().startMs !== null, {polling: 20});
            await sleep(4000);
            const s = await page.evaluate(() => window.retrace.stats());
            starts.push(s.startMs);
            joins.push(s.soundJoinedMs === null ? '-' : s.soundJoinedMs.toFixed(0));
            states.add(s.audioState);
            await page.close();
          }
        } finally {
          await browser.close();
        }
        console.log(`  ${kind.padEnd(7)} ${withSound ? 'with sound   ' : 'without sound'} median ` +
                    `${median(starts).toFixed(0)} ms (runs ${starts.map((v) => v.toFixed(0)).join(', ')}); ` +
                    `sound joined at show time ${joins.join(', ')} ms; AudioContext ${[...states].join(', ')}`);
      }
    }
  } finally {
    await pulse.stop();
    server.stop();
  }
}

// The player's budgets in Chromium: the timeline ready after loading (with
// the shipped data, and after a dropped data file), a seek to boundaries
// across the show, and a frame step back and forward while paused.
// `count` steps back while paused, `ms` apart (0: one after another); the
// milliseconds each took.
function stepsBack(page, count, ms) {
  return page.evaluate(async (count, ms) => {
    const taken = [];
    for (let i = 0; i < count; ++i) {
      taken.push(await window.retrace.step(false));
      if (ms) await new Promise((resolve) => setTimeout(resolve, ms));
    }
    return taken;
  }, count, ms);
}

async function playerTimes() {
  const server = await startServer();
  const browser = await launchBrowser('chrome');
  const spread = (values) => `median ${median(values).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms`;
  try {
    const ready = [];
    const readyDropped = [];
    for (let i = 0; i < runs; ++i) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(server.url + 'index.html');
      await page.waitForFunction(() => window.retrace.stats().timelineReadyMs !== null, {timeout: 30000});
      ready.push(await page.evaluate(() => window.retrace.stats().timelineReadyMs));
      readyDropped.push(await page.evaluate(async () => {
        const bytes = await (await fetch('KUVENDA.DAT')).arrayBuffer();
        const files = new DataTransfer();
        files.items.add(new File([bytes], 'kuvenda.dat'));
        const dropped = performance.now();
        document.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));
        const before = window.retrace.stats().timelineReadyMs;
        while (window.retrace.stats().timelineReadyMs === before) await new Promise((r) => setTimeout(r, 5));
        return window.retrace.stats().timelineReadyMs - dropped;
      }));
      await context.close();
    }
    console.log(`Timeline ready, from navigation: ${spread(ready)} (runs ${ready.map((v) => v.toFixed(0)).join(', ')}; ` +
                `budget 1000 ms)`);
    console.log(`Timeline ready again after a dropped KUVENDA.DAT: ${spread(readyDropped)} ` +
                `(runs ${readyDropped.map((v) => v.toFixed(0)).join(', ')}; budget 1000 ms)`);

    const page = await browser.newPage();
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => !document.getElementById('prompt').hidden);
    await page.mouse.click(400, 300);
    await page.waitForFunction(() => window.retrace.stats().running);
    await page.click('#pause');
    await page.waitForFunction(() => window.retrace.stats().paused);
    const end = await page.evaluate(() => window.retrace.stats().timelineEnd);
    const seeks = [];
    for (let i = 0; i < runs; ++i) {
      for (const at of [0.1, 0.5, 0.9, 1].map((f) => Math.round(f * end))) seeks.push(await page.evaluate((n) => window.retrace.seek(n), at));
    }
    console.log(`Seek to 10, 50, 90, 100 % of the timeline (${end} boundaries), ${runs} rounds: ${spread(seeks)} ` +
                `(budget 1000 ms)`);
    for (const forward of [true, false]) {
      const steps = [];
      for (let i = 0; i < runs; ++i) steps.push(await page.evaluate((f) => window.retrace.step(f), forward));
      console.log(`Step ${forward ? 'forward' : 'back'} while paused at ${await page.evaluate(() => window.retrace.stats().boundary)}: ` +
                  `${spread(steps)} (budget 100 ms)`);
    }
    // Steps back past the kept pictures, from a seek and from a pause while
    // playing, one after another as fast as they go (a viewer clicks at most
    // some ten times a second), and again at a click every PACE ms.
    const backSteps = StepsBack;
    const pace = Number(process.env.PACE || 100);
    for (const gap of [0, pace]) {
      const all = [];
      const where = [];
      for (const at of [0.1, 0.5, 0.9, 1].map((f) => Math.round(f * end))) {
        await page.evaluate((n) => window.retrace.seek(n), at);
        const steps = await stepsBack(page, backSteps, gap);
        all.push(...steps);
        where.push(`from ${at}: max ${Math.max(...steps).toFixed(0)} ms${slowSteps(steps)}`);
      }
      // A pause while playing, 40 s into the show.
      await page.evaluate((n) => window.retrace.seek(n), Math.round(40000 / (14368 / 1007)));
      await page.click('#pause');
      await page.waitForFunction(() => !window.retrace.stats().paused);
      await sleep(1500);
      await page.click('#pause');
      await page.waitForFunction(() => window.retrace.stats().paused);
      const from = await page.evaluate(() => window.retrace.stats().boundary);
      const played = await stepsBack(page, backSteps, gap);
      all.push(...played);
      where.push(`paused playing at ${from}: max ${Math.max(...played).toFixed(0)} ms${slowSteps(played)}`);
      const over = all.filter((ms) => ms > 100).length;
      console.log(`${backSteps} steps back ${gap ? `a step every ${gap} ms` : 'one after another'}, from 5 places: ` +
                  `${spread(all)}, ${over} of ${all.length} over 100 ms (${where.join('; ')})`);
    }
  } finally {
    await browser.close();
    server.stop();
  }
}

const mode = process.argv[4];
(mode === 'start' ? startTimes() : mode === 'player' ? playerTimes() : mode === 'look' ? main(true)
  : mode === 'sharp' ? main(false) : main().then(startTimes)).catch((error) => {
  console.error(error);
  process.exit(1);
});
