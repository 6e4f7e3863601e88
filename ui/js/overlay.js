// The overlay: the current preset's display values over the game. The sliders preview live while
// dragged; Save writes them into the preset; picking a preset applies it. The program calls
// overlayOpened() on every show.
import { api, logUi } from './bridge.js';
import { makeDraggable } from './drag.js';
import { el, clear, showError, showNotice } from './ui.js';

const NOT_READY_RETRY_MS = 1000;
const APPLY_CHECK_MS = 100;
const APPLY_CHECKS = 20;

// The classic editor's ranges; brightness always shows its sign.
const SLIDERS = [
  { key: 'g', label: 'Gamma', min: 0.4, max: 2.8, step: 0.01, fmt: (v) => v.toFixed(2) },
  { key: 'b', label: 'Brightness', min: -0.5, max: 0.5, step: 0.01, fmt: (v) => `${v < 0 ? '\u2212' : '+'}${Math.abs(v).toFixed(2)}` },
  { key: 'c', label: 'Contrast', min: 0.1, max: 2.0, step: 0.01, fmt: (v) => v.toFixed(2) },
  { key: 'w', label: 'Warmth', min: 0, max: 100, step: 1, fmt: (v) => `${Math.round(v)}%` },
  { key: 'd', label: 'Dim', min: 0, max: 80, step: 1, fmt: (v) => `${Math.round(v)}%` },
];
const NEUTRAL = { g: 1.0, b: 0.0, c: 1.0, w: 0, d: 0 };

const message = document.getElementById('message');
const presetSelect = document.getElementById('preset');
const monitorLine = document.getElementById('monitor');
const slidersBox = document.getElementById('sliders');
const saveButton = document.getElementById('save');
const resultLine = document.getElementById('result');
const hotkeyChip = document.getElementById('hotkey');
const drag = document.getElementById('drag');

let state = null;
const vals = { ...NEUTRAL };
const controls = new Map();
let pointerOnSlider = false;
let refreshSeq = 0;
let retryTimer = null;

// ---- sliders -------------------------------------------------------------------------------

function num(v, fallback) {
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

function setSlider(key, value) {
  const c = controls.get(key);
  const spec = SLIDERS.find((s) => s.key === key);
  const v = Math.min(spec.max, Math.max(spec.min, value));
  c.input.value = String(v);
  c.out.textContent = spec.fmt(value);
}

for (const spec of SLIDERS) {
  const input = el('input', {
    type: 'range', min: spec.min, max: spec.max, step: spec.step, id: `s-${spec.key}`, 'aria-label': spec.label,
    dataset: { key: spec.key },
  });
  const out = el('output', { for: `s-${spec.key}`, class: 'value mono' });
  input.addEventListener('input', () => {
    vals[spec.key] = Number(input.value);
    out.textContent = spec.fmt(vals[spec.key]);
    resultLine.textContent = '';
    sendLive();
  });
  input.addEventListener('pointerdown', () => { pointerOnSlider = true; });
  controls.set(spec.key, { input, out });
  slidersBox.append(el('label', { class: 'slider' }, el('span', { class: 'name' }, spec.label), input, out));
}
window.addEventListener('pointerup', () => { pointerOnSlider = false; });

// One preview in flight at a time and the newest values win: the display follows the slider as
// fast as the program takes them, and the last position always arrives.
let liveBusy = false;
let livePending = false;

function sendLive() {
  livePending = true;
  if (liveBusy) return;
  livePending = false;
  liveBusy = true;
  const target = state && state.monitor ? state.monitor : null;
  api.optics_live(vals.g, vals.b, vals.c, vals.w, vals.d, target)
    .catch((e) => showError(message, e, 'The live preview'))
    .finally(() => {
      liveBusy = false;
      if (livePending) sendLive();
    });
}

// ---- state ---------------------------------------------------------------------------------

function render(s) {
  clear(message);
  state = s;
  hotkeyChip.textContent = s.hotkey || '';
  hotkeyChip.hidden = !s.hotkey;
  const names = (Array.isArray(s.presets) ? s.presets : []).map((p) => p.name);
  if (s.preset && !names.includes(s.preset)) names.unshift(s.preset);
  clear(presetSelect);
  if (!s.preset) presetSelect.append(el('option', { value: '', disabled: true, selected: true }, 'No preset applied'));
  // The overlay offers the dashboard's short list, not the whole library: say so in the list.
  const group = el('optgroup', { label: 'Default and the cycle list' });
  for (const name of names) group.append(el('option', { value: name, selected: name === s.preset }, name));
  presetSelect.append(group);
  presetSelect.disabled = names.length === 0;
  monitorLine.textContent = s.monitor ? `Applies to: ${s.monitor}` : '';
  if (!pointerOnSlider) {
    const v = s.vals || {};
    for (const spec of SLIDERS) {
      vals[spec.key] = num(v[spec.key], NEUTRAL[spec.key]);
      setSlider(spec.key, vals[spec.key]);
    }
  }
  saveButton.disabled = !s.preset;
  saveButton.textContent = s.preset ? `Save to “${s.preset}”` : 'Save to preset';
}

async function refresh() {
  const mine = ++refreshSeq;
  clearTimeout(retryTimer);
  let s;
  try {
    s = await api.overlay_state();
  } catch (error) {
    if (mine === refreshSeq) showError(message, error, 'The overlay');
    return null;
  }
  if (mine !== refreshSeq) return null;
  if (!s) {
    showNotice(message, 'The program is still starting…');
    retryTimer = setTimeout(refresh, NOT_READY_RETRY_MS);
    return null;
  }
  render(s);
  return s;
}

// The engine applies with a fade and records the values only when it ends: read the state back
// until `done` holds and the values have moved and settled, or (when the target values equal the
// old ones) until the checks run out.
async function settle(done) {
  const before = JSON.stringify(vals);
  let previous = null;
  for (let i = 0; i < APPLY_CHECKS; i++) {
    await new Promise((r) => setTimeout(r, APPLY_CHECK_MS));
    const s = await refresh();
    if (!s) continue;
    const now = JSON.stringify(s.vals);
    if (done(s) && now === previous && now !== before) return;
    previous = done(s) ? now : null;
  }
}

function confirm(text) {
  resultLine.className = 'grow result good';
  resultLine.textContent = text;
}

async function applyPreset(name) {
  resultLine.textContent = '';
  try {
    await api.apply_preset(name);
  } catch (error) {
    showError(message, error, 'Applying the preset');
    return;
  }
  await settle((s) => s.preset === name);
  confirm(`Applied \u201c${name}\u201d.`);
}

document.getElementById('reset').addEventListener('click', async () => {
  resultLine.textContent = '';
  try {
    await api.reset_display();
  } catch (error) {
    showError(message, error, 'Resetting the display');
    return;
  }
  await settle(() => true);
  confirm('Display reset to neutral.');
});

presetSelect.addEventListener('change', () => {
  if (presetSelect.value) applyPreset(presetSelect.value);
});

saveButton.addEventListener('click', async () => {
  if (!state || !state.preset) return;
  const name = state.preset;
  saveButton.disabled = true;
  resultLine.className = 'grow result';
  resultLine.textContent = 'Saving…';
  try {
    const ok = await api.overlay_save(name, { ...vals });
    resultLine.textContent = ok ? `Saved to “${name}”.` : `Could not save “${name}”.`;
    resultLine.classList.add(ok ? 'good' : 'bad');
  } catch (error) {
    resultLine.textContent = '';
    showError(message, error, 'Saving');
  } finally {
    saveButton.disabled = !state || !state.preset;
  }
});

function hide() {
  api.overlay_hide().catch((e) => logUi(e));
}
document.getElementById('hide').addEventListener('click', hide);
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    e.preventDefault();
    hide();
  }
});

// ---- dragging ------------------------------------------------------------------------------

makeDraggable(drag, {
  start: () => api.overlay_drag_start(),
  move: (dx, dy) => api.overlay_move(dx, dy),
  ignore: (e) => e.target.closest('button'),
});

window.overlayOpened = () => {
  resultLine.textContent = '';
  refresh();
};

window.addEventListener('error', (e) => logUi(`overlay error: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => logUi(`overlay unhandled: ${e.reason && e.reason.message}`));
refresh();
