// SPDX-License-Identifier: GPL-2.0-or-later
// A second instance of the program, beside the page's: it makes the pictures
// of boundaries before the ones the live run keeps, so that a step back
// while paused finds its picture at once wherever it is in the show.
//
// The page posts {first, last, keyAt, files}: the run is made afresh on the
// virtual clock (with `files`, name -> bytes or null, written into its data
// folder first when given) up to `last`, and the pictures of boundaries
// `first` to `last` come back in batches as
// {pictures: [{n, width, height, indices, palette} or {n, same: true}]}:
// colour indices and RGBA colours, or the note that boundary n shows the same
// picture as the one before it. {done: {first, last, reached}} ends the job.
'use strict';

importScripts('retrace.js');

const BatchSize = 32; // pictures a message
let program = null;
let batch = [];
let transfer = [];
let previous = null; // {indices, palette} of the last picture sent, kept for comparison

function flush() {
  if (batch.length) postMessage({pictures: batch}, transfer);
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

function writeFiles(files) {
  const fs = program.FS;
  if (!fs.analyzePath('/data').exists) fs.mkdir('/data');
  for (const [name, bytes] of Object.entries(files)) {
    const path = '/data/' + name;
    if (fs.analyzePath(path).exists) fs.unlink(path);
    if (bytes) fs.writeFile(path, bytes);
  }
}

const ready = createRetrace({retraceKeep: keep}).then((made) => {
  program = made;
});

onmessage = async (event) => {
  try {
    await ready;
  } catch (error) {
    postMessage({failed: String(error)});
    return;
  }
  const job = event.data;
  if (job.files) writeFiles(job.files);
  previous = null;
  const reached = program._retrace_render_pictures(job.first, job.last, job.keyAt);
  flush();
  postMessage({done: {first: job.first, last: job.last, reached}});
};
