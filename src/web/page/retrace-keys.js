// SPDX-License-Identifier: GPL-2.0-or-later
// Key presses as the PC keyboard BIOS buffers them: scan code (set 1) in the
// high byte, character in the low byte (0 for keys without one), by the key's
// position (KeyboardEvent.code). The table of keys, PcKeys and
// PcModifierCodes, is retrace-pc-keys.js, which the build writes from the
// window's table; this is the window's rule for it.
'use strict';

// Alt+Enter and F11 switch to and from full screen; they are the page's keys,
// not the show's.
function isFullscreenToggle(event) {
  return event.code === 'F11' || ((event.code === 'Enter' || event.code === 'NumpadEnter') && event.altKey);
}

// The BIOS code of a key press, or null for keys the BIOS does not buffer
// (modifier and lock keys alone). A key without a place in the PC's table
// gives scan code 0 and the character the layout gives it, if that is ASCII,
// so every key is seen.
function biosKeyCode(event) {
  const key = PcKeys[event.code];
  if (!key) {
    if (PcModifierCodes.has(event.code)) return null;
    const text = event.key || '';
    const ascii = text.length === 1 && text.charCodeAt(0) < 0x80;
    return ascii && !event.altKey ? text.charCodeAt(0) : 0;
  }
  const [scan, plain, shifted] = key;
  const letter = plain >= 0x61 && plain <= 0x7A;
  let shift = event.shiftKey;
  if (letter && event.getModifierState && event.getModifierState('CapsLock')) shift = !shift;
  let character = shift ? shifted : plain;
  if (event.altKey) character = 0;
  else if (letter && event.ctrlKey) character = plain - 0x61 + 1; // Ctrl+A is 1 ... Ctrl+Z is 26
  return (scan << 8) | character;
}
