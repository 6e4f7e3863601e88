// The search palette: one field over the game; presets, items and quests as you type. Enter acts
// on the highlighted result (a preset is applied and the palette closes; an item or a quest opens
// its card in place of the list), Esc closes. The program calls paletteOpened() on every show.
import { api, logUi } from './bridge.js';
import { makeDraggable } from './drag.js';
import { el, clear, showError, showNotice, price, dataFailedNotice } from './ui.js';

const QUERY_DEBOUNCE_MS = 120;
const ITEM_POLL_MS = 700;
const QUEST_STATUS_RECHECKS = 6;
const QUEST_RECHECK_MS = 120;

const input = document.getElementById('q');
const results = document.getElementById('results');
const card = document.getElementById('card');
const drag = document.getElementById('drag');

// Every query and every card has a number; an answer that is not the latest is dropped.
let querySeq = 0;
let cardSeq = 0;
let queryTimer = null;
let entries = [];
let selected = -1;
let lastRendered = null;

// ---- results -------------------------------------------------------------------------------

function statusLabel(status) {
  return status === 'active' || status === 'done' ? status : 'not tracked';
}

function presetRow(p) {
  return el('div', { class: 'result-main' },
    el('span', { class: 'result-name' }, p.name),
    p.hotkey && p.hotkey !== 'unset' ? el('span', { class: 'kbd' }, p.hotkey) : null);
}

// An image that fails to load gives way to a plain tile, not the browser's broken-image mark.
function thumb(url, cls) {
  const img = el('img', { class: cls, src: url, alt: '', loading: 'lazy' });
  img.addEventListener('error', () => img.replaceWith(el('span', { class: cls })));
  return img;
}

function itemRow(it) {
  return el('div', { class: 'result-main' },
    it.icon ? thumb(it.icon, 'thumb') : el('span', { class: 'thumb' }),
    el('span', { class: 'result-name' }, it.name || it.id),
    it.short ? el('span', { class: 'muted' }, it.short) : null);
}

function questRow(q) {
  const status = statusLabel(q.status);
  return el('div', { class: 'result-main' },
    el('span', { class: 'result-name' }, q.name),
    q.kappa ? el('span', { class: 'badge' }, 'Kappa') : null,
    el('span', { class: 'muted' }, q.trader || ''),
    el('span', { class: `status status-${status.replace(' ', '-')}` }, status));
}

const GROUPS = [
  { key: 'presets', title: 'Presets', row: presetRow },
  { key: 'items', title: 'Items', row: itemRow },
  { key: 'quests', title: 'Quests', row: questRow },
];

function select(index, scroll = true) {
  if (entries.length === 0) {
    selected = -1;
    return;
  }
  selected = Math.max(0, Math.min(entries.length - 1, index));
  entries.forEach((e, i) => {
    e.node.classList.toggle('selected', i === selected);
    e.node.setAttribute('aria-selected', i === selected ? 'true' : 'false');
  });
  if (scroll) entries[selected].node.scrollIntoView({ block: 'nearest' });
}

function renderResults(answer, text) {
  lastRendered = text;
  clear(results);
  entries = [];
  for (const group of GROUPS) {
    const list = Array.isArray(answer && answer[group.key]) ? answer[group.key] : [];
    if (list.length === 0) continue;
    results.append(el('div', { class: 'group-head', role: 'presentation' }, group.title));
    for (const data of list) {
      const index = entries.length;
      const node = el('div', {
        class: `result result-${group.key}`, role: 'option', dataset: { kind: group.key },
        onmousemove: () => { if (selected !== index) select(index, false); },
        onclick: () => { select(index, false); act(); },
      }, group.row(data));
      entries.push({ kind: group.key, data, node });
      results.append(node);
    }
  }
  const trimmed = text.trim();
  if (entries.length === 0) {
    showNotice(results, trimmed ? `Nothing matches “${trimmed}”.` : 'No presets yet.');
  } else if (trimmed.length === 1) {
    results.append(el('div', { class: 'hint-line muted' }, 'Type a second letter to search items and quests.'));
  }
  select(0, false);
}

async function runQuery(text) {
  const mine = ++querySeq;
  let answer;
  try {
    answer = await api.palette_query(text);
  } catch (error) {
    if (mine === querySeq) {
      entries = [];
      selected = -1;
      showError(results, error, 'Search');
    }
    return;
  }
  if (mine !== querySeq) return;
  renderResults(answer, text);
}

function queryNow() {
  clearTimeout(queryTimer);
  return runQuery(input.value);
}

function showList() {
  cardSeq++;
  card.hidden = true;
  clear(card);
  results.hidden = false;
}

// ---- cards ---------------------------------------------------------------------------------

// Replaces a container's content with the given nodes, skipping the absent ones.
function show(container, ...nodes) {
  clear(container).append(...nodes.filter(Boolean));
}

function openCard() {
  results.hidden = true;
  card.hidden = false;
  return ++cardSeq;
}

function backButton() {
  return el('button', { class: 'back', type: 'button', onclick: () => { showList(); input.focus(); } }, '← Results');
}

function wikiButton(url) {
  if (!url) return null;
  return el('button', {
    type: 'button', class: 'link-btn',
    onclick: () => api.open_url(url).catch((e) => logUi(e)),
  }, 'Wiki ↗');
}

function section(title, rows) {
  if (!rows.length) return null;
  return el('div', { class: 'card-sec' }, el('h3', {}, title), ...rows);
}

function signed(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n === 0) return null;
  return el('span', { class: n > 0 ? 'good' : 'bad' }, `${n > 0 ? '+' : ''}${Math.trunc(n).toLocaleString('en-US')}`);
}

const isNum = (n) => typeof n === 'number' && Number.isFinite(n) && n !== 0;

function renderItem(item, fallbackName) {
  const head = el('div', { class: 'card-head' },
    item.icon ? thumb(item.icon, 'card-icon') : null,
    el('div', { class: 'grow' },
      el('div', { class: 'card-title' }, item.name || fallbackName),
      item.noFlea
        ? el('div', { class: 'warn' }, 'Not sold on the flea market')
        : isNum(item.price)
          ? el('div', { class: 'price-line' },
            el('span', { class: 'price' }, price(item.price)), el('span', { class: 'muted' }, ' flea '),
            signed(item.diff24h))
          : el('div', { class: 'muted' }, 'No flea price right now')),
    wikiButton(item.wiki));
  const stats = el('div', { class: 'stats' },
    isNum(item.avg24h) ? el('span', {}, el('span', { class: 'muted' }, 'Avg 24h '), price(item.avg24h)) : null,
    isNum(item.avg7d) ? el('span', {}, el('span', { class: 'muted' }, 'Avg 7d '), price(item.avg7d)) : null,
    item.trader_sell
      ? el('span', {}, el('span', { class: 'muted' }, 'Best sell '), `${item.trader_sell.name} `,
        el('span', { class: 'good' }, price(item.trader_sell.price)))
      : null,
    item.ammo ? el('span', {}, el('span', { class: 'muted' }, 'Pen '), String(item.ammo.pen),
      el('span', { class: 'muted' }, '  Dmg '), String(item.ammo.damage)) : null);
  const list = (a) => (Array.isArray(a) ? a : []);
  const fir = (yes) => (yes ? el('span', { class: 'badge warn' }, 'FIR') : null);
  const quests = list(item.quests).map((q) => el('div', { class: 'line' },
    el('span', { class: 'count' }, q.count ? `${q.count}×` : ''), q.name, fir(q.fir),
    el('span', { class: 'muted' }, q.trader ? `  ${q.trader}` : '')));
  const hideout = list(item.hideout).map((h) => el('div', { class: 'line' },
    el('span', { class: 'count' }, `${h.count}×`), `${h.station} L${h.level}`, fir(h.fir)));
  const obtain = [
    ...list(item.barters).map((b) => el('div', { class: 'line' }, el('span', { class: 'tag' }, 'Barter'),
      `${b.trader || '?'} LL${b.level}`, b.need ? el('span', { class: 'muted' }, `  —  ${b.need}`) : null)),
    ...list(item.crafts).map((c) => el('div', { class: 'line' }, el('span', { class: 'tag' }, 'Craft'),
      `${c.station || '?'} L${c.level}`, c.time ? el('span', { class: 'muted' }, `  (~${c.time})`) : null)),
  ];
  const using = list(item.barters_using).map((b) => el('div', { class: 'line' },
    el('span', { class: 'count' }, b.count ? `${b.count}×` : ''), `${b.trader || '?'} LL${b.level}`,
    b.gives ? el('span', { class: 'muted' }, `  → ${b.gives}`) : null));
  const body = [
    section('Used in quests', quests), section('Needed for hideout', hideout), section('Obtain via', obtain),
    section('Barters using it', using),
  ].filter(Boolean);
  show(card, backButton(), head, stats.childElementCount ? stats : null,
    ...(body.length ? body : [el('div', { class: 'muted card-sec' }, 'No quest, hideout or barter uses.')]));
}

async function showItem(it) {
  const mine = openCard();
  const name = it.name || it.id;
  clear(card).append(backButton(), el('div', { class: 'card-title' }, name), loadingLine('Fetching prices…'));
  for (;;) {
    let answer;
    try {
      answer = await api.market_item(it.id, it.name || '');
    } catch (error) {
      if (mine === cardSeq) {
        showError(card, error, 'This item');
        card.prepend(backButton());
      }
      return;
    }
    if (mine !== cardSeq) return;
    if (answer && answer.error) {
      clear(card).append(backButton(), el('div', { class: 'card-title' }, name), dataFailedNotice(answer.error, () => {
        api.data_retry().catch(logUi);
        if (mine === cardSeq) showItem(it);
      }));
      return;
    }
    if (answer && answer.loading) {
      clear(card).append(backButton(), el('div', { class: 'card-title' }, name), loadingLine('Loading game data…'));
      await new Promise((r) => setTimeout(r, ITEM_POLL_MS));
      if (mine !== cardSeq) return;
      continue;
    }
    if (!answer) {
      showNotice(card, 'The program is still starting; try again in a moment.');
      card.prepend(backButton());
      return;
    }
    renderItem(answer, name);
    return;
  }
}

function loadingLine(text) {
  return el('div', { class: 'loading', role: 'status' }, el('span', { class: 'spinner', 'aria-hidden': 'true' }), text);
}

const STATUS_CHOICES = [
  { value: 'active', label: 'Active' },
  { value: 'done', label: 'Done' },
  { value: '', label: 'Clear' },
];

function renderQuest(q, mine) {
  const status = q.status === 'active' || q.status === 'done' ? q.status : '';
  // Active and Done show the current state; Clear is only an action, idle on an untracked quest.
  const buttons = STATUS_CHOICES.map((c) => el('button', {
    type: 'button', class: `status-btn${c.value && c.value === status ? ' on' : ''}`, dataset: { status: c.value },
    'aria-pressed': c.value ? String(c.value === status) : null,
    disabled: !c.value && !status,
    onclick: () => setQuestStatus(q, c.value, mine),
  }, c.label));
  const facts = [
    q.trader ? el('span', {}, q.trader) : null,
    typeof q.level === 'number' ? el('span', {}, `Level ${q.level}`) : null,
    q.map ? el('span', {}, q.map) : null,
    q.kappa ? el('span', { class: 'badge' }, 'Kappa') : null,
  ].filter(Boolean);
  const objectives = (Array.isArray(q.objectives) ? q.objectives : []).map((o) => el('li', {}, o));
  const requires = (Array.isArray(q.requires) ? q.requires : []).map((r) => el('li', {}, r.name || r.id));
  show(card, backButton(),
    el('div', { class: 'card-head' },
      el('div', { class: 'grow' }, el('div', { class: 'card-title' }, q.name), el('div', { class: 'facts muted' }, ...facts)),
      wikiButton(q.wiki)),
    el('div', { class: 'row status-row' }, el('span', { class: 'muted' }, 'Status'),
      el('span', { class: `status status-${statusLabel(q.status).replace(' ', '-')}`, id: 'quest-status' }, statusLabel(q.status)),
      el('span', { class: 'grow' }), ...buttons),
    objectives.length ? el('div', { class: 'card-sec' }, el('h3', {}, 'Objectives'), el('ul', {}, ...objectives)) : null,
    requires.length ? el('div', { class: 'card-sec' }, el('h3', {}, 'Requires'), el('ul', {}, ...requires)) : null);
}

async function setQuestStatus(q, value, mine) {
  try {
    await api.quest_set_status(q.id, value);
  } catch (error) {
    if (mine === cardSeq) showError(card, error, 'Quest tracking');
    return;
  }
  // The change is queued on the engine; read it back until the stored status shows it.
  const wanted = value || null;
  let fresh = null;
  for (let i = 0; i < QUEST_STATUS_RECHECKS; i++) {
    try {
      fresh = await api.palette_quest(q.id);
    } catch (error) {
      logUi(error);
      fresh = null;
    }
    if (mine !== cardSeq) return;
    if (fresh && (fresh.status || null) === wanted) break;
    await new Promise((r) => setTimeout(r, QUEST_RECHECK_MS));
  }
  if (mine !== cardSeq) return;
  if (fresh) renderQuest(fresh, mine);
}

async function showQuest(row) {
  const mine = openCard();
  clear(card).append(backButton(), el('div', { class: 'card-title' }, row.name), loadingLine('Loading…'));
  let q;
  try {
    q = await api.palette_quest(row.id);
  } catch (error) {
    if (mine === cardSeq) {
      showError(card, error, 'This quest');
      card.prepend(backButton());
    }
    return;
  }
  if (mine !== cardSeq) return;
  if (!q) {
    showNotice(card, 'This quest is not in the loaded data.');
    card.prepend(backButton());
    return;
  }
  renderQuest(q, mine);
}

// ---- actions -------------------------------------------------------------------------------

async function applyPreset(p) {
  try {
    await api.apply_preset(p.name);
    await api.palette_hide();
  } catch (error) {
    showList();
    showError(results, error, 'Applying the preset');
  }
}

function act() {
  const entry = entries[selected];
  if (!entry || results.hidden) return;
  if (entry.kind === 'presets') applyPreset(entry.data);
  else if (entry.kind === 'items') showItem(entry.data);
  else if (entry.kind === 'quests') showQuest(entry.data);
}

function hide() {
  api.palette_hide().catch((e) => logUi(e));
}

input.addEventListener('input', () => {
  if (!card.hidden) showList();
  clearTimeout(queryTimer);
  queryTimer = setTimeout(() => runQuery(input.value), QUERY_DEBOUNCE_MS);
});

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    e.preventDefault();
    hide();
  } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    if (results.hidden) return;
    e.preventDefault();
    select(selected + (e.key === 'ArrowDown' ? 1 : -1));
  } else if (e.key === 'Enter' && e.target === input) {
    e.preventDefault();
    // Enter before the typed text was searched acts on that text's results, not the older list.
    if (!card.hidden) return;
    if (input.value !== lastRendered) queryNow().then(act);
    else act();
  }
});

// ---- dragging ------------------------------------------------------------------------------

makeDraggable(drag, {
  start: () => api.palette_drag_start(),
  move: (dx, dy) => api.palette_move(dx, dy),
  onEnd: () => input.focus(),
});

// ---- opening -------------------------------------------------------------------------------

window.paletteOpened = () => {
  input.value = '';
  showList();
  input.focus();
  queryNow();
};

window.addEventListener('error', (e) => logUi(`palette error: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => logUi(`palette unhandled: ${e.reason && e.reason.message}`));
window.paletteOpened();
