// Reference: ammunition (table, pinned calibres, armour classes, penetration/damage chart), bosses
// (health by body part, spawns, gear), maps (boss spawns, interactive map) and the hideout.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, showError, showNotice, toast } from '../ui.js';
import { penBlocks } from './items.js';

const SVG = 'http://www.w3.org/2000/svg';
const RETRY_MS = 1500;
const CLASSES = [1, 2, 3, 4, 5, 6];
// Body outline boxes (left, top, right, bottom) in a 210 x 292 drawing, in drawing order.
const BODY = [
  ['Head', 'HEAD', [82, 8, 128, 52], 'oval'],
  ['RightArm', 'R.ARM', [46, 58, 74, 150]],
  ['LeftArm', 'L.ARM', [136, 58, 164, 150]],
  ['Chest', 'THORAX', [76, 56, 134, 118]],
  ['Stomach', 'STOMACH', [78, 120, 132, 158]],
  ['RightLeg', 'R.LEG', [80, 162, 103, 284]],
  ['LeftLeg', 'L.LEG', [107, 162, 130, 284]],
];
const HP_LOW = [34, 35, 25];
const HP_HIGH = [194, 168, 104];
const PALETTE = ['#c2a868', '#7fbf5a', '#5fa8d3', '#d0604e', '#b48ad8', '#d9a441', '#4fc1a6', '#e07fb0', '#9aa0ff', '#c9d36a'];

function svg(tag, attrs = {}, ...children) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) if (v !== undefined && v !== null) node.setAttribute(k, String(v));
  for (const c of children) if (c !== null && c !== undefined) node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return node;
}

function icon(url, cls) {
  if (!url) return null;
  const img = el('img', { class: cls, src: url, alt: '', loading: 'lazy', decoding: 'async' });
  img.addEventListener('error', () => img.classList.add('ref-img-missing'));
  return img;
}

function roundHalfEven(x) {
  const r = Math.round(x);
  return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

function percent(value, absent = '?') {
  return typeof value === 'number' && Number.isFinite(value) ? `${roundHalfEven(value * 100)}%` : absent;
}

function byText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The health number's size in a part `width` wide: 12 px, smaller for a long number in a narrow
// part (the legs), so that it stays inside its box. A digit is about 0.62 em wide at this weight.
export function hpFontSize(text, width) {
  return Math.min(12, Math.floor(((width - 6) / (text.length * 0.62)) * 10) / 10);
}

// Health map -> the body outline drawing, coloured by each part's share of the largest value.
export function bodyDiagram(health) {
  const hp = health || {};
  const values = Object.values(hp).filter((v) => typeof v === 'number' && v);
  const max = values.length ? Math.max(...values) : 1;
  const drawing = svg('svg', { viewBox: '0 0 210 292', width: 252, height: 350, class: 'ref-body', role: 'img', 'aria-label': 'Health by body part' });
  drawing.append(svg('rect', { x: 0, y: 0, width: 210, height: 292, fill: 'var(--bg)' }));
  for (const [code, label, [l, t, r, b], shape] of BODY) {
    const value = typeof hp[code] === 'number' ? hp[code] : 0;
    let fill = 'var(--input)';
    let ink = 'var(--muted)';
    if (value) {
      const ratio = value / max;
      fill = `#${HP_LOW.map((a, i) => Math.trunc(a + (HP_HIGH[i] - a) * ratio).toString(16).padStart(2, '0')).join('')}`;
      ink = ratio > 0.55 ? '#141109' : 'var(--fg)';
    }
    const cx = (l + r) / 2;
    const cy = (t + b) / 2;
    const common = { fill, stroke: 'var(--accent)', 'stroke-width': 2, class: 'ref-part', 'data-part': code, 'data-fill': fill };
    const part = shape === 'oval'
      ? svg('ellipse', { ...common, cx, cy, rx: (r - l) / 2, ry: (b - t) / 2 })
      : svg('rect', { ...common, x: l, y: t, width: r - l, height: b - t });
    part.append(svg('title', {}, `${label}: ${value || '-'} HP`));
    drawing.append(part,
      svg('text', {
        x: cx, y: cy - 6, 'text-anchor': 'middle', 'dominant-baseline': 'middle', fill: ink, class: 'ref-hp',
        style: `font-size: ${hpFontSize(value ? String(value) : '-', r - l)}px`,
      }, value ? String(value) : '-'),
      svg('text', { x: cx, y: cy + 8, 'text-anchor': 'middle', 'dominant-baseline': 'middle', fill: ink, class: 'ref-part-label' }, label));
  }
  return drawing;
}

function mountReference(root) {
  const tabs = [
    ['ammo', 'Ammunition', mountAmmo],
    ['bosses', 'Bosses', mountBosses],
    ['maps', 'Maps', mountMaps],
    ['hideout', 'Hideout', mountHideout],
  ];
  const state = { visible: false, tab: 'ammo', panes: new Map() };
  const bar = el('div', { class: 'ref-tabs', role: 'tablist' });
  const body = el('div', { class: 'ref-pane-box' });
  root.append(el('div', { class: 'ref-head' }, el('h1', {}, 'Reference'), bar), body);
  for (const [id, title] of tabs) {
    bar.append(el('button', { class: 'ref-tab', role: 'tab', dataset: { tab: id }, 'aria-selected': 'false', onclick: () => open(id) }, title));
  }
  bar.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const at = tabs.findIndex(([id]) => id === state.tab);
    const next = tabs[(at + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length][0];
    open(next);
    bar.querySelector(`[data-tab=${next}]`).focus();
  });

  function open(id) {
    const prev = state.panes.get(state.tab);
    if (prev && state.tab !== id) {
      prev.box.hidden = true;
      prev.handle.hide();
    }
    state.tab = id;
    for (const b of bar.children) b.setAttribute('aria-selected', String(b.dataset.tab === id));
    let pane = state.panes.get(id);
    if (!pane) {
      const box = el('div', { class: `ref-pane ref-pane-${id}`, role: 'tabpanel' });
      body.append(box);
      const mount = tabs.find(([t]) => t === id)[2];
      pane = { box, handle: mount(box) };
      state.panes.set(id, pane);
    }
    pane.box.hidden = false;
    if (state.visible) pane.handle.show();
  }

  return {
    show() {
      state.visible = true;
      open(state.tab);
    },
    hide() {
      state.visible = false;
      const pane = state.panes.get(state.tab);
      if (pane) pane.handle.hide();
    },
  };
}

// A pane whose data arrives from the engine's load queue: asked again while it is still empty.
function loader(fetch, isEmpty, render, box, what) {
  let timer = null;
  let visible = false;
  let loaded = false;
  async function load() {
    clearTimeout(timer);
    let data;
    try {
      data = await fetch();
    } catch (error) {
      if (!loaded) showError(box, error, what);
      else logUi(error);
      return;
    }
    if (isEmpty(data)) {
      if (!loaded) showNotice(box, `Loading ${what.toLowerCase()}\u2026 they appear once the game data is in.`);
      if (visible) timer = setTimeout(load, RETRY_MS);
      return;
    }
    loaded = true;
    render(data);
  }
  return {
    show() {
      visible = true;
      if (!loaded) load();
    },
    hide() {
      visible = false;
      clearTimeout(timer);
    },
    reload: load,
  };
}

// A list of names on the left and the chosen entry on the right.
function masterDetail(box, { placeholder, label, renderEntry, searchable }) {
  const filter = searchable ? el('input', { type: 'search', class: 'ref-filter', placeholder, 'aria-label': placeholder }) : null;
  const list = el('div', { class: 'ref-list', role: 'listbox', 'aria-label': label });
  const detail = el('div', { class: 'ref-detail' });
  let entries = [];
  let selected = 0;
  clear(box).append(el('div', { class: 'ref-md' }, el('div', { class: 'ref-md-left' }, filter, list), detail));
  const shown = () => {
    const q = filter ? filter.value.trim().toLowerCase() : '';
    return entries.filter((e) => !q || (e.name || '').toLowerCase().includes(q));
  };
  function paint() {
    const rows = shown();
    clear(list);
    rows.forEach((entry, i) => list.append(el('button', {
      class: 'ref-item', role: 'option', 'aria-selected': String(i === selected), dataset: { name: entry.name || '' },
      onclick: () => { selected = i; paint(); },
    }, entry.name || '?')));
    clear(detail);
    if (!rows.length) {
      detail.append(el('div', { class: 'notice' }, 'Nothing matches.'));
      return;
    }
    if (selected >= rows.length) selected = 0;
    renderEntry(detail, rows[selected]);
  }
  if (filter) filter.addEventListener('input', () => { selected = 0; paint(); });
  list.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const n = shown().length;
    selected = Math.max(0, Math.min(n - 1, selected + (e.key === 'ArrowDown' ? 1 : -1)));
    paint();
    const on = list.querySelector('[aria-selected=true]');
    if (on) { on.focus(); on.scrollIntoView({ block: 'nearest' }); }
  });
  return {
    set(data) {
      entries = data;
      paint();
    },
  };
}

// ---- ammunition --------------------------------------------------------------------------------


// The ammunition table's sortable columns: the value each sorts by (null sorts last).
const numOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const SORT_COLUMNS = [
  { key: 'name', label: 'Round', title: 'Round', value: (r) => (r.name || '').toLowerCase() },
  { key: 'pen', label: 'Pen', title: 'Penetration', num: true, value: (r) => numOrNull(r.pen) },
  { key: 'damage', label: 'Dmg', title: 'Damage', num: true, value: (r) => numOrNull(r.damage) },
  { key: 'armor', label: 'Armor', title: 'Armour damage', num: true, value: (r) => numOrNull(r.armor) },
  { key: 'frag', label: 'Frag', title: 'Fragmentation', num: true, value: (r) => numOrNull(r.frag) },
  { key: 'speed', label: 'm/s', title: 'Speed', num: true, value: (r) => numOrNull(r.speed) },
];

function mountAmmo(box) {
  const state = { rows: [], pins: [], caliber: '', text: '', sortKey: null, sortDir: 'desc' };
  const calSelect = el('select', { class: 'ref-cal', 'aria-label': 'Calibre' });
  const text = el('input', { type: 'search', class: 'ref-filter', placeholder: 'Filter by name or calibre', 'aria-label': 'Filter ammunition' });
  const table = el('div', { class: 'ref-ammo-table' });
  const chart = el('div', { class: 'ref-chart card' });
  const tip = el('div', { class: 'ref-tip', hidden: true });
  calSelect.addEventListener('change', () => { state.caliber = calSelect.value; paint(); });
  text.addEventListener('input', () => { state.text = text.value.trim().toLowerCase(); paint(); });

  const pane = loader(() => api.get_ammo(), (d) => !d || !Array.isArray(d.rows) || !d.rows.length, (d) => {
    state.rows = d.rows;
    state.pins = Array.isArray(d.pins) ? d.pins : [];
    clear(box).append(
      el('div', { class: 'row ref-controls' }, calSelect, text, el('div', { class: 'grow' }),
        el('span', { class: 'muted ref-note' }, 'Pin a calibre with \u2606 to keep it on top.')),
      el('div', { class: 'ref-ammo' }, table, el('div', { class: 'ref-chart-col' }, chart,
        el('div', { class: 'muted ref-note' }, 'Classes: green reliable \u00b7 amber a chance. Data from the game-data service.'))),
      tip);
    paint();
  }, box, 'Ammunition');

  function calibres() {
    const seen = [];
    for (const r of state.rows) if (!seen.includes(r.caliber)) seen.push(r.caliber);
    const pinned = state.pins.filter((c) => seen.includes(c));
    return [...pinned, ...seen.filter((c) => !pinned.includes(c))];
  }

  function paintSelect(order) {
    clear(calSelect).append(el('option', { value: '' }, `All calibres (${order.length})`));
    for (const c of order) {
      calSelect.append(el('option', { value: c, selected: c === state.caliber }, `${state.pins.includes(c) ? '\u2605 ' : ''}${c || '(none)'}`));
    }
    if (state.caliber && !order.includes(state.caliber)) state.caliber = '';
    calSelect.value = state.caliber;
  }

  function matches(r) {
    if (state.caliber && r.caliber !== state.caliber) return false;
    if (!state.text) return true;
    return (r.name || '').toLowerCase().includes(state.text) || (r.caliber || '').toLowerCase().includes(state.text);
  }

  function paint() {
    const order = calibres();
    paintSelect(order);
    const rows = state.rows.filter(matches);
    const groups = order.map((c) => [c, sorted(rows.filter((r) => r.caliber === c))]).filter(([, g]) => g.length);
    clear(table);
    if (!groups.length) {
      table.append(el('div', { class: 'notice' }, 'No round matches.'));
    } else {
      const tbody = el('tbody');
      for (const [cal, group] of groups) {
        const pinned = state.pins.includes(cal);
        tbody.append(el('tr', { class: 'ref-cal-row', dataset: { caliber: cal } },
          el('th', { colspan: 7 }, el('div', { class: 'row' },
            el('button', {
              class: `ref-pin${pinned ? ' on' : ''}`, 'aria-pressed': String(pinned), dataset: { caliber: cal },
              title: pinned ? 'Unpin this calibre' : 'Pin this calibre to the top', onclick: () => togglePin(cal),
            }, pinned ? '\u2605' : '\u2606'),
            el('span', { class: 'ref-cal-name' }, cal || '(no calibre)'),
            el('span', { class: 'muted' }, `${group.length}`)))));
        for (const r of group) {
          const pen = typeof r.pen === 'number' ? r.pen : 0;
          tbody.append(el('tr', {
            class: 'ref-round', dataset: { id: r.id || '' },
            onmouseenter: () => highlight(r.id, true), onmouseleave: () => highlight(r.id, false),
          },
          el('td', { class: 'ref-round-name' }, r.name, r.noFlea ? el('span', { class: 'ref-tag', title: 'Not sold on the flea market' }, 'no flea') : null),
          el('td', { class: `num ref-pen ${pen >= 40 ? 'good' : pen >= 25 ? 'warn' : 'bad'}` }, String(pen)),
          el('td', { class: 'num' }, String(r.damage ?? 0), r.projectiles > 1 ? el('span', { class: 'muted' }, `\u00d7${r.projectiles}`) : null),
          el('td', { class: 'num muted' }, r.armor == null ? '-' : `${r.armor}%`),
          el('td', { class: 'num muted' }, percent(r.frag, '-')),
          el('td', { class: 'num muted' }, r.speed ? `${r.speed}` : '-'),
          el('td', {}, penBlocks(r.pen, true).node)));
        }
      }
      table.append(el('table', { class: 'ref-table' },
        el('thead', {}, el('tr', {}, ...SORT_COLUMNS.map(headCell), el('th', {}, 'Class 1\u20136'))),
        tbody));
    }
    paintChart(rows, groups.map(([c]) => c));
  }

  // Sorting works inside each calibre: the calibres keep their order (pinned first).
  function sorted(group) {
    const col = SORT_COLUMNS.find((c) => c.key === state.sortKey);
    if (!col) return group;
    const sign = state.sortDir === 'asc' ? 1 : -1;
    return group.slice().sort((a, b) => {
      const va = col.value(a);
      const vb = col.value(b);
      if (va === vb) return 0;
      if (va === null) return 1;
      if (vb === null) return -1;
      return (va < vb ? -1 : 1) * sign;
    });
  }

  function headCell(col) {
    const on = state.sortKey === col.key;
    const dir = on ? state.sortDir : null;
    return el('th', { class: col.num ? 'num' : '', 'aria-sort': on ? (dir === 'asc' ? 'ascending' : 'descending') : 'none' },
      el('button', {
        type: 'button', class: 'ref-sort', dataset: { key: col.key }, title: `Sort by ${col.title.toLowerCase()}`,
        onclick: () => {
          // Numbers start with the largest, names from A; a third click goes back to the data's order.
          const first = col.num ? 'desc' : 'asc';
          if (!on) {
            state.sortKey = col.key;
            state.sortDir = first;
          } else if (state.sortDir === first) {
            state.sortDir = first === 'asc' ? 'desc' : 'asc';
          } else {
            state.sortKey = null;
          }
          paint();
        },
      }, col.label, on ? (dir === 'asc' ? ' \u25b2' : ' \u25bc') : ''));
  }

  function paintChart(rows, cals) {
    clear(chart);
    const W = 420;
    const H = 330;
    const pad = { l: 40, r: 12, t: 14, b: 34 };
    const maxPen = Math.max(70, ...rows.map((r) => r.pen || 0));
    const maxDmg = Math.max(50, ...rows.map((r) => r.damage || 0));
    const xMax = Math.ceil(maxPen / 10) * 10;
    const yMax = Math.ceil(maxDmg / 50) * 50;
    const x = (v) => pad.l + ((W - pad.l - pad.r) * v) / xMax;
    const y = (v) => H - pad.b - ((H - pad.t - pad.b) * v) / yMax;
    const plot = svg('svg', { viewBox: `0 0 ${W} ${H}`, class: 'ref-scatter', role: 'img', 'aria-label': 'Penetration against damage' });
    for (const cls of CLASSES) {
      const gx = x(cls * 10);
      if (cls * 10 > xMax) continue;
      plot.append(svg('line', { x1: gx, x2: gx, y1: pad.t, y2: H - pad.b, class: 'ref-grid' }),
        svg('text', { x: gx, y: pad.t + 8, class: 'ref-axis', 'text-anchor': 'middle' }, `C${cls}`));
    }
    for (let v = 0; v <= yMax; v += 50) {
      plot.append(svg('line', { x1: pad.l, x2: W - pad.r, y1: y(v), y2: y(v), class: 'ref-grid ref-grid-h' }),
        svg('text', { x: pad.l - 6, y: y(v) + 4, class: 'ref-axis', 'text-anchor': 'end' }, String(v)));
    }
    for (let v = 0; v <= xMax; v += 10) plot.append(svg('text', { x: x(v), y: H - pad.b + 14, class: 'ref-axis', 'text-anchor': 'middle' }, String(v)));
    plot.append(svg('text', { x: (pad.l + W - pad.r) / 2, y: H - 4, class: 'ref-axis-title', 'text-anchor': 'middle' }, 'Penetration'),
      svg('text', { x: 12, y: (pad.t + H - pad.b) / 2, class: 'ref-axis-title', 'text-anchor': 'middle', transform: `rotate(-90 12 ${(pad.t + H - pad.b) / 2})` }, 'Damage'));
    // Too many calibres for telling colours apart: only the pinned ones keep theirs.
    const many = cals.length > PALETTE.length;
    const coloured = many ? cals.filter((c) => state.pins.includes(c)).slice(0, PALETTE.length) : cals;
    const colour = new Map(coloured.map((c, i) => [c, PALETTE[i]]));
    // Coloured calibres last, so that the grey crowd does not cover them.
    const drawn = [...rows.filter((r) => !colour.has(r.caliber)), ...rows.filter((r) => colour.has(r.caliber))];
    for (const r of drawn) {
      const dot = svg('circle', {
        cx: x(r.pen || 0), cy: y(r.damage || 0), r: 4.5, fill: colour.get(r.caliber) || '#5d5c50',
        class: 'ref-dot', 'data-id': r.id || '', tabindex: -1,
      });
      dot.addEventListener('mouseenter', (e) => showTip(e, r, dot));
      dot.addEventListener('mouseleave', hideTip);
      plot.append(dot);
    }
    chart.append(plot);
    if (coloured.length > 1 || (many && coloured.length)) {
      chart.append(el('div', { class: 'ref-legend' }, coloured.map((c) => el('span', {}, el('i', { style: { background: colour.get(c) } }), c))));
    }
    if (many) chart.append(el('div', { class: 'muted ref-note' }, 'Pinned calibres in colour; pick a calibre to compare its rounds. Hover a dot for the round.'));
  }

  function showTip(e, r, dot) {
    const tipBox = box.querySelector('.ref-tip');
    if (!tipBox) return;
    clear(tipBox).append(el('strong', {}, r.name), el('div', { class: 'muted' }, r.caliber),
      el('div', {}, `Pen ${r.pen ?? 0}  \u00b7  Dmg ${r.damage ?? 0}${r.projectiles > 1 ? ` \u00d7${r.projectiles}` : ''}`));
    tipBox.hidden = false;
    const rect = dot.getBoundingClientRect();
    const host = box.getBoundingClientRect();
    // Beside the dot, away from the chart's nearer edges, so that it never hides its neighbours above.
    const left = rect.left - host.left;
    const top = rect.top - host.top;
    const chartBox = chart.getBoundingClientRect();
    const rightHalf = rect.left > chartBox.left + chartBox.width / 2;
    const upperHalf = rect.top < chartBox.top + chartBox.height / 3;
    tipBox.style.left = `${rightHalf ? left - 14 : left + rect.width + 14}px`;
    tipBox.style.top = `${upperHalf ? top : top + rect.height}px`;
    tipBox.style.transform = `translate(${rightHalf ? '-100%' : '0'}, ${upperHalf ? '0' : '-100%'})`;
    dot.classList.add('on');
  }

  function hideTip(e) {
    const tipBox = box.querySelector('.ref-tip');
    if (tipBox) tipBox.hidden = true;
    if (e && e.target) e.target.classList.remove('on');
  }

  function highlight(id, on) {
    const dot = chart.querySelector(`.ref-dot[data-id="${CSS.escape(id || '')}"]`);
    if (!dot) return;
    dot.classList.toggle('on', on);
    if (on) dot.parentNode.append(dot);
  }

  async function togglePin(cal) {
    let pins;
    try {
      pins = await api.ammo_toggle_pin(cal);
    } catch (error) {
      logUi(error);
      toast('The pin could not be changed right now.');
      return;
    }
    state.pins = Array.isArray(pins) ? pins : [];
    paint();
    toast(state.pins.includes(cal) ? `Pinned ${cal}` : `Unpinned ${cal}`);
  }

  return pane;
}

// ---- bosses ------------------------------------------------------------------------------------

function chanceText(chance) {
  return percent(chance, '?');
}

function mountBosses(box) {
  let md = null;
  return loader(() => api.get_bosses(), (d) => !Array.isArray(d) || !d.length, (bosses) => {
    md = md || masterDetail(box, { placeholder: 'Search bosses', label: 'Bosses', searchable: true, renderEntry: renderBoss });
    md.set(bosses);
  }, box, 'Bosses');
}

function renderBoss(detail, boss) {
  const health = boss.health || {};
  const total = Object.values(health).reduce((s, v) => s + (typeof v === 'number' ? v : 0), 0);
  const spawns = (boss.spawns || []).length
    ? boss.spawns.map((s) => el('div', { class: 'ref-spawn' },
      el('div', { class: 'ref-spawn-map' }, s.map || '?', el('span', { class: 'ref-chance' }, chanceText(s.chance))),
      (s.locations || []).map((l) => el('div', { class: 'ref-sub' }, `\u25aa ${l.name}`,
        typeof l.chance === 'number' ? el('span', { class: 'muted' }, ` \u2014 ${percent(l.chance)}`) : null)),
      (s.escorts || []).map((g) => el('div', { class: 'ref-sub muted' }, `guards: ${g.name || '?'}${g.count ? ` \u00d7${g.count}` : ''}`))))
    : [el('div', { class: 'muted' }, 'Not a map boss')];
  const gear = [...new Set(boss.gear || [])].slice(0, 14);
  detail.append(
    el('div', { class: 'ref-detail-head' }, icon(boss.portrait, 'ref-portrait'),
      el('div', {}, el('div', { class: 'ref-title' }, boss.name || '?'),
        el('div', { class: 'muted' }, el('span', { class: 'ref-total' }, String(total)), ' total HP'))),
    el('div', { class: 'ref-boss-cols' },
      el('div', { class: 'ref-body-box' }, bodyDiagram(health)),
      el('div', { class: 'grow' }, el('h2', {}, 'Spawns'), spawns,
        gear.length ? [el('h2', {}, 'Typical gear'), el('ul', { class: 'ref-gear' }, gear.map((g) => el('li', {}, g)))] : null)),
    el('div', { class: 'muted ref-note' }, 'HP per body part, escorts and typical gear, from the game-data service.'));
}

// ---- maps --------------------------------------------------------------------------------------

function mountMaps(box) {
  let md = null;
  return loader(() => api.get_maps(), (d) => !Array.isArray(d) || !d.length, (maps) => {
    md = md || masterDetail(box, { label: 'Maps', renderEntry: renderMap });
    md.set(maps);
  }, box, 'Maps');
}

function renderMap(detail, map) {
  const bosses = map.bosses || [];
  const button = map.normalizedName ? el('button', {
    class: 'primary ref-open-map', onclick: async () => {
      try {
        await api.open_map(map.normalizedName);
        toast(`Opened the ${map.name} map in your browser`);
      } catch (error) {
        logUi(error);
        toast('The map could not be opened.');
      }
    },
  }, 'Open interactive map') : null;
  detail.append(
    el('div', { class: 'ref-detail-head' }, el('div', { class: 'grow' }, el('div', { class: 'ref-title' }, map.name || '?'),
      el('div', { class: 'muted' }, `Players ${map.players ?? '?'}    \u00b7    Raid ${map.duration ?? '?'} min`)), button),
    el('h2', {}, 'Bosses'),
    bosses.length
      ? el('div', { class: 'ref-map-bosses' }, bosses.map((b) => el('div', { class: 'ref-map-boss card' }, icon(b.portrait, 'ref-boss-icon'),
        el('div', {}, el('div', {}, el('strong', {}, b.name || '?'), el('span', { class: 'ref-chance' }, `${chanceText(b.chance)} spawn`)),
          el('div', { class: 'muted' }, (b.locations || []).length ? b.locations.join(', ') : 'various')))))
      : el('div', { class: 'muted' }, 'No boss on this map'),
    el('div', { class: 'muted ref-note' }, 'Boss spawn chances and locations come from the game-data service.'));
}

// ---- hideout -----------------------------------------------------------------------------------

function mountHideout(box) {
  let md = null;
  return loader(() => api.get_hideout(), (d) => !Array.isArray(d) || !d.length, (stations) => {
    md = md || masterDetail(box, { placeholder: 'Search stations', label: 'Stations', searchable: true, renderEntry: renderStation });
    md.set(stations);
  }, box, 'Hideout stations');
}

function renderStation(detail, station) {
  const levels = station.levels || [];
  detail.append(el('div', { class: 'ref-title' }, station.name || '?'),
    ...(levels.length ? levels.map((lv) => {
      const items = (lv.items || []).map((it) => el('span', { class: 'ref-req', title: it.fir ? 'Must be found in raid' : null },
        typeof it.count === 'number' ? el('span', { class: 'ref-req-count' }, `${it.count}\u00d7`) : null, it.short || it.id || '?',
        it.fir ? el('span', { class: 'ref-fir' }, 'FIR') : null));
      const stations = (lv.stations || []).map((pair) => {
        const [name, level] = Array.isArray(pair) ? pair : [pair && pair.name, pair && pair.level];
        return el('span', { class: 'ref-req ref-req-station' }, `${name || '?'} L${level ?? '?'}`);
      });
      return el('div', { class: 'ref-level card' },
        el('div', { class: 'ref-level-head' }, `Level ${lv.level}`, el('span', { class: 'muted' }, `  ${lv.time || ''}`)),
        items.length || stations.length ? el('div', { class: 'ref-reqs' }, stations, items) : el('div', { class: 'muted' }, 'No requirements'));
    }) : [el('div', { class: 'muted' }, 'No levels listed.')]),
    el('div', { class: 'muted ref-note' }, 'Per-level item and station requirements, from the game-data service.'));
}

registerSection({ id: 'reference', title: 'Reference', mount: mountReference });
