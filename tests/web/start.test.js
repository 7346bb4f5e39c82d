// SPDX-License-Identifier: GPL-2.0-or-later
// The show starts within a second of the click whatever the sound output
// does, in headless Chromium and Firefox ESR, each with a sound output (a
// PulseAudio null sink) and without one. Firefox without a sound output
// never starts the AudioContext, and with one starts it a second or two
// after the click: the show does not wait, and the sound joins it there.
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {FrameMillis, startServer, startPulse, launchBrowser, openPage, nativeTrace, stats, sleep,
       startByClick} = require('./support.js');

let server;
let pulse;
let expected;

before(async () => {
  server = await startServer();
  pulse = await startPulse();
  expected = nativeTrace(3000).split('\n');
});

after(async () => {
  if (pulse) await pulse.stop();
  if (server) server.stop();
});

for (const kind of ['chrome', 'firefox']) {
  for (const withSound of [true, false]) {
    const name = `${kind}, ${withSound ? 'with a sound output' : 'without a sound output'}`;
    test(`${name}: the show starts within 1 s of the click and keeps the frame clock`, async (t) => {
      const browser = await launchBrowser(kind, withSound ? pulse : null);
      try {
        const {page, errors} = await openPage(browser);
        await startByClick(page, server.url + 'index.html');
        await page.waitForFunction(() => window.retrace.stats().startMs !== null, {timeout: 10000, polling: 20});
        const started = await stats(page);
        t.diagnostic(`click to the first boundary: ${started.startMs.toFixed(0)} ms`);
        assert.ok(started.startMs >= 0 && started.startMs < 1000, `first boundary ${started.startMs} ms after the click`);

        if (withSound) {
          // The context runs and the worklet is fed the music.
          await page.waitForFunction(() => {
            const r = window.retrace.stats().audioReport;
            return r && r.received > 0 && r.rms > 0.005;
          }, {timeout: 15000, polling: 100});
        } else {
          await sleep(3000);
        }
        await sleep(2000);
        const s = await stats(page);
        t.diagnostic(`sound: ${s.audioState}, joined at ${s.soundJoinedMs === null ? '-' : s.soundJoinedMs.toFixed(0)} ms ` +
                     `of show time; worklet ${JSON.stringify(s.audioReport)}`);
        if (withSound) {
          assert.equal(s.audioState, 'running');
          assert.ok(s.soundJoinedMs !== null && s.audioPeak > 0.05, `peak ${s.audioPeak}`);
        }
        if (s.soundJoinedMs === null)
          assert.ok(!s.audioReport || s.audioReport.received === 0, 'nothing is posted before the sound joins');
        // Heard or not, the music is where the show is: the card has taken
        // it up to about now (plus its short queue once it plays).
        assert.ok(s.soundTakenMs !== null && Math.abs(s.soundTakenMs - s.elapsedMs) < 300,
                  `music taken up to ${s.soundTakenMs} ms of show time, the show at ${s.elapsedMs} ms`);

        // Every boundary was stepped: the show stands where the native run
        // stands at the same boundary, and on the frame clock.
        const line = await page.evaluate(() => window.retrace.nextTraceLine());
        const boundary = Number(line.split(' ')[0]);
        assert.equal(line.trimEnd(), expected[boundary - 1]);
        const now = await stats(page);
        const due = now.elapsedMs / FrameMillis;
        assert.ok(Math.abs(now.boundary - due) <= 2, `boundary ${now.boundary}, ${due.toFixed(1)} due`);
        assert.deepEqual(errors, [], 'errors reached the console');
      } finally {
        await browser.close();
      }
    });
  }
}
