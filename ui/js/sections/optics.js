// Optics: the preset library and its editor (live preview while a slider moves, save with
// rename, new, delete), a plot of the gamma ramp the sliders make, the cycle list, and the
// behaviour and automation switches.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, choose, showError, toast } from '../ui.js';

const ALL_MONITORS = 'All monitors';

// The editor's sliders. `digits` is what the engine keeps when it stores the value; `key_step`
// is what one arrow key press or one slider notch moves, so that dragging gives the values the
// boxes show (a loaded 1.235 keeps its third decimal until the slider is moved).
export const PARAMS = [
  { key: 'gamma', label: 'Gamma', min: 0.4, max: 2.8, digits: 3, key_step: 0.01, show: 2, neutral: 1.0 },
  { key: 'brightness', label: 'Brightness', min: -0.5, max: 0.5, digits: 3, key_step: 0.01, show: 2, neutral: 0.0 },
  { key: 'contrast', label: 'Contrast', min: 0.1, max: 2.0, digits: 3, key_step: 0.01, show: 2, neutral: 1.0 },
  { key: 'warmth', label: 'Warmth', min: 0, max: 100, digits: 1, key_step: 1, show: 0, unit: '%', neutral: 0 },
  { key: 'dim', label: 'Dim', min: 0, max: 80, digits: 1, key_step: 1, show: 0, unit: '%', neutral: 0 },
];
const LINKABLE = ['gamma', 'brightness', 'contrast'];
const RANGE = Object.fromEntries(PARAMS.map((p) => [p.key, [p.min, p.max]]));
const LIVE_INTERVAL_MS = 60;

function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// Nearest integer, exact halves to the even one: the display's ramp entries are rounded so.
export function roundHalfEven(v) {
  const f = Math.floor(v);
  const d = v - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return f % 2 === 0 ? f : f + 1;
}

export function roundTo(v, digits) {
  const m = 10 ** digits;
  return roundHalfEven(v * m) / m;
}

function clampNanLow(v, lo, hi) {
  if (Number.isNaN(v)) return lo;
  return clamp(v, lo, hi);
}

// The ramp the engine loads for these values: 256 entries per channel, same operations in the
// same order, so that the plot is what the display gets.
export function buildRamp(gamma, brightness, contrast, warmth = 0) {
  const inv = 1.0 / (gamma > 0.01 ? gamma : 0.01);
  const w = clampNanLow(warmth, 0, 100) / 100;
  const greenScale = 1.0 - 0.18 * w;
  const blueScale = 1.0 - 0.55 * w;
  const r = new Array(256);
  const g = new Array(256);
  const b = new Array(256);
  for (let i = 0; i < 256; i++) {
    let x = i / 255.0;
    x = x ** inv;
    x = (x - 0.5) * contrast + 0.5;
    x = x + brightness;
    x = clampNanLow(x, 0, 1);
    const base = x * 65535.0;
    r[i] = roundHalfEven(base);
    g[i] = roundHalfEven(base * greenScale);
    b[i] = roundHalfEven(base * blueScale);
  }
  return { r, g, b };
}

// Linked sliders: the partners of a moved linked value scale from their last values by the
// same ratio, clamped to their ranges. Gives the new values (prev and values are not changed).
export function scaleLinked(values, prev, key, linked) {
  const out = { ...values };
  if (!linked.includes(key) || linked.length < 2) return out;
  const old = prev[key] ?? values[key];
  if (Math.abs(old) <= 0.000001) return out;
  const factor = values[key] / old;
  for (const k of linked) {
    if (k === key) continue;
    out[k] = roundTo(clamp(prev[k] * factor, RANGE[k][0], RANGE[k][1]), 3);
  }
  return out;
}

// Calls fn at most every `ms` while calls keep coming, always with the latest arguments, and
// once more at the end so that the last position is never lost.
function throttle(fn, ms) {
  let last = 0;
  let timer = null;
  let pending = null;
  const fire = () => {
    timer = null;
    last = Date.now();
    const args = pending;
    pending = null;
    fn(...args);
  };
  const call = (...args) => {
    pending = args;
    if (timer) return;
    const wait = Math.max(0, ms - (Date.now() - last));
    if (wait === 0) fire();
    else timer = setTimeout(fire, wait);
  };
  call.flush = () => {
    if (timer) {
      clearTimeout(timer);
      fire();
    }
  };
  return call;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
function svg(tag, attrs = {}) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

const PLOT = 200;
function rampPlot() {
  const root = svg('svg', { viewBox: `0 0 ${PLOT} ${PLOT}`, class: 'ramp-plot', role: 'img', 'aria-label': 'Gamma ramp' });
  for (let i = 1; i < 4; i++) {
    const p = (PLOT * i) / 4;
    root.append(svg('line', { x1: p, y1: 0, x2: p, y2: PLOT, class: 'grid' }));
    root.append(svg('line', { x1: 0, y1: p, x2: PLOT, y2: p, class: 'grid' }));
  }
  root.append(svg('line', { x1: 0, y1: PLOT, x2: PLOT, y2: 0, class: 'identity' }));
  const lines = {};
  for (const ch of ['b', 'g', 'r']) {
    lines[ch] = svg('polyline', { class: `ch-${ch}`, fill: 'none' });
    lines[ch].dataset.channel = ch;
    root.append(lines[ch]);
  }
  return {
    node: root,
    draw(ramp) {
      for (const ch of ['r', 'g', 'b']) {
        const pts = ramp[ch].map((v, i) => `${((i / 255) * PLOT).toFixed(1)},${(PLOT - (v / 65535) * PLOT).toFixed(1)}`);
        lines[ch].setAttribute('points', pts.join(' '));
      }
    },
  };
}

// The number box's text: at least the usual decimals, more when the stored value has them.
function fmtNumber(param, v) {
  const r = roundTo(v, param.digits);
  const short = r.toFixed(param.show);
  return Number(short) === r ? short : String(r);
}

function presetValues(p) {
  return { gamma: p.gamma, brightness: p.brightness, contrast: p.contrast, warmth: p.warmth, dim: p.dim };
}

function mount(container) {
  const state = {
    data: null,
    selected: null, // name of the preset in the editor
    vals: null,
    prev: null,
    lock: [],
    monitor: ALL_MONITORS,
    dirty: false,
    previewed: false,
  };

  const live = throttle((v, target) => {
    api.optics_live(v.gamma, v.brightness, v.contrast, v.warmth, v.dim, target).catch(logUi);
  }, LIVE_INTERVAL_MS);

  const message = el('div', { class: 'optics-message' });
  const list = el('div', { class: 'preset-list', role: 'listbox', 'aria-label': 'Presets' });
  const editor = el('div', { class: 'card optics-editor' });
  const cycleCard = el('div', { class: 'card' });
  const behaviorCard = el('div', { class: 'card' });
  const autoCard = el('div', { class: 'card' });
  const newButton = el('button', { type: 'button', onclick: () => createPreset() }, '+ New preset');

  container.append(
    el('div', { class: 'row' }, el('h1', { class: 'grow' }, 'Optics')),
    message,
    el('div', { class: 'optics-main' },
      el('div', { class: 'card optics-library' },
        el('div', { class: 'row' }, el('h2', { class: 'grow' }, 'Presets'), newButton),
        list),
      editor),
    el('div', { class: 'optics-lower' }, cycleCard, behaviorCard, autoCard),
  );

  async function load(select) {
    let data;
    try {
      data = await api.get_optics();
    } catch (e) {
      showError(message, e, 'The preset library');
      return;
    }
    if (!data) {
      clear(message).append(el('div', { class: 'notice', role: 'status' }, 'The engine is starting\u2026 presets appear in a moment.'));
      setTimeout(() => load(select), 1000);
      return;
    }
    clear(message);
    state.data = data;
    const names = data.presets.map((p) => p.name);
    let pick = select !== undefined ? select : state.selected;
    if (!names.includes(pick)) pick = names.includes(data.active) ? data.active : names[0] ?? null;
    const keepEdits = pick === state.selected && state.dirty && select === undefined;
    renderList();
    if (!keepEdits) selectPreset(pick, { force: true });
    renderCycle();
    renderBehavior();
    renderAutomation();
  }

  function preset(name) {
    return state.data && state.data.presets.find((p) => p.name === name);
  }

  function renderList() {
    clear(list);
    for (const p of state.data.presets) {
      const row = el('button', {
        type: 'button', role: 'option', class: 'preset-row', dataset: { name: p.name },
        'aria-selected': String(p.name === state.selected),
        onclick: () => pickPreset(p.name),
        ondblclick: () => applyStored(p.name),
        onkeydown: (e) => listKey(e, p.name),
      },
      el('span', { class: 'grow name' }, p.name),
      p.in_cycle ? el('span', { class: 'cycle-dot', title: 'In the cycle list' }, '\u21bb') : null,
      p.hotkey && p.hotkey !== 'unset' ? el('span', { class: 'kbd' }, p.hotkey) : null);
      if (p.name === state.data.active) row.classList.add('active');
      list.append(row);
    }
  }

  function listKey(e, name) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const names = state.data.presets.map((p) => p.name);
    const i = names.indexOf(name) + (e.key === 'ArrowDown' ? 1 : -1);
    if (i < 0 || i >= names.length) return;
    pickPreset(names[i]).then((moved) => { if (moved) list.children[i].focus(); });
  }

  // Another preset into the editor; unsaved edits are kept, saved or thrown away as the user
  // says, and afterwards the display shows what the editor shows. Gives whether it moved.
  async function pickPreset(name) {
    if (name === state.selected) return true;
    if (state.dirty) {
      const answer = await choose('Unsaved changes',
        `\u2018${state.selected}\u2019 has changes that are not saved.`,
        [{ label: 'Save', value: 'save', kind: 'primary' }, { label: 'Discard', value: 'discard' },
          { label: 'Cancel', value: 'cancel' }], { cancel: 'cancel' });
      if (answer === 'cancel') return false;
      if (answer === 'save' && !(await save({ then: name }))) return false;
      if (answer === 'save') return true;
    }
    const previewed = state.previewed;
    selectPreset(name);
    const p = preset(name);
    if (previewed && p) live(presetValues(p), p.monitor || ALL_MONITORS);
    return true;
  }

  function selectPreset(name, { force = false } = {}) {
    if (name === state.selected && !force) return;
    state.selected = name;
    for (const row of list.children) row.setAttribute('aria-selected', String(row.dataset.name === name));
    const p = preset(name);
    if (!p) {
      clear(editor).append(el('div', { class: 'notice' }, 'No presets yet. Make one with \u201c+ New preset\u201d.'));
      return;
    }
    state.vals = presetValues(p);
    state.prev = { gamma: p.gamma, brightness: p.brightness, contrast: p.contrast };
    state.lock = LINKABLE.filter((k) => (p.lock || []).includes(k));
    state.monitor = p.monitor || ALL_MONITORS;
    state.dirty = false;
    state.previewed = false;
    renderEditor(p);
  }

  // --- editor -------------------------------------------------------------------------------

  let ui = null;

  function renderEditor(p) {
    const nameInput = el('input', {
      type: 'text', class: 'grow', value: p.name, maxlength: '80', 'aria-label': 'Preset name',
      oninput: () => markDirty(),
      onkeydown: (e) => { if (e.key === 'Enter') save(); },
    });
    const nameError = el('div', { class: 'field-error', role: 'alert' });
    const monitorSelect = el('select', { 'aria-label': 'Monitor', onchange: () => { state.monitor = monitorSelect.value; markDirty(); preview(); } });
    const monitors = state.data.monitors || [{ id: ALL_MONITORS, label: ALL_MONITORS }];
    for (const m of monitors) monitorSelect.append(el('option', { value: m.id }, m.label));
    if (!monitors.some((m) => m.id === state.monitor)) {
      monitorSelect.append(el('option', { value: state.monitor }, `${state.monitor} (not connected)`));
    }
    monitorSelect.value = state.monitor;

    const cycleBox = el('input', {
      type: 'checkbox', checked: p.in_cycle,
      onchange: async () => {
        try {
          await api.optics_toggle_cycle(p.name);
        } catch (e) {
          logUi(e);
          toast('Could not change the cycle list');
        }
        load();
      },
    });

    const sliders = {};
    const rows = PARAMS.map((param) => {
      const step = param.key_step;
      const range = el('input', {
        type: 'range', min: param.min, max: param.max, step, value: state.vals[param.key],
        'aria-label': param.label, dataset: { key: param.key }, class: 'grow',
        oninput: () => setValue(param.key, Number(range.value)),
        onchange: () => live.flush(),
        onkeydown: (e) => stepKey(e, param),
      });
      const number = el('input', {
        type: 'number', min: param.min, max: param.max, step: param.key_step, class: 'num',
        value: fmtNumber(param, state.vals[param.key]), 'aria-label': `${param.label} value`,
        onchange: () => {
          const v = Number(number.value);
          if (number.value === '' || !Number.isFinite(v)) {
            number.value = fmtNumber(param, state.vals[param.key]);
            return;
          }
          setValue(param.key, clamp(roundTo(v, param.digits), param.min, param.max));
          // The box shows the value in force, not what was typed past a limit.
          number.value = fmtNumber(param, state.vals[param.key]);
          live.flush();
        },
      });
      let link = null;
      if (LINKABLE.includes(param.key)) {
        link = el('label', { class: 'link', title: `Link ${param.label.toLowerCase()} with the other linked values` },
          el('input', {
            type: 'checkbox', checked: state.lock.includes(param.key), 'aria-label': `Link ${param.label.toLowerCase()}`,
            onchange: (e) => {
              const on = e.target.checked;
              state.lock = LINKABLE.filter((k) => (k === param.key ? on : state.lock.includes(k)));
              markDirty();
            },
          }), 'link');
      } else {
        link = el('span', { class: 'link' });
      }
      sliders[param.key] = { range, number };
      return el('div', { class: 'slider-row' },
        el('span', { class: 'slider-label' }, param.label), link, range, number);
    });

    const plot = rampPlot();
    const dirtyMark = el('span', { class: 'dirty-mark', hidden: true }, 'unsaved changes');
    const confirmBox = el('div', { class: 'confirm', hidden: true });
    const deleteButton = el('button', { type: 'button', class: 'danger', onclick: () => askDelete() }, 'Delete');
    const hotkey = p.hotkey && p.hotkey !== 'unset' ? el('span', { class: 'kbd' }, p.hotkey) : el('span', { class: 'muted' }, 'no hotkey');

    clear(editor).append(
      el('div', { class: 'row editor-head' },
        el('h2', { class: 'grow' }, 'Edit preset'), dirtyMark),
      el('div', { class: 'row' }, el('label', { class: 'field-label' }, 'Name'), nameInput),
      nameError,
      el('div', { class: 'row' }, el('label', { class: 'field-label' }, 'Monitor'), monitorSelect,
        el('label', { class: 'check' }, cycleBox, 'In cycle list')),
      el('div', { class: 'row muted small' }, el('span', { class: 'field-label' }, 'Hotkey'), hotkey,
        el('a', { href: '#hotkeys' }, 'change')),
      el('div', { class: 'editor-body' },
        el('div', { class: 'sliders' }, ...rows),
        el('figure', { class: 'plot' }, plot.node,
          el('figcaption', { class: 'muted small' },
            el('span', { class: 'sw sw-r' }), 'R', el('span', { class: 'sw sw-g' }), 'G', el('span', { class: 'sw sw-b' }), 'B ramp'))),
      el('div', { class: 'row editor-actions' },
        el('button', { type: 'button', class: 'primary', onclick: () => save() }, 'Save'),
        el('button', { type: 'button', onclick: () => applyStored(state.selected), title: 'Apply the saved preset (with fade and banner)' }, 'Apply saved'),
        el('button', { type: 'button', onclick: () => revert(), title: 'Back to the saved values' }, 'Revert'),
        el('span', { class: 'grow' }),
        deleteButton),
      confirmBox,
    );
    ui = { nameInput, nameError, monitorSelect, sliders, plot, dirtyMark, confirmBox, deleteButton };
    plot.draw(buildRamp(state.vals.gamma, state.vals.brightness, state.vals.contrast, state.vals.warmth));
  }

  function stepKey(e, param) {
    const keys = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 };
    if (!(e.key in keys)) return;
    e.preventDefault();
    const v = clamp(roundTo(state.vals[param.key] + keys[e.key] * param.key_step, param.digits), param.min, param.max);
    setValue(param.key, v);
  }

  function setValue(key, v) {
    let vals = { ...state.vals, [key]: v };
    if (LINKABLE.includes(key)) {
      vals = scaleLinked(vals, state.prev, key, state.lock);
      state.prev = { gamma: vals.gamma, brightness: vals.brightness, contrast: vals.contrast };
    }
    state.vals = vals;
    for (const param of PARAMS) {
      const s = ui.sliders[param.key];
      if (param.key !== key || document.activeElement !== s.range) s.range.value = vals[param.key];
      if (document.activeElement !== s.number) s.number.value = fmtNumber(param, vals[param.key]);
    }
    markDirty();
    preview();
  }

  function preview() {
    const v = state.vals;
    ui.plot.draw(buildRamp(v.gamma, v.brightness, v.contrast, v.warmth));
    state.previewed = true;
    live({ ...v }, state.monitor);
  }

  function markDirty() {
    state.dirty = true;
    if (ui) ui.dirtyMark.hidden = false;
  }

  // Saves the editor; `then` names the preset to show afterwards. Gives whether it was saved.
  async function save({ then } = {}) {
    const orig = state.selected;
    const wasPreviewed = state.previewed;
    const v = state.vals;
    const data = {
      name: ui.nameInput.value,
      gamma: roundTo(v.gamma, 3),
      brightness: roundTo(v.brightness, 3),
      contrast: roundTo(v.contrast, 3),
      warmth: roundTo(v.warmth, 1),
      dim: roundTo(v.dim, 1),
      monitor: state.monitor,
      lock: state.lock.slice(),
    };
    clear(ui.nameError);
    let result;
    try {
      result = await api.optics_save(orig, data);
    } catch (e) {
      showError(ui.nameError, e, 'Saving');
      return false;
    }
    if (!result || !result.ok) {
      const why = (result && result.error) || 'the program is not ready';
      ui.nameError.append(`Not saved: ${why}.`);
      ui.nameInput.focus();
      return false;
    }
    const saved = data.name.trim() || 'Unnamed';
    state.dirty = false;
    toast(`Saved \u2018${saved}\u2019`);
    await load(then ?? saved);
    if (then !== undefined && wasPreviewed) {
      const p = preset(then);
      if (p) live(presetValues(p), p.monitor || ALL_MONITORS);
    }
    return true;
  }

  function revert() {
    const p = preset(state.selected);
    if (!p) return;
    const wasPreviewed = state.previewed;
    selectPreset(p.name, { force: true });
    if (wasPreviewed) live(presetValues(p), p.monitor || ALL_MONITORS);
  }

  async function applyStored(name) {
    if (!name) return;
    try {
      await api.apply_preset(name);
      toast(`Applied \u2018${name}\u2019`);
    } catch (e) {
      logUi(e);
      toast('Could not apply the preset');
    }
  }

  async function createPreset() {
    newButton.disabled = true;
    try {
      const name = await api.optics_new();
      if (!name) {
        toast('The program is not ready yet');
        return;
      }
      await load(name);
      if (ui) {
        ui.nameInput.focus();
        ui.nameInput.select();
      }
    } catch (e) {
      showError(message, e, 'Creating a preset');
    } finally {
      newButton.disabled = false;
    }
  }

  function askDelete() {
    const name = state.selected;
    const box = ui.confirmBox;
    const yes = el('button', {
      type: 'button', class: 'danger',
      onclick: async () => {
        const names = state.data.presets.map((p) => p.name);
        const i = names.indexOf(name);
        const next = names[i + 1] ?? names[i - 1] ?? null;
        try {
          await api.optics_delete(name);
          toast(`Deleted \u2018${name}\u2019`);
        } catch (e) {
          showError(message, e, 'Deleting');
        }
        await load(next);
      },
    }, 'Delete');
    const no = el('button', { type: 'button', onclick: () => { box.hidden = true; ui.deleteButton.focus(); } }, 'Cancel');
    clear(box).append(el('span', { class: 'grow' }, `Delete preset \u2018${name}\u2019? Its hotkey goes with it.`), yes, no);
    box.hidden = false;
    no.focus();
  }

  // --- cycle list, behaviour, automation ----------------------------------------------------------

  async function setCycle(names) {
    try {
      await api.optics_set_cycle(names);
    } catch (e) {
      logUi(e);
      toast('Could not change the cycle list');
    }
    await load();
  }

  function renderCycle() {
    const cycle = state.data.cycle || [];
    const ab = (state.data.automation && state.data.automation.ab_hotkey) || 'unset';
    const items = el('ol', { class: 'cycle-list' });
    cycle.forEach((name, i) => {
      const move = (d) => {
        const next = cycle.slice();
        [next[i], next[i + d]] = [next[i + d], next[i]];
        setCycle(next);
      };
      items.append(el('li', { dataset: { name } },
        el('span', { class: 'grow' }, name),
        el('button', { type: 'button', class: 'icon', title: 'Move up', 'aria-label': `Move ${name} up`, disabled: i === 0, onclick: () => move(-1) }, '\u2191'),
        el('button', { type: 'button', class: 'icon', title: 'Move down', 'aria-label': `Move ${name} down`, disabled: i === cycle.length - 1, onclick: () => move(1) }, '\u2193'),
        el('button', {
          type: 'button', class: 'icon', title: 'Remove from the cycle', 'aria-label': `Remove ${name} from the cycle`,
          onclick: async () => {
            try {
              await api.optics_toggle_cycle(name);
            } catch (e) {
              logUi(e);
            }
            load();
          },
        }, '\u2715')));
    });
    const add = el('select', { 'aria-label': 'Add a preset to the cycle' },
      el('option', { value: '' }, 'Add a preset\u2026'),
      ...state.data.presets.filter((p) => !cycle.includes(p.name)).map((p) => el('option', { value: p.name }, p.name)));
    add.addEventListener('change', async () => {
      if (!add.value) return;
      try {
        await api.optics_toggle_cycle(add.value);
      } catch (e) {
        logUi(e);
      }
      load();
    });
    clear(cycleCard).append(
      el('h2', {}, 'Cycle list'),
      el('p', { class: 'muted small' }, el('span', { class: 'kbd' }, ab), ' steps through these presets in order.'),
      cycle.length ? items : el('div', { class: 'notice' }, 'Empty. Add two or more presets.'),
      ...(cycle.length === 1 ? [el('p', { class: 'warn small' }, 'Add one more preset: the quick-switch needs two.')] : []),
      el('div', { class: 'row' }, add),
    );
  }

  async function setBehavior(key, value) {
    try {
      await api.optics_set_behavior(key, value);
    } catch (e) {
      logUi(e);
      toast('Could not save the setting');
      load();
    }
  }

  function renderBehavior() {
    const b = state.data.behavior || {};
    const step = el('input', {
      type: 'number', min: '0.01', max: '0.5', step: '0.01', class: 'num', value: b.nudge_step ?? 0.1,
      'aria-label': 'Nudge step',
      onchange: () => {
        const v = Number(step.value);
        if (step.value === '' || !Number.isFinite(v) || v <= 0) {
          step.value = b.nudge_step ?? 0.1;
          return;
        }
        setBehavior('nudge_step', v);
      },
    });
    clear(behaviorCard).append(
      el('h2', {}, 'Behaviour'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: b.fade !== false, onchange: (e) => setBehavior('fade_enabled', e.target.checked) }),
        'Fade between presets'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: b.osd !== false, onchange: (e) => setBehavior('show_osd', e.target.checked) }),
        'Show a banner with the preset\u2019s name'),
      el('div', { class: 'row' }, el('span', { class: 'grow' }, 'Nudge step (gamma)'), step),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: !!b.guard, onchange: (e) => setBehavior('gamma_guard', e.target.checked) }),
        'Guard the gamma: put it back when the game resets it (checked every 2 s while the game is in focus)'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: b.fit_band !== false, onchange: (e) => setBehavior('gamma_fit_band', e.target.checked) }),
        'Fit a preset into Windows\u2019 gamma range instead of failing'),
      el('p', { class: 'muted small', dataset: { note: 'band' } },
        'Windows keeps gamma near neutral unless extended range is on: an administrator lifts the limit by setting the DWORD GdiIcmGammaRange to 256 under HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM and restarting.'),
      el('label', { class: 'check' },
        el('input', {
          type: 'checkbox', checked: !!b.exclude_capture, disabled: !b.exclude_capture_available,
          onchange: (e) => setBehavior('dim_exclude_capture', e.target.checked),
        }),
        'Keep the dimmer out of screen recordings and streams'),
      ...(b.exclude_capture_available ? [] : [el('p', { class: 'muted small', dataset: { note: 'capture' } },
        'Not available here: keeping a window out of captures needs Windows 10 version 2004 or later.')]),
    );
  }

  function presetSelect(label, current, key) {
    const select = el('select', { 'aria-label': label, onchange: () => setBehavior(key, select.value) },
      el('option', { value: '' }, '\u2014 none \u2014'),
      ...state.data.presets.map((p) => el('option', { value: p.name }, p.name)));
    if (current && !state.data.presets.some((p) => p.name === current)) {
      select.append(el('option', { value: current }, `${current} (missing)`));
    }
    select.value = current || '';
    return select;
  }

  function renderAutomation() {
    const a = state.data.automation || {};
    clear(autoCard).append(
      el('h2', {}, 'Automation'),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', checked: !!a.enabled, onchange: (e) => setBehavior('auto_apply_enabled', e.target.checked) }),
        'Switch presets when the game gains or loses focus'),
      el('div', { class: 'auto-grid' },
        el('span', {}, 'Game focused'), presetSelect('Preset when the game is focused', a.apply, 'auto_apply_preset'),
        el('span', {}, 'Game left'), presetSelect('Preset when the game loses focus', a.revert, 'auto_revert_preset')),
    );
  }

  return {
    show() {
      load();
    },
    hide() {
      live.flush();
    },
  };
}

registerSection({ id: 'optics', title: 'Optics', mount });
