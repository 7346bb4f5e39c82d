// SPDX-License-Identifier: GPL-2.0-or-later
// The card's output stage on the audio thread: plays the 16-bit frames the
// page posts, in order, from a short queue of its own. Before the first
// frames and after the last it plays silence; running dry between them is
// counted. Now and then it tells the page how loud its output was.
const ReportFrames = 12000; // about a quarter of a second

class RetraceOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0; // frames of queue[0] already played
    this.played = 0;
    this.received = 0; // frames posted to it
    this.underruns = 0;
    this.primed = false;
    this.peak = 0;
    this.squares = 0;
    this.counted = 0;
    this.port.onmessage = (event) => {
      this.queue.push(event.data);
      this.received += event.data.samples.length / event.data.channels;
      this.primed = true;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    let i = 0;
    while (i < left.length && this.queue.length > 0) {
      const {samples, channels} = this.queue[0];
      const frames = samples.length / channels;
      const n = Math.min(left.length - i, frames - this.offset);
      for (let k = 0; k < n; ++k, ++i) {
        const at = (this.offset + k) * channels;
        const l = samples[at] / 32768;
        const r = channels > 1 ? samples[at + 1] / 32768 : l;
        left[i] = l;
        right[i] = r;
        const a = Math.max(Math.abs(l), Math.abs(r));
        if (a > this.peak) this.peak = a;
        this.squares += l * l + r * r;
      }
      this.offset += n;
      if (this.offset >= frames) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    if (i < left.length) {
      left.fill(0, i);
      right.fill(0, i);
      if (this.primed) this.underruns += 1;
      this.primed = false; // counts once for each time it runs dry
    }
    this.played += left.length;
    this.counted += left.length;
    if (this.counted >= ReportFrames) {
      const rms = Math.sqrt(this.squares / (2 * this.counted));
      this.port.postMessage({played: this.played, received: this.received, peak: this.peak, rms, underruns: this.underruns,
                             queued: this.queuedFrames()});
      this.peak = 0;
      this.squares = 0;
      this.counted = 0;
    }
    return true;
  }

  queuedFrames() {
    let n = -this.offset;
    for (const {samples, channels} of this.queue) n += samples.length / channels;
    return Math.max(n, 0);
  }
}

registerProcessor('retrace-output', RetraceOutput);
