// SPDX-License-Identifier: GPL-2.0-or-later
// A second instance of the program, beside the page's: it makes the pictures
// of boundaries before the ones the live run keeps, so that a step back
// while paused finds its picture at once wherever it is in the show.
//
// The page posts jobs {id, made, first, last, keyAt, key, files}: the
// pictures of boundaries `first` to `last` of a run of the show with the
// viewer's key `key` after boundary `keyAt` (0: none); `files` (name -> bytes
// or null), when given, are the data files from then on, and `made` names the
// files and the key. They come back in batches as {id, made, pictures: [{n,
// width, height, indices, palette} or {n, same: true}]}: colour indices and
// RGBA colours, or the note that boundary n shows the same picture as n - 1.
// {id, made, done: {first, last, reached, superseded}} ends a job. The run
// advances a slice at a time: a newer job supersedes the one at hand between
// two slices, and goes on with the same run when it lies ahead of it.
'use strict';

importScripts('retrace.js');

const BatchSize = 32;     // pictures a message
const SliceBoundaries = 256;

let program = null;
let job = null;           // the job at hand
let begun = false;        // the job at hand has its run
let run = null;           // {made, at}: the run the program holds, standing at boundary `at`
let files = null;         // data files for the next run
let batch = [];
let transfer = [];
let previous = null;      // {indices, palette} of the last picture sent, kept for comparison

function flush() {
  if (batch.length) postMessage({id: job.id, made: job.made, pictures: batch}, transfer);
  batch = [];
  transfer = [];
}

function same(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Called by the program for each boundary of the job's range.
function keep(n, pixels, colours, width, height) {
  const heap = program.HEAPU8;
  const indices = heap.slice(pixels, pixels + width * height);
  const palette = new Uint8Array(1024);
  for (let i = 0; i < 256; ++i) { // 0x00RRGGBB, little-endian
    const at = colours + 4 * i;
    palette[4 * i] = heap[at + 2];
    palette[4 * i + 1] = heap[at + 1];
    palette[4 * i + 2] = heap[at];
    palette[4 * i + 3] = 255;
  }
  if (previous && same(previous.indices, indices) && same(previous.palette, palette)) {
    batch.push({n, same: true});
  } else {
    previous = {indices, palette};
    const picture = {n, width, height, indices: indices.slice(), palette: palette.slice()};
    batch.push(picture);
    transfer.push(picture.indices.buffer, picture.palette.buffer);
  }
  if (batch.length >= BatchSize) flush();
}

function writeFiles() {
  const fs = program.FS;
  if (!fs.analyzePath('/data').exists) fs.mkdir('/data');
  for (const [name, bytes] of Object.entries(files)) {
    const path = '/data/' + name;
    if (fs.analyzePath(path).exists) fs.unlink(path);
    if (bytes) fs.writeFile(path, bytes);
  }
  files = null;
}

function finish(reached, superseded) {
  flush();
  postMessage({id: job.id, made: job.made,
               done: {first: job.first, last: job.last, reached, superseded}});
  job = null;
}

// One slice of the job at hand, then the next in a later task, so that a
// newer job can come in between.
function slice() {
  scheduled = false;
  if (!job) return;
  // A job goes on with the run at hand when it lies ahead of it; otherwise the run is made afresh.
  if (!begun && (!run || run.made !== job.made || run.at >= job.first)) {
    if (files) writeFiles();
    program._retrace_pictures_start(job.keyAt, job.key);
    run = {made: job.made, at: 0};
  }
  begun = true;
  run.at = program._retrace_pictures_advance(job.first, job.last, SliceBoundaries);
  if (run.at >= job.last || program._retrace_pictures_ended()) {
    finish(run.at, false);
    return;
  }
  flush();
  schedule();
}

const slices = new MessageChannel();
slices.port1.onmessage = slice;
let scheduled = false;
function schedule() {
  if (scheduled) return;
  scheduled = true;
  slices.port2.postMessage(null);
}

const ready = createRetrace({retraceKeep: keep}).then((made) => {
  program = made;
});

onmessage = async (event) => {
  const next = event.data;
  if (next.files) files = next.files;
  try {
    await ready;
  } catch (error) {
    postMessage({failed: String(error)});
    return;
  }
  if (job) finish(run ? run.at : 0, true);
  job = next;
  begun = false;
  previous = null;
  schedule();
};
