// Hotkeys and overlay: every binding with a recorder (press the combination in the page), the
// game gate and executables (with detection), the overlay switch and the two window opacities.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, choose, showError, toast } from '../ui.js';

const MODIFIER_CODES = {
  ControlLeft: 'ctrl', ControlRight: 'ctrl',
  AltLeft: 'alt', AltRight: 'alt',
  ShiftLeft: 'shift', ShiftRight: 'shift',
  MetaLeft: 'windows', MetaRight: 'windows', OSLeft: 'windows', OSRight: 'windows',
};
const MODIFIER_ORDER = ['ctrl', 'alt', 'shift', 'windows'];

// Key names as the hotkey strings store them, by physical key. Shifted symbols record as their
// key (the code is the key, whatever Shift does to the character) and the keypad's digits as
// the main row's; keys without a name of their own take the toolkit's name in lower case.
const NAMED_CODES = {
  Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\', Semicolon: ';',
  Quote: "'", Comma: ',', Period: '.', Slash: '/', Backquote: '`', IntlBackslash: '\\',
  Space: 'space', Enter: 'enter', Tab: 'tab', Backspace: 'backspace', Delete: 'delete', Insert: 'insert',
  PageUp: 'page up', PageDown: 'page down', Home: 'home', End: 'end',
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  NumpadAdd: 'num+', NumpadSubtract: 'num-',
  NumpadEnter: 'kp_enter', NumpadMultiply: 'kp_multiply', NumpadDivide: 'kp_divide',
  NumpadDecimal: 'kp_decimal', NumpadEqual: 'kp_equal', NumpadComma: 'kp_separator',
  CapsLock: 'caps_lock', NumLock: 'num_lock', ScrollLock: 'scroll_lock', PrintScreen: 'print',
  Pause: 'pause', ContextMenu: 'menu',
};

// The stored key name of a KeyboardEvent.code; '' for a key that records nothing.
export function keyName(code) {
  if (!code) return '';
  if (code in NAMED_CODES) return NAMED_CODES[code];
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([0-9]{1,2})$/.exec(code);
  if (m) return `f${m[1]}`;
  return code.toLowerCase();
}

// What one key press means to the recorder: {cancel}, {modifier}, or {hotkey} with the stored
// form (modifiers first in the fixed order, then the key).
export function recordStep(event, held = new Set()) {
  if (event.code === 'Escape' || event.key === 'Escape') return { cancel: true };
  if (event.code in MODIFIER_CODES) return { modifier: MODIFIER_CODES[event.code] };
  const key = keyName(event.code);
  if (!key) return { ignore: true };
  const mods = new Set(held);
  if (event.ctrlKey) mods.add('ctrl');
  if (event.altKey) mods.add('alt');
  if (event.shiftKey) mods.add('shift');
  if (event.metaKey) mods.add('windows');
  return { hotkey: [...MODIFIER_ORDER.filter((m) => mods.has(m)), key].join('+') };
}

// The display form the program gives hotkeys ("ctrl+alt+7" -> "Ctrl+Alt+7").
export function displayHotkey(stored) {
  const text = (stored || '').trim().toLowerCase();
  if (!text) return 'unset';
  if (text === 'num+') return 'Num +';
  if (text === 'num-') return 'Num -';
  return text.split('+').filter(Boolean).map((p) => p[0].toUpperCase() + p.slice(1)).join('+');
}

// Names the page gives some bindings, so that one action reads the same on every page.
const LABELS = { ab: 'Quick-switch (cycle list)' };
export function bindingLabel(b) {
  return LABELS[b.id] || b.label;
}

// Always registered by the program and not rebindable: it takes the dimmer away when the screen
// is too dark to find anything.
const EMERGENCY = { id: 'emergency', label: 'Emergency: remove the dimmer', hotkey: 'Ctrl+Alt+End' };

// Whether a stored hotkey fires on its own key: while the game has focus such a key is also a
// game key (letters move, digits pick weapons). F-keys and the keypad are free for hotkeys.
export function needsModifier(stored) {
  const text = (stored || '').toLowerCase();
  if (text === 'num+' || text === 'num-') return false;
  const parts = text.split('+').filter(Boolean);
  if (parts.length !== 1) return false;
  const key = parts[0];
  return !/^f([1-9]|1[0-9]|2[0-4])$/.test(key) && !/^(num[+-]|kp_.+)$/.test(key);
}

function throttle(fn, ms) {
  let last = 0;
  let timer = null;
  let args = null;
  const fire = () => {
    timer = null;
    last = Date.now();
    fn(...args);
  };
  return (...a) => {
    args = a;
    if (timer) return;
    const wait = Math.max(0, ms - (Date.now() - last));
    if (wait === 0) fire();
    else timer = setTimeout(fire, wait);
  };
}

const DETECT_SECONDS = 3;

function mount(container) {
  let data = null;
  let recording = null; // {id, label, button, row, held}

  const message = el('div', { class: 'hk-message' });
  const bindingsBody = el('tbody');
  const recordHint = el('div', { class: 'hk-hint', role: 'status', 'aria-live': 'polite' });
  const gamingCard = el('div', { class: 'card' });
  const overlayCard = el('div', { class: 'card' });

  container.append(
    el('h1', {}, 'Hotkeys & overlay'),
    message,
    el('div', { class: 'hk-layout' },
      el('div', { class: 'card hk-bindings' },
        el('h2', {}, 'Hotkeys'),
        el('p', { class: 'muted small' }, 'Click Record, then press the combination. Esc cancels.'),
        recordHint,
        el('div', { class: 'hk-table-wrap' },
          el('table', { class: 'hk-table' },
            el('thead', {}, el('tr', {}, el('th', {}, 'Action'), el('th', {}, 'Hotkey'), el('th', {}, ''))),
            bindingsBody))),
      el('div', { class: 'hk-side' }, gamingCard, overlayCard)),
  );

  async function load() {
    let result;
    try {
      result = await api.get_overlay_keys();
    } catch (e) {
      showError(message, e, 'The hotkey settings');
      return;
    }
    if (!result) {
      clear(message).append(el('div', { class: 'notice', role: 'status' }, 'The engine is starting\u2026 the hotkeys appear in a moment.'));
      setTimeout(load, 1000);
      return;
    }
    clear(message);
    data = result;
    renderBindings();
    renderGaming();
    renderOverlay();
  }

  // --- bindings ----------------------------------------------------------------------------------

  function renderBindings() {
    const uses = new Map();
    for (const b of [...data.bindings, EMERGENCY]) {
      if (b.hotkey && b.hotkey !== 'unset') uses.set(b.hotkey, [...(uses.get(b.hotkey) || []), bindingLabel(b)]);
    }
    const focusedId = document.activeElement && document.activeElement.closest('tr')?.dataset.id;
    clear(bindingsBody);
    // The fixed actions first: they are what a player looks for; presets follow.
    const fixed = data.bindings.filter((b) => !b.id.startsWith('preset:'));
    const presets = data.bindings.filter((b) => b.id.startsWith('preset:'));
    const groups = [['Actions', fixed], ['Presets', presets]];
    for (const [title, list] of groups) {
      if (!list.length) continue;
      bindingsBody.append(el('tr', { class: 'hk-group' }, el('td', { colspan: '3' }, title)));
      for (const b of list) bindingsBody.append(bindingRow(b, uses));
      if (title === 'Actions') bindingsBody.append(emergencyRow());
    }
    if (focusedId) {
      const again = bindingsBody.querySelector(`tr[data-id="${CSS.escape(focusedId)}"] button.record`);
      if (again) again.focus();
    }
  }

  function emergencyRow() {
    return el('tr', { class: 'fixed', dataset: { id: EMERGENCY.id } },
      el('td', { class: 'label', title: 'Works everywhere, even when the screen is too dark to see' }, EMERGENCY.label),
      el('td', {}, el('span', { class: 'kbd hotkey' }, EMERGENCY.hotkey)),
      el('td', { class: 'actions muted small' }, 'fixed'));
  }

  function bindingRow(b, uses) {
    const isPreset = b.id.startsWith('preset:');
    const set = b.hotkey && b.hotkey !== 'unset';
    const label = bindingLabel(b);
    const shared = set ? (uses.get(b.hotkey) || []).filter((l) => l !== label) : [];
    const recordButton = el('button', {
      type: 'button', class: 'record', 'aria-label': `Record a hotkey for ${label}`,
      onclick: () => (recording && recording.id === b.id ? stopRecording(true) : startRecording(b, recordButton, row)),
    }, 'Record');
    const row = el('tr', { dataset: { id: b.id } },
      el('td', { class: 'label', title: label }, isPreset ? label.replace(/^Preset: /, '') : label),
      el('td', {},
        set ? el('span', { class: 'kbd hotkey' }, b.hotkey) : el('span', { class: 'muted hotkey' }, 'unset'),
        shared.length ? el('span', { class: 'warn small shared', title: `Also used by ${shared.join(', ')}` }, ` also ${shared.join(', ')}`) : null),
      el('td', { class: 'actions' },
        recordButton,
        el('button', {
          type: 'button', class: 'clear', disabled: !set, 'aria-label': `Clear the hotkey of ${label}`,
          onclick: () => bind(b, ''),
        }, 'Clear')));
    return row;
  }

  // Before a combination is stored: another binding that has it (it would fire both), and a key
  // without a modifier (it fires while playing). Gives the bindings to clear, or null to stop.
  async function vet(b, stored) {
    const shown = displayHotkey(stored);
    const label = bindingLabel(b);
    if (shown.toLowerCase() === EMERGENCY.hotkey.toLowerCase()) {
      await choose('Combination taken', `${shown} is the emergency key that removes the dimmer; it cannot be moved.`,
        [{ label: 'OK', value: 'ok', kind: 'primary' }]);
      return null;
    }
    const others = data.bindings.filter((o) => o.id !== b.id && o.hotkey && o.hotkey.toLowerCase() === shown.toLowerCase());
    if (needsModifier(stored)) {
      const go = await choose('A key without a modifier',
        [`${shown} alone fires whenever you press it while the game has focus, where it is also a game key.`,
          'Add Ctrl, Alt or Shift, or pick an F-key or a keypad key.'],
        [{ label: 'Use it anyway', value: true }, { label: 'Cancel', value: false, kind: 'primary' }], { cancel: false });
      if (!go) return null;
    }
    if (others.length) {
      const names = others.map(bindingLabel).join(', ');
      const move = await choose('Combination in use',
        [`${shown} is already the hotkey of ${names}. Pressing it would fire both.`,
          `Move it to ${label} (and clear it there)?`],
        [{ label: 'Move it here', value: true, kind: 'primary' }, { label: 'Cancel', value: false }], { cancel: false });
      if (!move) return null;
    }
    return others;
  }

  async function bind(b, stored) {
    const label = bindingLabel(b);
    const clearing = stored ? await vet(b, stored) : [];
    if (!clearing) {
      recordHint.textContent = 'Not changed.';
      return;
    }
    try {
      for (const o of clearing) await api.set_binding(o.id, '');
      await api.set_binding(b.id, stored);
    } catch (e) {
      logUi(e);
      toast('The hotkey could not be saved');
      await load();
      return;
    }
    const moved = clearing.length ? ` (moved from ${clearing.map(bindingLabel).join(', ')})` : '';
    toast(stored ? `${label}: ${displayHotkey(stored)}${moved}` : `${label}: cleared`);
    await load();
  }

  function startRecording(b, button, row) {
    if (recording) stopRecording(true);
    recording = { id: b.id, binding: b, button, row, held: new Set() };
    button.textContent = 'Press keys\u2026';
    button.setAttribute('aria-pressed', 'true');
    row.classList.add('recording');
    recordHint.textContent = `Recording for \u201c${bindingLabel(b)}\u201d \u2014 press a combination, Esc cancels.`;
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('mousedown', onMouseDown, true);
  }

  function stopRecording(cancelled) {
    if (!recording) return;
    const { button, row } = recording;
    window.removeEventListener('keydown', onKeyDown, true);
    window.removeEventListener('keyup', onKeyUp, true);
    window.removeEventListener('mousedown', onMouseDown, true);
    button.textContent = 'Record';
    button.removeAttribute('aria-pressed');
    row.classList.remove('recording');
    recordHint.textContent = cancelled ? 'Recording cancelled.' : '';
    recording = null;
  }

  function onKeyDown(e) {
    if (!recording) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;
    const step = recordStep(e, recording.held);
    if (step.cancel) {
      const button = recording.button;
      stopRecording(true);
      button.focus();
      return;
    }
    if (step.modifier) {
      recording.held.add(step.modifier);
      const held = MODIFIER_ORDER.filter((m) => recording.held.has(m)).map((m) => displayHotkey(m));
      recordHint.textContent = `${held.join('+')}+\u2026`;
      return;
    }
    if (step.hotkey) {
      const b = recording.binding;
      stopRecording(false);
      bind(b, step.hotkey);
    }
  }

  function onKeyUp(e) {
    if (!recording) return;
    e.preventDefault();
    if (e.code in MODIFIER_CODES) recording.held.delete(MODIFIER_CODES[e.code]);
  }

  function onMouseDown(e) {
    if (recording && !recording.button.contains(e.target)) stopRecording(true);
  }

  // --- gaming ------------------------------------------------------------------------------------

  async function setting(key, value, { reload = false } = {}) {
    try {
      await api.set_overlay_setting(key, value);
    } catch (e) {
      logUi(e);
      toast('The setting could not be saved');
      await load();
      return false;
    }
    if (reload) await load();
    return true;
  }

  function renderGaming() {
    const exes = el('input', {
      type: 'text', class: 'grow', value: data.game_exes, placeholder: 'game.exe, other.exe', 'aria-label': 'Game executables',
      spellcheck: 'false',
      onkeydown: (e) => { if (e.key === 'Enter') saveExes(); },
    });
    const saveButton = el('button', { type: 'button', onclick: () => saveExes() }, 'Save');
    const detectButton = el('button', { type: 'button', class: 'detect', onclick: () => detect() }, `Detect (${DETECT_SECONDS} s)`);
    const detectNote = el('div', { class: 'small muted detect-note', role: 'status', 'aria-live': 'polite' },
      'Detect reads the window you switch to within 3 seconds: click it, then alt-tab to the game.');

    async function saveExes() {
      if (await setting('game_exes', exes.value, { reload: true })) toast('Game list saved');
    }

    async function detect() {
      detectButton.disabled = true;
      let left = DETECT_SECONDS;
      detectNote.textContent = `Switch to your game now\u2026 ${left}`;
      const tick = setInterval(() => {
        left -= 1;
        if (left > 0) detectNote.textContent = `Switch to your game now\u2026 ${left}`;
      }, 1000);
      let name = null;
      try {
        name = await api.detect_game();
      } catch (e) {
        logUi(e);
        clearInterval(tick);
        detectButton.disabled = false;
        detectNote.textContent = 'Detection did not work right now. Type the name instead.';
        return;
      }
      clearInterval(tick);
      detectButton.disabled = false;
      if (!name) {
        detectNote.textContent = 'No game window detected \u2014 try again, and switch to the game within 3 seconds.';
        return;
      }
      const list = exes.value.split(',').map((s) => s.trim()).filter(Boolean);
      if (list.some((s) => s.toLowerCase() === String(name).toLowerCase())) {
        detectNote.textContent = `${name} is already in the list.`;
        return;
      }
      list.push(String(name));
      if (await setting('game_exes', list.join(', '), { reload: true })) {
        const note = gamingCard.querySelector('.detect-note');
        if (note) note.textContent = `Detected and added: ${name}`;
      }
    }

    clear(gamingCard).append(
      el('h2', {}, 'Game'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: data.gate, onchange: (e) => setting('gate', e.target.checked) }),
        'Only fire hotkeys while the game is in focus'),
      el('label', { class: 'field-label small muted', for: 'hk-exes' }, 'Game executables (comma-separated)'),
      el('div', { class: 'row' }, exes, saveButton),
      el('div', { class: 'row' }, detectButton),
      detectNote,
    );
    exes.id = 'hk-exes';
  }

  // --- overlay -----------------------------------------------------------------------------------

  function opacityRow(key, label, value) {
    const out = el('span', { class: 'mono pct' });
    const show = (v) => { out.textContent = `${Math.round(v * 100)}%`; };
    const push = throttle((v) => setting(key, v), 120);
    const range = el('input', {
      type: 'range', min: '0.7', max: '1', step: '0.01', value, class: 'grow', 'aria-label': label, dataset: { key },
      oninput: () => { show(Number(range.value)); push(Number(range.value)); },
      onchange: () => setting(key, Number(range.value)),
    });
    show(Number(value));
    return el('div', { class: 'opacity-row' }, el('span', { class: 'opacity-label' }, label), range, out);
  }

  function renderOverlay() {
    clear(overlayCard).append(
      el('h2', {}, 'Overlay & search windows'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: data.overlay_enabled, onchange: (e) => setting('overlay_enabled', e.target.checked) }),
        'Gamma overlay on (and its hotkey)'),
      opacityRow('palette_opacity', 'Search opacity', data.palette_opacity),
      opacityRow('overlay_opacity', 'Overlay opacity', data.overlay_opacity),
    );
  }

  return {
    show() {
      load();
    },
    hide() {
      stopRecording(true);
    },
  };
}

registerSection({ id: 'hotkeys', title: 'Hotkeys & overlay', mount });
