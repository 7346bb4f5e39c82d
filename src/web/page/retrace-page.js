// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the program: the canvas, the sound, the keyboard, the
// data files, full screen, and the headless modes ?trace and ?frame=N.
'use strict';

const FrameMillis = 14368 / 1007; // 800 x 449 dots at 25.175 MHz
const BlinkFrames = 16;           // the cursor's phase; the text blink's is twice that
const DataNames = ['KUVENDA.DAT', 'TOBRIS.S3M'];

const params = new URLSearchParams(location.search);
const canvas = document.getElementById('screen');
const prompt = document.getElementById('prompt');
const againButton = document.getElementById('again');
const pauseButton = document.getElementById('pause');
const backButton = document.getElementById('back');
const forwardButton = document.getElementById('forward');
const whereLabel = document.getElementById('where');
const timelineBar = document.getElementById('timeline');
const marksBox = document.getElementById('marks');
const playHead = document.getElementById('head');

let program = null;
let firstFrameMs = null;
let audio = null;        // {context, node}
let audioReport = null;  // the worklet's last word on its output
let loudestPeak = 0;
let running = false;
let paused = false;       // paused by the viewer (the button or the Pause key)
let startedAt = null;    // page time of the gesture that started the run
let endedAt = null;      // page time the run ended, for the blinking after it
let endFrame = 0;
const data = {};         // name -> bytes, the page's own or dropped ones
const dropped = [];

// Where the picture goes on the canvas, as the window places it: the largest
// 4:3 area that fits, centred on black. It is enlarged as the window enlarges
// it: by whole pixels with nearest-neighbour (across and down separately),
// then smoothly for the fraction left.
function pictureArea(width, height) {
  let pw = width;
  let ph = Math.round(width * 3 / 4);
  if (ph > height) {
    ph = height;
    pw = Math.round(height * 4 / 3);
  }
  return {x: (width - pw) >> 1, y: (height - ph) >> 1, width: pw, height: ph};
}

// The canvas holds the picture enlarged by whole pixels, and the browser
// scales the canvas for the fraction left, smoothly, when it composites the
// page: the page itself only copies the frame in and enlarges it once.
function makeScreen() {
  const screen2d = canvas.getContext('2d', {alpha: false, desynchronized: true});
  const source = document.createElement('canvas');
  const source2d = source.getContext('2d');
  let placed = '';
  const paint = () => {
    if (!source.width) return;
    const scale = window.devicePixelRatio || 1;
    const area = pictureArea(Math.round(window.innerWidth * scale), Math.round(window.innerHeight * scale));
    const width = source.width * Math.max(1, Math.floor(area.width / source.width));
    const height = source.height * Math.max(1, Math.floor(area.height / source.height));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const place = [area.x, area.y, area.width, area.height].map((v) => v / scale + 'px').join(' ');
    if (place !== placed) {
      placed = place;
      const style = canvas.style;
      [style.left, style.top, style.width, style.height] = place.split(' ');
    }
    screen2d.imageSmoothingEnabled = false;
    screen2d.drawImage(source, 0, 0, width, height);
  };
  return {
    draw(pixels, w, h) {
      if (source.width !== w || source.height !== h) {
        source.width = w;
        source.height = h;
      }
      source2d.putImageData(new ImageData(pixels, w, h), 0, 0);
      paint();
    },
    repaint: paint,
  };
}

let screen = null;

function draw(ptr, width, height) {
  screen.draw(new Uint8ClampedArray(program.HEAPU8.buffer, ptr, width * height * 4), width, height);
  if (firstFrameMs === null) firstFrameMs = performance.now(); // since the navigation began
}

function fitCanvas() {
  screen.repaint();
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.documentElement.requestFullscreen().catch(() => {});
}

async function fetchData() {
  await Promise.all(DataNames.map(async (name) => {
    try {
      const response = await fetch(name);
      if (response.ok) data[name] = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      // A missing file is the program's to report, as it would be on disk.
    }
  }));
}

// The files the program opens, in its data folder; a file the page could not
// get is absent there too.
function writeDataFiles() {
  const fs = program.FS;
  if (!fs.analyzePath('/data').exists) fs.mkdir('/data');
  for (const name of DataNames) {
    const path = '/data/' + name;
    if (fs.analyzePath(path).exists) fs.unlink(path);
    if (data[name]) fs.writeFile(path, data[name]);
  }
}

function promptText() {
  const own = dropped.length ? ' (with ' + dropped.join(', ') + ')' : '';
  return 'Click or press a key to start' + own;
}

// Dropping KUVENDA.DAT or an .s3m module before the start uses it in place of ours.
async function takeDrop(event) {
  event.preventDefault();
  if (running) return;
  for (const file of event.dataTransfer.files) {
    const upper = file.name.toUpperCase();
    const name = upper === 'KUVENDA.DAT' ? 'KUVENDA.DAT' : upper.endsWith('.S3M') ? 'TOBRIS.S3M' : null;
    if (!name) continue;
    data[name] = new Uint8Array(await file.arrayBuffer());
    dropped.push(file.name);
  }
  prompt.textContent = promptText();
  measureTimeline();
}

// How long the start waits for the AudioContext to run. Some browsers take
// a second or two to open their sound output, and one with no output to open
// never starts the context; the show starts silent then, and the sound joins
// it when the context runs.
const AudioStartWaitMs = 300;

// The sound card: an AudioContext made inside the viewer's gesture, as
// browsers require, playing through our worklet. Returns a promise that
// settles when the card plays (true) or cannot (false), or null when the
// page has no AudioContext at all.
function openAudio() {
  if (!audio) {
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return null;
    let context;
    try {
      context = new AudioContextType();
    } catch (error) {
      console.warn('Retrace plays without sound:', error.message);
      return null;
    }
    audio = {context, node: null, failed: false, loaded: null};
    audio.loaded = context.audioWorklet.addModule('retrace-worklet.js').then(() => {
      const node = new AudioWorkletNode(context, 'retrace-output', {numberOfInputs: 0, outputChannelCount: [2]});
      node.port.onmessage = (event) => {
        audioReport = event.data;
        loudestPeak = Math.max(loudestPeak, event.data.peak);
      };
      node.connect(context.destination);
      audio.node = node;
      return true;
    }).catch((error) => {
      console.warn('Retrace plays without sound:', error.message);
      audio.failed = true;
      return false;
    });
  }
  // A resume that never settles is left to itself: the sound joins on the
  // context's own start.
  const resumed = audio.context.resume().then(() => true, () => false);
  return Promise.all([audio.loaded, resumed]).then(([loaded, running]) => loaded && running);
}

function onShowKey(event) {
  if (isFullscreenToggle(event)) {
    event.preventDefault();
    toggleFullscreen();
    return;
  }
  if (event.repeat || !running) return;
  // Pause stops the show; the next key goes on with it. Neither reaches the
  // show's keyboard buffer, as Pause never reached a program's on the PC.
  if (event.code === 'Pause') {
    event.preventDefault();
    setPaused(true);
    return;
  }
  if (paused) {
    if (ModifierKeys.has(event.key)) return;
    event.preventDefault();
    setPaused(false);
    return;
  }
  // Print Screen never reached a program's buffer on the PC either.
  if (event.code === 'PrintScreen') return;
  const code = biosKeyCode(event);
  if (code === null) return;
  event.preventDefault();
  program._retrace_key(code);
}

// After the run the screen it left stays, its cursor and text blinking.
function holdFinalScreen() {
  if (running || endedAt === null) return;
  const frame = endFrame + Math.floor((performance.now() - endedAt) / FrameMillis);
  if (Math.floor(frame / BlinkFrames) !== Math.floor(holdFinalScreen.shownFrame / BlinkFrames)) {
    program._retrace_present_final(frame);
    holdFinalScreen.shownFrame = frame;
  }
  requestAnimationFrame(holdFinalScreen);
}
holdFinalScreen.shownFrame = 0;

// The live run, stepped at each animation frame through every boundary that
// has fallen due (none while paused). A seek replaces the run underneath and
// the stepping goes on with the new one. Settles with the program's exit code.
function stepShow() {
  return new Promise((resolve) => {
    const step = () => {
      if (program._retrace_step()) {
        showWhere();
        requestAnimationFrame(step);
      } else {
        resolve(program._retrace_exit_code());
      }
    };
    step(); // a first boundary already due goes at once
  });
}

// The boundary on the canvas and its show time, while the show runs; on the
// timeline, the play head. `target`: a boundary the viewer drags to.
function showWhere(target = null) {
  const boundary = target === null ? program._retrace_boundary() : target;
  if (boundary === showWhere.shown) return;
  showWhere.shown = boundary;
  const ms = boundary * FrameMillis;
  const minutes = Math.floor(ms / 60000);
  const seconds = ((ms % 60000) / 1000).toFixed(3).padStart(6, '0');
  const scene = timeline ? sceneAt(boundary) : -1;
  whereLabel.textContent = `${boundary}  ${minutes}:${seconds}` + (scene >= 0 ? '  ' + SceneNames[scene] : '');
  if (timeline) playHead.style.left = Math.min(100, boundary / timeline.end * 100) + '%';
}
showWhere.shown = -1;

// The timeline: the scenes' first boundaries, recorded from a silent run of
// the show with the data files as they stand, and as much of the closing
// picture (which stays until a key) again as TimelineTail.
const SceneNames = ['Text dissolve', 'Flash picture', 'Plasma logo', 'Colour cycle', 'Starfield', 'Bands',
                    'Plasma panels', 'Wipe', 'LED marquee', 'Block scroller', 'Closing picture'];
const TimelineTail = 701; // 10 s
let timeline = null;      // {starts, end}
let timelineReadyMs = null;

function sceneAt(boundary) {
  let scene = -1;
  timeline.starts.forEach((start, k) => {
    if (start && start <= boundary) scene = k;
  });
  return scene;
}

function measureTimeline() {
  writeDataFiles();
  program._retrace_measure_scenes();
  const starts = SceneNames.map((name, k) => program._retrace_scene_start(k + 1));
  const last = Math.max(...starts);
  timeline = last > 0 ? {starts, end: last + TimelineTail} : null;
  marksBox.replaceChildren();
  timelineBar.hidden = !timeline;
  if (!timeline) return;
  const reached = starts.map((start, k) => [start, k]).filter(([start]) => start > 0);
  reached.forEach(([start, k], i) => {
    const next = i + 1 < reached.length ? reached[i + 1][0] : timeline.end;
    const mark = document.createElement('div');
    mark.className = 'scene';
    mark.textContent = mark.title = SceneNames[k];
    mark.dataset.start = start;
    mark.style.left = start / timeline.end * 100 + '%';
    mark.style.width = (next - start) / timeline.end * 100 + '%';
    marksBox.append(mark);
  });
  showWhere.shown = -1;
  timelineReadyMs = performance.now();
}

// A click or a drag on the timeline seeks, when the pointer is let go (a seek
// runs the show from its start); before the show starts it opens paused there.
function boundaryAtPointer(event) {
  const box = timelineBar.getBoundingClientRect();
  const at = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
  return Math.max(1, Math.round(at * timeline.end));
}

function onTimelinePointer(event) {
  if (!timeline) return;
  event.stopPropagation();
  if (event.type === 'pointerdown') {
    timelineBar.setPointerCapture(event.pointerId);
    onTimelinePointer.dragging = true;
  }
  if (!onTimelinePointer.dragging) return;
  const target = boundaryAtPointer(event);
  showWhere(target);
  if (event.type !== 'pointerup') return;
  onTimelinePointer.dragging = false;
  if (!running) {
    startShow(null, target);
  } else {
    seekTo(target);
    if (!paused) program._retrace_resume();
  }
}
onTimelinePointer.dragging = false;

// The controls and the timeline show while the pointer moves, and fade after
// a few still seconds while the show plays.
const ControlsShownMs = 3000;
function showControls() {
  document.body.classList.remove('idle');
  clearTimeout(showControls.timer);
  showControls.timer = setTimeout(() => {
    if (running && !paused) document.body.classList.add('idle');
  }, ControlsShownMs);
}

function deviceRate() {
  return audio && !audio.failed ? audio.context.sampleRate : 0;
}

// Runs the show afresh to boundary `n` and stands paused there.
function seekTo(n) {
  program._retrace_seek(deviceRate(), Math.max(0, Math.floor(n)));
  showWhere();
}

// A frame step while paused: forward the next boundary, back a seek to the one before.
function stepFrame(forward) {
  if (!running || !paused) return;
  if (forward) program._retrace_step_one();
  else if (!program._retrace_step_back() && program._retrace_boundary() > 1) seekTo(program._retrace_boundary() - 1);
  showWhere();
}

// Opens the sound card inside the viewer's gesture and waits a little for it.
// A card whose worklet failed to load is no card; one still starting is.
async function openSound() {
  const playing = openAudio();
  if (playing) await Promise.race([playing, new Promise((resolve) => setTimeout(resolve, AudioStartWaitMs))]);
  program.retraceAudio = audio && !audio.failed ? audio : null;
}

function stepButtons(shown) {
  backButton.hidden = forwardButton.hidden = !shown;
}

// Starts the show from its start screen, or paused at boundary `atFrame`
// (index.html#frame=N) without a gesture, and so without sound until played.
async function startShow(event, atFrame = null) {
  if (running) return;
  if (event) event.preventDefault();
  running = true;
  endedAt = null;
  prompt.hidden = true;
  againButton.hidden = true;
  paused = false;
  pauseButton.textContent = 'Pause';
  pauseButton.hidden = false;
  document.removeEventListener('keydown', startOnKey);
  document.removeEventListener('click', startShow);
  startedAt = event ? event.timeStamp : performance.now();
  if (atFrame === null) await openSound();
  writeDataFiles();
  if (atFrame === null) {
    program._retrace_start(deviceRate());
  } else {
    paused = true;
    pauseButton.textContent = 'Play';
    stepButtons(true);
    seekTo(atFrame);
  }
  const code = await stepShow();
  running = false;
  paused = false;
  pauseButton.hidden = true;
  stepButtons(false);
  endFrame = program._retrace_boundary() + 1;
  endedAt = performance.now();
  holdFinalScreen.shownFrame = endFrame;
  requestAnimationFrame(holdFinalScreen);
  againButton.hidden = false;
  document.title = code === 0 ? 'Retrace' : 'Retrace (exit ' + code + ')';
}

const ModifierKeys = new Set(['Alt', 'AltGraph', 'Control', 'Shift', 'Meta', 'OS', 'Fn', 'CapsLock', 'NumLock',
                               'ScrollLock']);

function startOnKey(event) {
  // The full-screen keys are the page's (see onShowKey), and a modifier alone
  // may be the start of one.
  if (isFullscreenToggle(event) || ModifierKeys.has(event.key)) return;
  startShow(event);
}

// A hidden page, the pause button and the Pause key stop the show's time and
// the music's feed together; both go on from where they were.
function applyPause() {
  if (!running) return;
  if (document.hidden || paused) {
    program._retrace_pause();
    if (audio) audio.context.suspend().catch(() => {});
  } else {
    if (audio) audio.context.resume().catch(() => {});
    program._retrace_resume();
  }
}

async function setPaused(on) {
  if (!running || paused === on) return;
  if (!on && !audio) {
    // A run opened at a frame has no sound yet: this gesture opens it, and
    // the run is made again to the same boundary with the card.
    await openSound();
    if (program.retraceAudio) seekTo(program._retrace_boundary());
  }
  // After steps back the run is made again to the boundary on view.
  if (!on && program._retrace_viewing_back()) seekTo(program._retrace_boundary());
  paused = on;
  pauseButton.textContent = paused ? 'Play' : 'Pause';
  stepButtons(paused);
  showControls();
  applyPause();
}

// From the gesture that started the run to its first boundary; null before
// it (a run played again still shows the last run's until its own starts).
function startMs() {
  const first = program && startedAt !== null ? program._retrace_first_boundary_time() : -1;
  return first >= startedAt ? first - startedAt : null;
}

function picture() {
  const width = program._retrace_picture_width();
  const height = program._retrace_picture_height();
  const ptr = program._retrace_picture();
  return {width, height, data: new Uint8ClampedArray(program.HEAPU8.buffer, ptr, width * height * 4).slice()};
}

function timed(work) {
  const start = performance.now();
  work();
  return performance.now() - start;
}

window.retrace = {
  // The picture last presented (the live run's, or the one ?frame=N stopped
  // at) at the presenter's size: {width, height, data} with RGBA bytes.
  frameRGBA: () => (program ? picture() : null),
  stats: () => ({
    boundary: program ? program._retrace_boundary() : 0,
    presented: program ? program._retrace_presented() : 0,
    audioState: audio ? audio.context.state : 'none',
    workMsMedian: program ? program._retrace_work_median() : 0,
    elapsedMs: program ? program._retrace_show_millis() : 0,
    running,
    paused,
    keyWaiting: program ? program._retrace_key_waiting() !== 0 : false,
    firstFrameMs,
    // Navigation to the timeline's marks on the page; null before.
    timelineReadyMs,
    // The scenes' first boundaries on the timeline (0: not reached), and its end.
    sceneStarts: timeline ? timeline.starts : null,
    timelineEnd: timeline ? timeline.end : null,
    startMs: startMs(),
    // Show time at which the sound joined the run; null while silent.
    soundJoinedMs: program && program._retrace_sound_joined_millis() >= 0
      ? program._retrace_sound_joined_millis() : null,
    // Show time the sound card has taken the music up to, heard or not.
    soundTakenMs: program && program._retrace_sound_taken_millis() >= 0 ? program._retrace_sound_taken_millis() : null,
    // Times the music skipped ahead to the show after the sound stalled.
    soundResyncs: program ? program._retrace_sound_resyncs() : 0,
    audioPeak: loudestPeak,
    audioReport,
  }),
  // While the show runs: seeks to boundary `n`, or steps a frame while
  // paused; each returns the milliseconds it took.
  seek: (n) => timed(() => seekTo(n)),
  step: (forward) => timed(() => stepFrame(forward)),
  screenText: () => (program ? program.UTF8ToString(program._retrace_screen_text()) : ''),
  finalState: () => (program ? program.UTF8ToString(program._retrace_final_state()) : ''),
  // While the show runs: the trace line of the boundary it waits for.
  nextTraceLine: () => (program ? program.UTF8ToString(program._retrace_next_trace_line()) : ''),
};

async function main() {
  screen = makeScreen();
  fitCanvas();
  window.addEventListener('resize', fitCanvas);
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.stopPropagation();
    toggleFullscreen();
  });
  const loading = fetchData();
  program = await createRetrace({retraceDraw: draw});

  if (params.has('trace')) {
    await loading;
    writeDataFiles();
    const keyAt = Number(params.get('key-at') || 0);
    const text = program.ccall('retrace_trace', 'string', ['number'], [keyAt]);
    document.getElementById('trace').textContent = text;
    document.title = 'trace ready';
    return;
  }
  if (params.has('frame')) {
    await loading;
    writeDataFiles();
    if (program._retrace_frame(Number(params.get('frame'))) !== 0) {
      const shown = picture();
      draw(program._retrace_picture(), shown.width, shown.height);
    }
    document.title = 'frame ready';
    return;
  }

  program._retrace_show_start_screen();
  await loading;
  measureTimeline();
  prompt.textContent = promptText();
  prompt.hidden = false;
  document.addEventListener('keydown', onShowKey);
  document.addEventListener('keydown', startOnKey);
  document.addEventListener('click', startShow);
  againButton.addEventListener('click', (event) => {
    event.stopPropagation();
    startShow(event);
  });
  document.addEventListener('visibilitychange', applyPause);
  pauseButton.addEventListener('click', (event) => {
    event.stopPropagation();
    setPaused(!paused);
  });
  for (const type of ['pointerdown', 'pointermove', 'pointerup']) timelineBar.addEventListener(type, onTimelinePointer);
  timelineBar.addEventListener('click', (event) => event.stopPropagation());
  for (const type of ['pointermove', 'pointerdown']) document.addEventListener(type, showControls);
  showControls();
  for (const [button, forward] of [[backButton, false], [forwardButton, true]]) {
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      stepFrame(forward);
    });
  }
  // index.html#frame=N: the page opens paused on that boundary, a moment to share.
  const atFrame = /^#frame=(\d+)$/.exec(location.hash);
  if (atFrame) startShow(null, Number(atFrame[1]));
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', takeDrop);
}

main().catch((error) => {
  console.error('Retrace could not start:', error);
});
