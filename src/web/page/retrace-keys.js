// SPDX-License-Identifier: GPL-2.0-or-later
// Key presses as the PC keyboard BIOS buffers them: scan code (set 1) in the
// high byte, character in the low byte (0 for keys without one), by the key's
// position on a US keyboard (KeyboardEvent.code).
'use strict';

const PcKeys = (() => {
  const keys = {
    Escape: [0x01, 0x1B, 0x1B], Backspace: [0x0E, 0x08, 0x08], Tab: [0x0F, 0x09, 0],
    Enter: [0x1C, 0x0D, 0x0D], Space: [0x39, 0x20, 0x20],
    Minus: [0x0C, '-', '_'], Equal: [0x0D, '=', '+'], BracketLeft: [0x1A, '[', '{'],
    BracketRight: [0x1B, ']', '}'], Semicolon: [0x27, ';', ':'], Quote: [0x28, "'", '"'],
    Backquote: [0x29, '`', '~'], Backslash: [0x2B, '\\', '|'], Comma: [0x33, ',', '<'],
    Period: [0x34, '.', '>'], Slash: [0x35, '/', '?'],
    F1: [0x3B, 0, 0], F2: [0x3C, 0, 0], F3: [0x3D, 0, 0], F4: [0x3E, 0, 0], F5: [0x3F, 0, 0],
    F6: [0x40, 0, 0], F7: [0x41, 0, 0], F8: [0x42, 0, 0], F9: [0x43, 0, 0], F10: [0x44, 0, 0],
    F12: [0x86, 0, 0],
    Home: [0x47, 0, 0], ArrowUp: [0x48, 0, 0], PageUp: [0x49, 0, 0], ArrowLeft: [0x4B, 0, 0],
    ArrowRight: [0x4D, 0, 0], End: [0x4F, 0, 0], ArrowDown: [0x50, 0, 0], PageDown: [0x51, 0, 0],
    Insert: [0x52, 0, 0], Delete: [0x53, 0, 0],
    NumpadMultiply: [0x37, '*', '*'], NumpadSubtract: [0x4A, '-', '-'], NumpadAdd: [0x4E, '+', '+'],
    NumpadDecimal: [0x53, '.', '.'],
    // The BIOS hands these on as their main-keyboard twins.
    NumpadEnter: [0x1C, 0x0D, 0x0D], NumpadDivide: [0x35, '/', '/'],
  };
  '1234567890'.split('').forEach((d, i) => { keys['Digit' + d] = [0x02 + i, d, '!@#$%^&*()'[i]]; });
  const numpad = {7: 0x47, 8: 0x48, 9: 0x49, 4: 0x4B, 5: 0x4C, 6: 0x4D, 1: 0x4F, 2: 0x50, 3: 0x51, 0: 0x52};
  for (const [d, scan] of Object.entries(numpad)) keys['Numpad' + d] = [scan, d, d];
  const rows = [['qwertyuiop', 0x10], ['asdfghjkl', 0x1E], ['zxcvbnm', 0x2C]];
  for (const [letters, first] of rows)
    letters.split('').forEach((c, i) => { keys['Key' + c.toUpperCase()] = [first + i, c, c.toUpperCase()]; });
  const code = (c) => (typeof c === 'string' ? c.charCodeAt(0) : c);
  for (const k of Object.keys(keys)) keys[k] = [keys[k][0], code(keys[k][1]), code(keys[k][2])];
  return keys;
})();

// Alt+Enter and F11 switch to and from full screen; they are the page's keys,
// not the show's.
function isFullscreenToggle(event) {
  return event.code === 'F11' || ((event.code === 'Enter' || event.code === 'NumpadEnter') && event.altKey);
}

// The BIOS code of a key press, or null for keys the BIOS does not buffer
// (modifier and lock keys alone) and keys the PC keyboard does not have.
function biosKeyCode(event) {
  const key = PcKeys[event.code];
  if (!key) return null;
  const [scan, plain, shifted] = key;
  const letter = plain >= 0x61 && plain <= 0x7A;
  let shift = event.shiftKey;
  if (letter && event.getModifierState && event.getModifierState('CapsLock')) shift = !shift;
  let character = shift ? shifted : plain;
  if (event.altKey) character = 0;
  else if (letter && event.ctrlKey) character = plain - 0x61 + 1; // Ctrl+A is 1 ... Ctrl+Z is 26
  return (scan << 8) | character;
}
