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
const lookButton = document.getElementById('look');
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

let screen = null;

// The program's colours (0x00RRGGBB, little-endian) as RGBA bytes.
const paletteBytes = new Uint8Array(1024);
function rgbaPalette(ptr) {
  const heap = program.HEAPU8;
  for (let i = 0; i < 256; ++i) {
    paletteBytes[4 * i] = heap[ptr + 4 * i + 2];
    paletteBytes[4 * i + 1] = heap[ptr + 4 * i + 1];
    paletteBytes[4 * i + 2] = heap[ptr + 4 * i];
    paletteBytes[4 * i + 3] = 255;
  }
  return paletteBytes;
}

// The program's picture: RGBA bytes at `rgbaPtr`, and the same as colour
// indices at `indicesPtr` into the colours at `palettePtr` (0 for a picture
// made without them, ?frame=N's, which only the sharp screen shows). The
// memory stays the program's, read when the screen draws.
function draw(rgbaPtr, width, height, indicesPtr, palettePtr) {
  screen.draw({
    width,
    height,
    rgba: () => new Uint8ClampedArray(program.HEAPU8.buffer, rgbaPtr, width * height * 4),
    indices: () => (indicesPtr ? new Uint8Array(program.HEAPU8.buffer, indicesPtr, width * height)
                               : new Uint8Array(width * height)),
    palette: () => (palettePtr ? rgbaPalette(palettePtr) : paletteBytes.fill(0)),
  });
  viewingEarlier = null;
  shownPixels = width * height;
  if (firstFrameMs === null) firstFrameMs = performance.now(); // since the navigation began
}

// A picture made by the worker (see below), as a frame for the screen.
function earlierFrame(picture) {
  return {
    width: picture.width,
    height: picture.height,
    indices: () => picture.indices,
    palette: () => picture.palette,
    rgba: () => {
      const colours = new Uint32Array(picture.palette.buffer);
      const rgba = new Uint32Array(picture.width * picture.height);
      for (let i = 0; i < rgba.length; ++i) rgba[i] = colours[picture.indices[i]];
      return new Uint8ClampedArray(rgba.buffer);
    },
  };
}

function fitCanvas() {
  screen.repaint();
}

// The VGA look: off by default, remembered between visits. Its context is made
// on first use; without WebGL2 the button says the look is unavailable.
const LookSetting = 'retrace.look';

function storedLook() {
  try {
    return localStorage.getItem(LookSetting) === 'vga';
  } catch (error) {
    return false; // storage refused: the default
  }
}

function setLook(on) {
  const shown = screen.setLook(on);
  if (on && !shown) {
    lookUnavailable();
    return false;
  }
  lookButton.textContent = shown ? 'VGA look: on' : 'VGA look: off';
  lookButton.setAttribute('aria-pressed', String(shown));
  try {
    localStorage.setItem(LookSetting, shown ? 'vga' : 'sharp');
  } catch (error) {
    // not remembered, then
  }
  return shown;
}

function lookUnavailable() {
  lookButton.textContent = 'VGA look unavailable';
  lookButton.title = 'The VGA look needs WebGL2, which this browser does not offer';
  lookButton.disabled = true;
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
    ++dataVersion;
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
  // The show has run to its next boundary's wait: the key is there after it.
  if (liveKey.at < 0) liveKey = {at: program._retrace_boundary() + 1, code};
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
// the stepping goes on with the new one. Animation frames come as the
// display draws; a GPU slower than the show (software WebGL drawing the VGA
// look at a few frames a second) makes them late, and the music's feed with
// them: a timer then steps the show between them. Settles with the program's
// exit code.
const LateFrameMs = 25; // the sound card holds 64 ms of music ahead

function stepShow() {
  return new Promise((resolve) => {
    let last = 0;
    let ended = false;
    const advance = () => {
      last = performance.now();
      if (program._retrace_step()) {
        showWhere();
        return true;
      }
      if (!ended) {
        ended = true;
        clearInterval(timer);
        resolve(program._retrace_exit_code());
      }
      return false;
    };
    const frame = () => {
      if (!ended && advance()) requestAnimationFrame(frame);
    };
    const timer = setInterval(() => {
      if (!ended && performance.now() - last > LateFrameMs) advance();
    }, LateFrameMs / 2);
    frame(); // a first boundary already due goes at once
  });
}

// The boundary on the canvas and its show time, while the show runs; on the
// timeline, the play head. `target`: a boundary the viewer drags to.
function showWhere(target = null) {
  const boundary = target === null ? viewedBoundary() : target;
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

// Runs the show afresh to boundary `n` and stands paused there. While
// paused, the worker makes the pictures before the ones the run will keep
// meanwhile, on the other core.
function seekTo(n, ahead = paused) {
  n = Math.max(0, Math.floor(n));
  liveKey = {at: -1, code: 0};
  ++viewEpoch;
  if (ahead) earlier.want(n - program._retrace_kept_pictures(), true);
  program._retrace_seek(deviceRate(), n);
  showWhere();
}

// The pictures of the boundaries before the ones the live run keeps, made by
// a second instance of the program in a worker: the show's run cannot be
// copied or run backwards, so a step back past the kept pictures would
// otherwise run the show again from its start (up to 0.9 s). While paused,
// the worker runs the show (silent, on the virtual clock, with the data files
// and the viewer's key as the live run had them) up to the boundary before
// the kept ones, handing over the pictures of a chunk of boundaries that ends
// there (ChunkBytes of pictures of the size on view, up to MaxChunk); and
// whenever the steps back come within one and a half chunks of the oldest
// picture at hand, the chunk before it. Each job is a run from the start,
// 0.1 to 0.3 s to the show's end.
const earlier = {
  ChunkBytes: 20 << 20,
  MaxChunk: 320,
  ByteLimit: 64 << 20,  // the pictures kept, at most: the chunk on view and two more
  worker: null,
  failed: false,
  pictures: new Map(),  // boundary -> {width, height, indices, palette}
  uses: new Map(),      // picture -> the boundaries that show it
  bytes: 0,
  made: '',             // the data files and key the pictures stand for
  filesSent: -1,
  jobs: 0,
  job: null,            // {id, first, last, made} being made
  wanted: null,         // the next job, once that one is done
  waiters: [],          // {n, resolve}: steps waiting for boundary n's picture

  start() {
    if (this.worker || this.failed || typeof Worker === 'undefined') return;
    try {
      this.worker = new Worker('retrace-worker.js');
    } catch (error) {
      this.fail(error.message);
      return;
    }
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => this.fail(event.message);
  },
  fail(why) {
    console.warn('Retrace steps back without its worker:', why);
    this.failed = true;
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.job = this.wanted = null;
    this.settle(() => true);
  },
  // The pictures stand for one set of data files and one key; a change makes them stale.
  check() {
    const made = `${dataVersion}:${liveKey.at}:${liveKey.code}`;
    if (made === this.made) return;
    this.made = made;
    this.pictures.clear();
    this.uses.clear();
    this.bytes = 0;
  },
  has(n) {
    this.check();
    return this.pictures.has(n);
  },
  // Asks for the pictures of the chunk that ends at boundary `last`; `now`
  // supersedes the job at hand (the viewer has moved: a seek, a pause).
  want(last, now = false) {
    this.check();
    if (last < 1 || this.failed) return;
    const covers = (job) => job && job.first <= last && last <= job.last && job.made === this.made;
    if (this.pictures.has(last) || covers(this.job) || covers(this.wanted)) return;
    this.wanted = {id: ++this.jobs, first: Math.max(1, last - this.chunk() + 1), last, made: this.made};
    this.start();
    this.next(now);
  },
  next(now = false) {
    if (!this.worker || (this.job && !now) || !this.wanted) return;
    this.job = this.wanted;
    this.wanted = null;
    const message = {...this.job, keyAt: Math.max(0, liveKey.at), key: liveKey.code};
    if (this.filesSent !== dataVersion) {
      message.files = Object.fromEntries(DataNames.map((name) => [name, data[name] || null]));
      this.filesSent = dataVersion;
    }
    this.worker.postMessage(message);
  },
  receive(message) {
    if (message.failed) {
      this.fail(message.failed);
      return;
    }
    const fresh = message.made === this.made;
    if (message.pictures && fresh) {
      for (const picture of message.pictures) {
        const kept = picture.same ? this.pictures.get(picture.n - 1) : picture;
        if (kept && !this.pictures.has(picture.n)) this.keep(picture.n, kept);
      }
      this.trim();
      this.settle((n) => this.pictures.has(n));
    }
    if (message.done) {
      const done = message.done;
      if (this.job && this.job.id === message.id) this.job = null;
      // What the run did not reach never comes; a superseded job's waiters
      // are the newer job's when it covers them.
      const covered = (n) => this.job && this.job.first <= n && n <= this.job.last;
      this.settle((n) => !covered(n) && (!fresh || done.superseded || (done.first <= n && n <= done.last)));
      this.next();
    }
  },
  keep(n, picture) {
    const uses = this.uses.get(picture) || 0;
    if (!uses) this.bytes += picture.indices.length + picture.palette.length;
    this.uses.set(picture, uses + 1);
    this.pictures.set(n, picture);
  },
  drop(n) {
    const picture = this.pictures.get(n);
    this.pictures.delete(n);
    const uses = this.uses.get(picture) - 1;
    if (uses) {
      this.uses.set(picture, uses);
    } else {
      this.uses.delete(picture);
      this.bytes -= picture.indices.length + picture.palette.length;
    }
  },
  // Over the limit, the pictures farthest from the one on view go.
  trim() {
    if (this.bytes <= this.ByteLimit) return;
    const view = viewedBoundary();
    const order = [...this.pictures.keys()].sort((a, b) => Math.abs(b - view) - Math.abs(a - view));
    for (const n of order) {
      if (this.bytes <= this.ByteLimit) break;
      this.drop(n);
    }
  },
  settle(done) {
    this.waiters = this.waiters.filter((waiter) => {
      if (!done(waiter.n)) return true;
      waiter.resolve(this.pictures.get(waiter.n) || null);
      return false;
    });
  },
  // Boundary n's picture, once made; null when the worker cannot make it.
  picture(n) {
    if (this.has(n)) return Promise.resolve(this.pictures.get(n));
    this.want(n);
    if (this.failed) return Promise.resolve(null);
    return new Promise((resolve) => this.waiters.push({n, resolve}));
  },
  // Boundaries a chunk, for pictures of the size on view.
  chunk() {
    return Math.max(32, Math.min(this.MaxChunk, Math.floor(this.ChunkBytes / Math.max(1, shownPixels))));
  },
  // While paused at boundary `view`: the next chunk before the pictures at
  // hand, when the steps back have come near their oldest; `now` after the
  // viewer moved.
  lookAhead(view, now = false) {
    let oldest = view;
    const kept = program._retrace_oldest_kept();
    if (viewingEarlier === null && kept > 0) oldest = Math.min(oldest, kept);
    while (oldest > 1 && this.has(oldest - 1)) --oldest;
    if (oldest > 1 && view - oldest < 1.5 * this.chunk()) this.want(oldest - 1, now);
  },
};

let viewingEarlier = null; // the boundary on view from the worker's pictures; null: the run's own
let shownPixels = 0;       // the size of the picture on view
let liveKey = {at: -1, code: 0}; // the live run's first key, entered its buffer after boundary `at`; -1: none
let viewEpoch = 0;         // counts the viewer's moves (seeks, pauses): a step waiting across one is dropped
let dataVersion = 0;       // counts the changes of the data files

function viewedBoundary() {
  return viewingEarlier !== null ? viewingEarlier : program._retrace_boundary();
}

function showEarlier(n, picture) {
  screen.draw(earlierFrame(picture));
  shownPixels = picture.width * picture.height;
  program._retrace_forget_canvas(); // the program's next picture is drawn, whatever it is
  viewingEarlier = n;
}

// A frame step while paused: forward the next boundary, back the one before,
// from the pictures the run keeps, else from the worker's, else (without a
// worker) by running the show again to it. Steps are taken one after another.
let stepping = Promise.resolve();
function stepFrame(forward) {
  stepping = stepping.then(() => stepOnce(forward)).catch((error) => console.error('Retrace: a step failed:', error));
  return stepping;
}

async function stepOnce(forward) {
  if (!running || !paused) return;
  const epoch = viewEpoch;
  const target = viewedBoundary() + (forward ? 1 : -1);
  if (forward && viewingEarlier === null) {
    program._retrace_step_one();
  } else if (target >= 1 && !(viewingEarlier === null && !forward && program._retrace_step_back()) &&
             !program._retrace_view_kept(target)) {
    const picture = await earlier.picture(target);
    if (epoch !== viewEpoch || !running || !paused) return; // the viewer has moved meanwhile
    if (picture) showEarlier(target, picture);
    else seekTo(target);
  }
  showWhere();
  earlier.lookAhead(viewedBoundary());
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
  liveKey = {at: -1, code: 0};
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
    if (program.retraceAudio) seekTo(viewedBoundary(), false);
  }
  // After steps back the run is made again to the boundary on view.
  if (!on && (viewingEarlier !== null || program._retrace_viewing_back())) seekTo(viewedBoundary(), false);
  paused = on;
  pauseButton.textContent = paused ? 'Play' : 'Pause';
  stepButtons(paused);
  showControls();
  applyPause();
  ++viewEpoch;
  if (paused) earlier.lookAhead(viewedBoundary(), true);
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

function earlierPicture() {
  const picture = earlier.pictures.get(viewingEarlier);
  return {width: picture.width, height: picture.height, data: earlierFrame(picture).rgba().slice()};
}

function timed(work) {
  const start = performance.now();
  work();
  return performance.now() - start;
}

window.retrace = {
  // The picture last presented (the live run's, or the one ?frame=N stopped
  // at) at the presenter's size: {width, height, data} with RGBA bytes.
  frameRGBA: () => (!program ? null : viewingEarlier !== null ? earlierPicture() : picture()),
  // With the look on: the canvas as drawn, {width, height, data} with RGBA
  // bytes, the top row first; null with the look off.
  lookRGBA: () => screen.readLook(),
  // Turns the look on or off as its button does; returns whether it is on.
  setLook: (on) => setLook(on),
  stats: () => ({
    boundary: program ? viewedBoundary() : 0,
    presented: program ? program._retrace_presented() : 0,
    lookFrames: screen ? screen.lookFramesDrawn() : 0, // frames the VGA look has drawn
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
  step: async (forward) => {
    const start = performance.now();
    await stepFrame(forward);
    return performance.now() - start;
  },
  // The worker's pictures for steps back: their boundaries, and whether a job runs.
  earlierPictures: () => ({boundaries: [...earlier.pictures.keys()].sort((a, b) => a - b), busy: earlier.job !== null,
                           failed: earlier.failed}),
  screenText: () => (program ? program.UTF8ToString(program._retrace_screen_text()) : ''),
  finalState: () => (program ? program.UTF8ToString(program._retrace_final_state()) : ''),
  // While the show runs: the trace line of the boundary it waits for.
  nextTraceLine: () => (program ? program.UTF8ToString(program._retrace_next_trace_line()) : ''),
};

async function main() {
  screen = makeScreen(canvas, document.getElementById('screen-look'), lookUnavailable);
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

  if (storedLook()) setLook(true);
  lookButton.addEventListener('click', (event) => {
    event.stopPropagation();
    setLook(!screen.lookOn());
  });
  program._retrace_show_start_screen();
  await loading;
  measureTimeline();
  setTimeout(() => earlier.start(), 0); // ready for the first pause, after the page's own start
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
