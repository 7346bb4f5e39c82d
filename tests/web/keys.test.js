// SPDX-License-Identifier: GPL-2.0-or-later
// The page's PC keys are the window's: the build writes the page's table
// from the window's, and the page's rule over it gives what the window
// gives, for every key the window maps and every modifier state.
'use strict';

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const {webDir, nativeDir} = require('./support.js');

// The page's key scripts, as index.html loads them.
function pageKeys() {
  const context = vm.createContext({});
  for (const name of ['retrace-pc-keys.js', 'retrace-keys.js'])
    vm.runInContext(fs.readFileSync(path.join(webDir, name), 'utf8'), context, {filename: name});
  vm.runInContext('this.keys = {PcKeys, PcModifierCodes, isFullscreenToggle, biosKeyCode};', context);
  return context.keys;
}

// The window's mapping: scancode -> 16 results, one per modifier state
// (bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock), each a code or null.
function windowKeys() {
  const text = execFileSync(path.join(nativeDir, 'tests', 'window-keys-dump'), {encoding: 'utf8'});
  const keys = new Map();
  for (const line of text.trim().split('\n')) {
    const [scancode, bits, code] = line.split(' ');
    if (!keys.has(Number(scancode))) keys.set(Number(scancode), []);
    keys.get(Number(scancode))[Number(bits)] = code === '-' ? null : parseInt(code, 16);
  }
  return keys;
}

// The USB usages (SDL's scancodes) of the codes the page's table names,
// for every key the window maps, from the UI Events code tables.
const Usages = {
  Escape: 0x29, Minus: 0x2D, Equal: 0x2E, Backspace: 0x2A, Tab: 0x2B, BracketLeft: 0x2F, BracketRight: 0x30,
  Enter: 0x28, Semicolon: 0x33, Quote: 0x34, Backquote: 0x35, Backslash: 0x31, Comma: 0x36, Period: 0x37,
  Slash: 0x38, Space: 0x2C, F12: 0x45, Home: 0x4A, ArrowUp: 0x52, PageUp: 0x4B, ArrowLeft: 0x50,
  ArrowRight: 0x4F, End: 0x4D, ArrowDown: 0x51, PageDown: 0x4E, Insert: 0x49, Delete: 0x4C,
  NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadDecimal: 0x63, NumpadEnter: 0x58,
  NumpadDivide: 0x54, NumpadEqual: 0x67, IntlBackslash: 0x64, ContextMenu: 0x65, PrintScreen: 0x46,
  IntlRo: 0x87, KanaMode: 0x88, IntlYen: 0x89, Convert: 0x8A, NonConvert: 0x8B, NumpadComma: 0x85,
  ShiftLeft: 0xE1, ShiftRight: 0xE5, ControlLeft: 0xE0, ControlRight: 0xE4, AltLeft: 0xE2, AltRight: 0xE6,
  MetaLeft: 0xE3, MetaRight: 0xE7, CapsLock: 0x39, NumLock: 0x53, ScrollLock: 0x47,
};
'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').forEach((c, i) => { Usages['Key' + c] = 0x04 + i; });
'1234567890'.split('').forEach((d, i) => { Usages['Digit' + d] = 0x1E + i; });
for (let i = 1; i <= 10; ++i) Usages['F' + i] = 0x39 + i;
'1234567890'.split('').forEach((d, i) => { Usages['Numpad' + d] = 0x59 + i; });
// Keys the window maps that browsers give no code of their own: the ISO key
// beside Enter (reported as Backslash) and System Request.
const WindowOnly = new Set([0x32, 0x9A]);

test('the page maps every key the window maps to the same code, in every modifier state', () => {
  const page = pageKeys();
  const window = windowKeys();
  const byUsage = new Map(Object.entries(Usages).map(([code, usage]) => [usage, code]));
  let compared = 0;
  for (const [usage, codes] of window) {
    const mapped = codes.some((c) => c !== null && c !== 0);
    const code = byUsage.get(usage);
    if (!code) {
      // Keys without a place in the table: no scan code, and the layout's
      // character, which the dump's keys do not carry.
      assert.ok(!mapped || WindowOnly.has(usage), `the window maps usage 0x${usage.toString(16)}, the page cannot`);
      continue;
    }
    for (let bits = 0; bits < 16; ++bits) {
      const event = {code, key: 'Unidentified', shiftKey: Boolean(bits & 1), ctrlKey: Boolean(bits & 2),
                     altKey: Boolean(bits & 4), getModifierState: (name) => name === 'CapsLock' && Boolean(bits & 8)};
      const got = page.isFullscreenToggle(event) ? null : page.biosKeyCode(event);
      assert.equal(got, codes[bits], `${code} with modifiers ${bits}`);
      ++compared;
    }
  }
  // Every key in the page's table is one the window maps.
  for (const code of Object.keys(page.PcKeys)) assert.ok(code in Usages, `${code} is not a key the window maps`);
  assert.ok(compared > 100 * 16, `${compared} presses compared`);
});

test('a key outside the table gives its ASCII character and no scan code, as in the window', () => {
  const page = pageKeys();
  const press = (code, key, altKey = false) =>
    page.biosKeyCode({code, key, shiftKey: false, ctrlKey: false, altKey, getModifierState: () => false});
  assert.equal(press('NumpadParenLeft', '('), 0x0028);
  assert.equal(press('NumpadParenLeft', '(', true), 0x0000);
  assert.equal(press('MediaPlayPause', 'MediaPlayPause'), 0x0000);
  assert.equal(press('', 'ä'), 0x0000);
  assert.equal(press('AltRight', 'AltGraph'), null);
});
