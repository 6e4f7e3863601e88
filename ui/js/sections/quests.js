// Quests: the quest line by trader with tracking (active / done), stars, the links between quests,
// the wiki guide of the open quest, and the shopping list of what the active quests still need.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, showError, showNotice, guard, debounce, toast } from '../ui.js';

const NO_TRADER = '?';
const POLL_MS = 900;
// The status is changed on the engine loop after the call returns, so the list is read again
// until it shows the change (or these tries run out).
const STATUS_TRIES = 12;
const STATUS_WAIT_MS = 120;
const GUIDE_DELAY_MS = 350;

const FILTERS = [
  ['all', 'All'],
  ['open', 'Not done'],
  ['active', 'Active'],
  ['done', 'Done'],
  ['fav', 'Starred'],
  ['kappa', 'Kappa'],
];

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function traderOf(quest) {
  return quest.trader || NO_TRADER;
}

function byLevelThenName(a, b) {
  return (a.level || 0) - (b.level || 0) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

// Every prerequisite of `id`, direct or not, as the engine marks them done.
function ancestors(byId, id) {
  const seen = new Set();
  const walk = (qid) => {
    const quest = byId.get(qid);
    for (const req of (quest && quest.requires) || []) {
      if (!req.id || seen.has(req.id)) continue;
      seen.add(req.id);
      walk(req.id);
    }
  };
  walk(id);
  seen.delete(id);
  return seen;
}

function statusMark(status) {
  if (status === 'done') return el('span', { class: 'q-mark q-mark-done', title: 'Done' }, '\u2713');
  if (status === 'active') return el('span', { class: 'q-mark q-mark-active', title: 'Active' }, '\u25cf');
  return el('span', { class: 'q-mark' }, '');
}

function icon(url, cls) {
  if (!url) return null;
  const img = el('img', { class: cls, src: url, alt: '', loading: 'lazy', decoding: 'async' });
  img.addEventListener('error', () => img.classList.add('q-img-missing'));
  return img;
}

function mountQuests(root) {
  const state = {
    quests: [],
    byId: new Map(),
    trader: null,
    query: '',
    filter: 'all',
    selected: null,
    history: [],
    view: 'tracker',
    visible: false,
    loadTimer: null,
    shopTimer: null,
    guideSeq: 0,
    guides: new Map(),
  };

  const search = el('input', {
    type: 'search', class: 'q-search', placeholder: 'Search quests or traders  ( / )', 'aria-label': 'Search quests',
  });
  const filter = el('select', { class: 'q-filter', 'aria-label': 'Show' },
    FILTERS.map(([value, label]) => el('option', { value }, label)));
  const tabTracker = el('button', { class: 'q-tab', 'aria-pressed': 'true', onclick: () => setView('tracker') }, 'Tracker');
  const tabShop = el('button', { class: 'q-tab', 'aria-pressed': 'false', onclick: () => setView('shop') }, 'Shopping list');
  const summary = el('span', { class: 'muted q-summary' });
  const traders = el('nav', { class: 'q-traders', 'aria-label': 'Traders' });
  const list = el('div', { class: 'q-list', role: 'list', 'aria-label': 'Quests' });
  const detail = el('div', { class: 'q-detail', 'aria-live': 'polite' });
  const tracker = el('div', { class: 'q-body' }, traders, list, detail);
  const shop = el('div', { class: 'q-shop', hidden: true });
  const notice = el('div', { class: 'q-notice' });

  root.append(
    el('div', { class: 'q-head' }, el('h1', {}, 'Quests'), el('div', { class: 'q-tabs' }, tabTracker, tabShop),
      el('div', { class: 'grow' }), summary, search, filter),
    notice, tracker, shop,
  );

  search.addEventListener('input', debounce(() => {
    state.query = search.value.trim().toLowerCase();
    renderTraders();
    renderList(true);
  }, 120));
  search.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && search.value) {
      search.value = '';
      state.query = '';
      renderTraders();
      renderList(false);
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      const first = list.querySelector('.q-row');
      if (first) first.focus();
    }
  });
  filter.addEventListener('change', () => {
    state.filter = filter.value;
    renderTraders();
    renderList(false);
  });
  list.addEventListener('keydown', (e) => moveFocus(e, list, '.q-row'));
  traders.addEventListener('keydown', (e) => moveFocus(e, traders, '.q-trader'));
  document.addEventListener('keydown', (e) => {
    if (!state.visible || e.key !== '/' || e.ctrlKey || e.altKey || e.metaKey) return;
    const t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT')) return;
    e.preventDefault();
    if (state.view !== 'tracker') setView('tracker');
    search.focus();
    search.select();
  });

  function moveFocus(e, box, selector) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const rows = [...box.querySelectorAll(selector)];
    const at = rows.indexOf(document.activeElement);
    if (at < 0) return;
    e.preventDefault();
    const next = rows[Math.max(0, Math.min(rows.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)))];
    next.focus();
    next.click();
  }

  // ---- data ----------------------------------------------------------------------------------

  async function load() {
    clearTimeout(state.loadTimer);
    let result;
    try {
      result = await api.get_quests();
    } catch (error) {
      showError(notice, error, 'The quest list');
      retryLoad();
      return;
    }
    const quests = (result && Array.isArray(result.quests)) ? result.quests : [];
    if (!quests.length) {
      showNotice(notice, 'Loading quests\u2026 they appear here once the game data is in.');
      retryLoad();
    } else {
      clear(notice);
    }
    take(quests);
  }

  function retryLoad() {
    clearTimeout(state.loadTimer);
    if (state.visible) state.loadTimer = setTimeout(load, POLL_MS * 2);
  }

  function take(quests) {
    state.quests = quests;
    tracker.classList.toggle('q-empty', !quests.length);
    state.byId = new Map(quests.filter((q) => q.id).map((q) => [q.id, q]));
    if (state.selected && !state.byId.has(state.selected)) state.selected = null;
    renderTraders();
    renderList(false);
    renderDetail();
    const done = quests.filter((q) => q.status === 'done').length;
    const active = quests.filter((q) => q.status === 'active').length;
    summary.textContent = quests.length ? `${active} active \u00b7 ${done}/${quests.length} done` : '';
  }

  function passes(quest) {
    switch (state.filter) {
      case 'open': return quest.status !== 'done';
      case 'active': return quest.status === 'active';
      case 'done': return quest.status === 'done';
      case 'fav': return !!quest.fav;
      case 'kappa': return !!quest.kappa;
      default: return true;
    }
  }

  // ---- traders and the list --------------------------------------------------------------------

  function matchesQuery(q) {
    return !state.query || q.name.toLowerCase().includes(state.query) || traderOf(q).toLowerCase().includes(state.query);
  }

  // The counts follow the search: a trader shows how many of its quests match, of those done.
  function renderTraders() {
    const groups = new Map();
    for (const q of state.quests) {
      if (state.query && !matchesQuery(q)) continue;
      const name = traderOf(q);
      if (!groups.has(name)) groups.set(name, { total: 0, done: 0, img: null });
      const g = groups.get(name);
      g.total += 1;
      if (q.status === 'done') g.done += 1;
      if (!g.img && q.traderImg) g.img = q.traderImg;
    }
    const names = [...groups.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    if (state.trader !== null && !groups.has(state.trader) && !state.query) state.trader = null;
    const button = (name, label, g) => el('button', {
      class: 'q-trader', 'aria-pressed': String(state.trader === name), dataset: { trader: name ?? '' },
      onclick: () => {
        state.trader = name;
        if (state.query) {
          search.value = '';
          state.query = '';
        }
        renderTraders();
        renderList(false);
      },
    }, g && g.img ? icon(g.img, 'q-trader-img') : el('span', { class: 'q-trader-img q-img-missing' }),
    el('span', { class: 'grow q-trader-name' }, label),
    el('span', { class: 'q-count muted' }, g ? `${g.done}/${g.total}` : String(state.quests.filter(matchesQuery).length)));
    clear(traders).append(button(null, 'All traders', null));
    for (const name of names) traders.append(button(name, name === NO_TRADER ? 'No trader' : name, groups.get(name)));
  }

  function visibleQuests() {
    let quests = state.quests.filter(passes);
    if (state.query) {
      quests = quests.filter(matchesQuery);
    } else if (state.trader !== null) {
      quests = quests.filter((q) => traderOf(q) === state.trader);
    }
    return quests.slice().sort((a, b) => {
      if (state.trader === null || state.query) {
        const ta = traderOf(a);
        const tb = traderOf(b);
        if (ta !== tb) return ta < tb ? -1 : 1;
      }
      return byLevelThenName(a, b);
    });
  }

  function renderList(selectFirst) {
    const quests = visibleQuests();
    clear(list);
    if (!state.quests.length) return;
    if (!quests.length) {
      list.append(el('div', { class: 'notice' }, state.query ? 'No quest matches that search.' : 'No quests here.'));
      return;
    }
    const showTrader = state.trader === null || !!state.query;
    for (const q of quests) {
      list.append(el('button', {
        class: `q-row q-${q.status || 'off'}`, role: 'listitem', dataset: { id: q.id },
        'aria-current': q.id === state.selected ? 'true' : null, onclick: () => select(q.id, false),
      }, statusMark(q.status),
      el('span', { class: 'grow q-row-name' }, q.name,
        showTrader ? el('span', { class: 'muted q-row-trader' }, ` \u00b7 ${q.trader || 'No trader'}`) : null),
      q.kappa ? el('span', { class: 'q-kappa', title: 'Required for Kappa' }, 'K') : null,
      q.fav ? el('span', { class: 'q-star-mini', title: 'Starred' }, '\u2605') : null,
      el('span', { class: 'q-level muted' }, q.level ? `L${q.level}` : '')));
    }
    if (selectFirst && state.query) select(quests[0].id, false);
  }

  function markSelected() {
    for (const row of list.querySelectorAll('.q-row')) {
      if (row.dataset.id === state.selected) row.setAttribute('aria-current', 'true');
      else row.removeAttribute('aria-current');
    }
  }

  function select(id, fromLink) {
    const quest = state.byId.get(id);
    if (!quest) return;
    if (fromLink && state.selected && state.selected !== id) state.history.push(state.selected);
    if (!fromLink) state.history = [];
    state.selected = id;
    if (fromLink && !state.query) {
      // A linked quest of another trader: show that trader's list so the row is there.
      const trader = traderOf(quest);
      if (state.trader !== null && state.trader !== trader) {
        state.trader = trader;
        renderTraders();
        renderList(false);
      }
    }
    markSelected();
    const row = list.querySelector(`.q-row[data-id="${CSS.escape(id)}"]`);
    if (row && fromLink) row.scrollIntoView({ block: 'nearest' });
    renderDetail();
  }

  // ---- detail --------------------------------------------------------------------------------

  function links(title, entries) {
    if (!entries || !entries.length) return null;
    return el('div', { class: 'q-links' }, el('h2', {}, title),
      el('div', { class: 'q-chips' }, entries.map((entry) => {
        const known = state.byId.get(entry.id);
        return el('button', {
          class: `q-chip${known && known.status === 'done' ? ' q-chip-done' : ''}`, dataset: { id: entry.id || '' },
          disabled: !known, title: known ? `${known.trader || 'No trader'}${known.level ? ` \u00b7 L${known.level}` : ''}`
            : 'Not in the current game data',
          onclick: () => select(entry.id, true),
        }, known ? statusMark(known.status) : null, `\u203a ${entry.name || entry.id || '?'}`);
      })));
  }

  function renderDetail() {
    clear(detail);
    const quest = state.selected && state.byId.get(state.selected);
    if (!quest) {
      if (state.quests.length) detail.append(el('div', { class: 'notice' }, 'Select a quest to see its objectives and guide.'));
      return;
    }
    const statusButton = (value, label) => el('button', {
      class: `q-status-btn${quest.status === value && value ? ' primary' : ''}`,
      'aria-pressed': value ? String(quest.status === value) : null,
      dataset: { status: value || 'clear' },
      onclick: () => setStatus(quest, value),
    }, label);
    const star = el('button', {
      class: `q-star${quest.fav ? ' on' : ''}`, 'aria-pressed': String(!!quest.fav),
      title: quest.fav ? 'Unstar (starred quests show in the widgets)' : 'Star (starred quests show in the widgets)',
      onclick: () => toggleStar(quest),
    }, quest.fav ? '\u2605' : '\u2606');
    const back = state.history.length
      ? el('button', { class: 'q-back', title: 'Back to the previous quest', onclick: goBack }, '\u25c2 Back') : null;

    detail.append(
      el('div', { class: 'q-detail-head' },
        icon(quest.traderImg, 'q-portrait'),
        el('div', { class: 'grow' },
          el('div', { class: 'q-title' }, quest.name),
          el('div', { class: 'muted' }, [quest.trader || 'No trader', quest.level ? `Level ${quest.level}` : null]
            .filter(Boolean).join('  \u00b7  '),
          quest.kappa ? el('span', { class: 'q-kappa-tag' }, '\u2605 Kappa') : null)),
        back, star),
      el('div', { class: 'q-status row' }, el('span', { class: 'muted' }, 'Track'),
        statusButton('active', 'Active'), statusButton('done', 'Done'), statusButton(null, 'Clear'),
        el('span', { class: `q-status-now q-${quest.status || 'off'}` }, quest.status ? quest.status : 'not tracked')),
    );
    if (quest.objectives && quest.objectives.length) {
      detail.append(el('h2', {}, 'Objectives'),
        el('ul', { class: 'q-objectives' }, quest.objectives.map((text) => el('li', {}, text))));
    }
    const req = links('Requires', quest.requires);
    const unl = links('Unlocks', quest.unlocks);
    if (req || unl) detail.append(el('div', { class: 'q-link-cols' }, req, unl));
    const guide = el('div', { class: 'q-guide card' });
    detail.append(el('h2', {}, 'Guide'), guide);
    loadGuide(quest, guide);
  }

  function goBack() {
    const id = state.history.pop();
    if (!id) return;
    state.selected = id;
    markSelected();
    renderDetail();
  }

  function attribution(url) {
    return el('div', { class: 'q-guide-foot muted' },
      'From the community wiki; text under CC BY-SA. ',
      el('a', { href: url, onclick: (e) => { e.preventDefault(); openUrl(url); } }, 'Open the article'));
  }

  function openUrl(url) {
    api.open_url(url).catch((error) => {
      logUi(error);
      toast('The link could not be opened.');
    });
  }

  function loadGuide(quest, box) {
    const seq = ++state.guideSeq;
    if (!quest.wiki) {
      box.append(el('div', { class: 'muted' }, 'This quest has no wiki article.'));
      return;
    }
    const cached = state.guides.get(quest.wiki);
    if (cached) {
      showGuide(box, cached, quest);
      return;
    }
    box.append(el('div', { class: 'q-loading muted' }, el('span', { class: 'q-spinner' }), 'Loading the guide from the wiki\u2026'));
    // A short pause, so that stepping through the list does not ask the wiki for every quest.
    setTimeout(async () => {
      if (seq !== state.guideSeq) return;
      let result = null;
      try {
        result = await api.get_quest_guide(quest.wiki);
      } catch (error) {
        logUi(error);
        result = { text: null, url: quest.wiki, error: true };
      }
      if (seq !== state.guideSeq) return;
      if (result && !result.error) state.guides.set(quest.wiki, result);
      showGuide(box, result || { text: null, url: quest.wiki, error: true }, quest);
    }, GUIDE_DELAY_MS);
  }

  function showGuide(box, result, quest) {
    clear(box);
    const url = result.url || quest.wiki;
    if (result.error) {
      box.append(el('div', { class: 'q-guide-msg' }, 'The wiki could not be reached just now. ',
        el('button', { class: 'q-retry', onclick: () => { clear(box); loadGuide(quest, box); } }, 'Try again')),
      attribution(url));
      return;
    }
    if (!result.text) {
      box.append(el('div', { class: 'q-guide-msg muted' }, 'The wiki article has no guide section.'), attribution(url));
      return;
    }
    box.append(el('div', { class: 'q-guide-text' }, result.text), attribution(url));
  }

  // ---- changes -------------------------------------------------------------------------------

  async function setStatus(quest, status) {
    const prior = status === 'done' ? ancestors(state.byId, quest.id).size : 0;
    try {
      await api.quest_set_status(quest.id, status || '');
    } catch (error) {
      showError(notice, error, 'Quest tracking');
      return;
    }
    const want = status || null;
    let quests = null;
    for (let i = 0; i < STATUS_TRIES; i++) {
      const result = await guard(api.get_quests(), null);
      quests = result && Array.isArray(result.quests) ? result.quests : null;
      const now = quests && quests.find((q) => q.id === quest.id);
      if (now && now.status === want) break;
      await wait(STATUS_WAIT_MS);
    }
    if (quests && quests.length) take(quests);
    if (status === 'done') toast(prior ? `Marked done, with ${prior} prior quest${prior === 1 ? '' : 's'}` : 'Marked done');
    else toast(status === 'active' ? 'Tracking as active' : 'Tracking cleared');
  }

  async function toggleStar(quest) {
    let starred;
    try {
      starred = await api.quest_fav_toggle(quest.id);
    } catch (error) {
      showError(notice, error, 'Starring');
      return;
    }
    quest.fav = !!starred;
    renderList(false);
    renderDetail();
    toast(starred ? 'Starred' : 'Unstarred');
  }

  // ---- shopping list -------------------------------------------------------------------------

  function setView(view) {
    state.view = view;
    tabTracker.setAttribute('aria-pressed', String(view === 'tracker'));
    tabShop.setAttribute('aria-pressed', String(view === 'shop'));
    tracker.hidden = view !== 'tracker';
    shop.hidden = view !== 'shop';
    search.hidden = filter.hidden = view !== 'tracker';
    clearTimeout(state.shopTimer);
    if (view === 'shop') loadShop(true);
  }

  async function loadShop(first) {
    clearTimeout(state.shopTimer);
    if (first && !shop.firstChild) shop.append(loadingLine());
    let rows;
    try {
      rows = await api.get_shopping_list();
    } catch (error) {
      showError(shop, error, 'The shopping list');
      return;
    }
    if (!state.visible || state.view !== 'shop') return;
    if (!Array.isArray(rows)) {
      clear(shop).append(loadingLine());
      state.shopTimer = setTimeout(() => loadShop(false), POLL_MS);
      return;
    }
    renderShop(rows);
  }

  function loadingLine() {
    return el('div', { class: 'q-loading notice', role: 'status' }, el('span', { class: 'q-spinner' }),
      'Working out what your active quests need\u2026');
  }

  function renderShop(rows) {
    const active = state.quests.filter((q) => q.status === 'active');
    clear(shop).append(el('div', { class: 'row q-shop-head' },
      el('span', { class: 'muted' }, `${active.length} active quest${active.length === 1 ? '' : 's'} \u00b7 ` +
        `${rows.length} item${rows.length === 1 ? '' : 's'}`),
      el('div', { class: 'grow' }),
      el('button', { onclick: () => loadShop(false) }, 'Refresh')));
    if (!rows.length) {
      shop.append(el('div', { class: 'notice q-shop-empty' },
        'Nothing to hand in. Open a quest and press \u201cActive\u201d: its hand-in items are listed here.'));
      return;
    }
    shop.append(el('table', { class: 'q-shop-table' },
      el('thead', {}, el('tr', {}, el('th', {}), el('th', { class: 'num' }, 'Need'), el('th', {}, 'Item'), el('th', {}, ''))),
      el('tbody', {}, rows.map((r) => el('tr', { dataset: { id: r.id || '' } },
        el('td', { class: 'q-shop-icon' }, icon(r.icon, 'q-item-icon')),
        el('td', { class: 'num q-shop-count' }, `${r.count}\u00d7`),
        el('td', {}, r.name || r.id),
        el('td', {}, r.fir ? el('span', { class: 'q-fir', title: 'Must be found in raid' }, 'FIR') : null))))));
  }

  return {
    show() {
      state.visible = true;
      load();
      if (state.view === 'shop') loadShop(false);
    },
    hide() {
      state.visible = false;
      clearTimeout(state.loadTimer);
      clearTimeout(state.shopTimer);
    },
  };
}

registerSection({ id: 'quests', title: 'Quests', mount: mountQuests });
