// SPDX-License-Identifier: GPL-2.0-or-later
// The picture on the page, in one of two ways:
// - sharp: a 2D canvas holding the picture enlarged by whole pixels, which
//   the browser scales smoothly for the fraction left when it composites;
// - the VGA look: a WebGL2 canvas at the picture's size in device pixels,
//   drawn by the window's own shader (vga_look.frag) from the frame's colour
//   indices and its 256 colours.
// A frame is {width, height, indices(), palette(), rgba()}: the indices as
// bytes, the colours as RGBA bytes (1,024), the picture as RGBA bytes.
'use strict';

// Where the picture goes on the canvas, as the window places it: the largest
// 4:3 area that fits, centred on black.
function pictureArea(width, height) {
  let pw = width;
  let ph = Math.round(width * 3 / 4);
  if (ph > height) {
    ph = height;
    pw = Math.round(height * 4 / 3);
  }
  return {x: (width - pw) >> 1, y: (height - ph) >> 1, width: pw, height: ph};
}

// The picture's area on the page in device pixels, and the same in CSS pixels.
function screenArea() {
  const scale = window.devicePixelRatio || 1;
  const area = pictureArea(Math.round(window.innerWidth * scale), Math.round(window.innerHeight * scale));
  return {area, css: [area.x, area.y, area.width, area.height].map((v) => v / scale + 'px')};
}

function placeCanvas(canvas, css) {
  const style = canvas.style;
  if (style.left === css[0] && style.top === css[1] && style.width === css[2] && style.height === css[3]) return;
  [style.left, style.top, style.width, style.height] = css;
}

// Enlarged by whole pixels with nearest-neighbour (across and down
// separately) on the canvas, then smoothly for the fraction left by the browser.
function makeSharpScreen(canvas) {
  const screen2d = canvas.getContext('2d', {alpha: false, desynchronized: true});
  const source = document.createElement('canvas');
  const source2d = source.getContext('2d');
  const paint = () => {
    if (!source.width) return;
    const {area, css} = screenArea();
    const width = source.width * Math.max(1, Math.floor(area.width / source.width));
    const height = source.height * Math.max(1, Math.floor(area.height / source.height));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    placeCanvas(canvas, css);
    screen2d.imageSmoothingEnabled = false;
    screen2d.drawImage(source, 0, 0, width, height);
  };
  return {
    draw(frame) {
      if (source.width !== frame.width || source.height !== frame.height) {
        source.width = frame.width;
        source.height = frame.height;
      }
      source2d.putImageData(new ImageData(frame.rgba(), frame.width, frame.height), 0, 0);
      paint();
    },
    repaint: paint,
  };
}

// The VGA look, or null when the browser has no WebGL2 (or cannot build the
// shader). `onLost` is called when the browser takes the context away.
function makeLookScreen(canvas, onLost) {
  const gl = canvas.getContext('webgl2', {alpha: false, antialias: false, depth: false, stencil: false,
                                          premultipliedAlpha: false, preserveDrawingBuffer: false,
                                          desynchronized: true});
  if (!gl) return null;
  const compile = (type, text) => {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, text);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      console.warn('Retrace: the VGA look\'s shader does not compile:', gl.getShaderInfoLog(shader));
      return null;
    }
    return shader;
  };
  const vertex = compile(gl.VERTEX_SHADER, VgaLookShaders.vert);
  const fragment = compile(gl.FRAGMENT_SHADER, VgaLookShaders.frag);
  if (!vertex || !fragment) return null;
  const program = gl.createProgram();
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn('Retrace: the VGA look\'s shader does not link:', gl.getProgramInfoLog(program));
    return null;
  }
  gl.useProgram(program);
  const uniform = (name) => gl.getUniformLocation(program, name);
  gl.uniform1i(uniform('uIndices'), 0);
  gl.uniform1i(uniform('uPalette'), 1);
  const sourceSize = uniform('uSourceSize');
  const outputSize = uniform('uOutputSize');
  gl.uniform2i(uniform('uOrigin'), 0, 0);
  gl.bindVertexArray(gl.createVertexArray());
  gl.disable(gl.BLEND);
  gl.disable(gl.DITHER); // each pixel is the shader's exact code
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);

  const texture = (unit) => {
    const t = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, t);
    // Integer textures take no filtering; the shader reads texels by number.
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return t;
  };
  texture(0);
  texture(1);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  let sourceWidth = 0;
  let sourceHeight = 0;

  const paint = () => {
    if (!sourceWidth || gl.isContextLost()) return;
    const {area, css} = screenArea();
    if (canvas.width !== area.width || canvas.height !== area.height) {
      canvas.width = area.width;
      canvas.height = area.height;
    }
    placeCanvas(canvas, css);
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.uniform2i(outputSize, canvas.width, canvas.height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  };
  canvas.addEventListener('webglcontextlost', (event) => {
    event.preventDefault();
    onLost();
  });

  // One frame in flight at most: a GPU slower than the show (software GL
  // draws the look at a few frames a second) would otherwise pile up work
  // until the page's own thread waits for it. While the last frame is being
  // drawn, a newer one waits and the newest of them goes next.
  let inFlight = null; // the fence after the last frame's drawing
  let waiting = null;  // the frame to draw once the GPU is done
  let drawn = 0;       // frames drawn
  const gpuBusy = () => {
    if (inFlight && gl.getSyncParameter(inFlight, gl.SYNC_STATUS) !== gl.SIGNALED) return true;
    if (inFlight) gl.deleteSync(inFlight);
    inFlight = null;
    return false;
  };
  const drawWaiting = () => {
    if (!waiting || gl.isContextLost()) return;
    if (gpuBusy()) {
      requestAnimationFrame(drawWaiting);
      return;
    }
    upload(waiting);
    waiting = null;
    paint();
    ++drawn;
    inFlight = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.flush();
  };
  const upload = (frame) => {
    gl.activeTexture(gl.TEXTURE0);
    if (frame.width !== sourceWidth || frame.height !== sourceHeight) {
      sourceWidth = frame.width;
      sourceHeight = frame.height;
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8UI, sourceWidth, sourceHeight, 0, gl.RED_INTEGER, gl.UNSIGNED_BYTE,
                    frame.indices());
      gl.uniform2i(sourceSize, sourceWidth, sourceHeight);
    } else {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, sourceWidth, sourceHeight, gl.RED_INTEGER, gl.UNSIGNED_BYTE,
                       frame.indices());
    }
    gl.activeTexture(gl.TEXTURE1);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE, frame.palette());
  };
  return {
    draw(frame) {
      const first = !waiting;
      waiting = frame;
      if (first) drawWaiting();
    },
    repaint: paint,
    drawn: () => drawn,
    // The picture as drawn, drawn again and read back: {width, height, data}
    // with RGBA bytes, the top row first.
    read() {
      if (waiting) upload(waiting);
      waiting = null;
      paint();
      const width = canvas.width;
      const height = canvas.height;
      const bottomUp = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
      const data = new Uint8Array(bottomUp.length);
      const stride = width * 4;
      for (let y = 0; y < height; ++y) data.set(bottomUp.subarray((height - 1 - y) * stride, (height - y) * stride), y * stride);
      return {width, height, data};
    },
  };
}

// The page's screen: sharp, or with the look while it is on. The last frame
// is kept, so a change of way or of size draws it again.
function makeScreen(sharpCanvas, lookCanvas, onLookLost) {
  const sharp = makeSharpScreen(sharpCanvas);
  let look = null;      // the look's screen once made; false when it cannot be
  let lookOn = false;
  let last = null;
  const current = () => (lookOn ? look : sharp);
  const show = () => {
    sharpCanvas.hidden = lookOn;
    lookCanvas.hidden = !lookOn;
    if (last) current().draw(last);
  };
  return {
    draw(frame) {
      last = frame;
      current().draw(frame);
    },
    repaint: () => current().repaint(),
    // Whether this browser can draw the look (WebGL2); makes its context on first ask.
    lookAvailable() {
      if (look === null) {
        look = makeLookScreen(lookCanvas, () => {
          look = false;
          lookOn = false;
          show();
          onLookLost();
        }) || false;
      }
      return look !== false;
    },
    setLook(on) {
      lookOn = on && this.lookAvailable();
      show();
      return lookOn;
    },
    lookOn: () => lookOn,
    readLook: () => (lookOn ? look.read() : null),
    lookFramesDrawn: () => (look ? look.drawn() : 0),
  };
}
