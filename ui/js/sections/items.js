// Items: the item search, the item card (prices, uses, how to get it), the starred items with their
// prices, and where the data and prices come from (game mode and market key).
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, choose, showError, debounce, price, toast, dataFailedNotice } from '../ui.js';

const TYPEAHEAD_MS = 160;
// The card answers "loading" until the game data is in; it is asked again at this pace.
const CARD_POLL_MS = 700;

// Armour classes 1-6: green when the penetration reliably beats the class, amber when it has a
// chance. `best` is the highest green class (0 when none).
export function penBlocks(pen, small = false) {
  const p = typeof pen === 'number' ? pen : 0;
  let best = 0;
  const node = el('div', { class: `ref-blocks${small ? ' small' : ''}`, role: 'img' });
  for (let cls = 1; cls <= 6; cls++) {
    const t = cls * 10;
    let kind = 'none';
    if (p >= t) {
      kind = 'green';
      best = cls;
    } else if (p >= t - 10) {
      kind = 'amber';
    }
    node.append(el('span', { class: `ref-block ref-block-${kind}`, dataset: { cls: String(cls), kind } }, String(cls)));
  }
  node.setAttribute('aria-label', best ? `Pierces up to class ${best}` : 'Unarmoured or class 1 only');
  return { node, best };
}

function icon(url, cls) {
  if (!url) return el('span', { class: `${cls} it-img-missing` });
  const img = el('img', { class: cls, src: url, alt: '', loading: 'lazy', decoding: 'async' });
  img.addEventListener('error', () => img.classList.add('it-img-missing'));
  return img;
}

// Market keys are letters and digits (some with dashes); anything else is a paste gone wrong.
export function plausibleKey(text) {
  return /^[A-Za-z0-9_-]{8,128}$/.test(text);
}

// Compact price as the key test words it: 1.2k, 3.45M.
export function fmtK(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '-';
  const a = Math.abs(n);
  if (a >= 1e6) return `${(n / 1e6).toFixed(2)}M`;
  if (a >= 1e3) return `${(n / 1e3).toFixed(1)}k`;
  return String(Math.trunc(n));
}

function spinnerLine(text) {
  return el('div', { class: 'it-loading', role: 'status' }, el('span', { class: 'it-spinner' }), text);
}

function section(title, count, ...body) {
  return el('div', { class: 'it-sec' },
    el('h2', {}, title, count ? el('span', { class: 'it-sec-count muted' }, ` ${count}`) : null), ...body);
}

function mountItems(root) {
  const state = {
    visible: false,
    seq: 0,
    cardSeq: 0,
    cardTimer: null,
    current: null, // {id, name, short}
    card: null,
    results: [],
    highlight: -1,
    source: null,
    keyTest: null, // null, 'offer' right after a save, or the last test's answer
  };

  const search = el('input', {
    type: 'search', class: 'it-search', placeholder: 'Search items by name  ( / )', autocomplete: 'off',
    role: 'combobox', 'aria-expanded': 'false', 'aria-controls': 'it-results', 'aria-autocomplete': 'list',
    'aria-label': 'Search items',
  });
  const results = el('ul', { class: 'it-results', id: 'it-results', role: 'listbox', hidden: true });
  const card = el('div', { class: 'it-card card', 'aria-live': 'polite' });
  const favs = el('div', { class: 'it-favs' });
  const source = el('div', { class: 'it-source' });

  root.append(
    el('div', { class: 'it-head' }, el('h1', {}, 'Items'),
      el('div', { class: 'it-search-box' }, search, results)),
    el('div', { class: 'it-body' }, card,
      el('aside', { class: 'it-side' },
        el('div', { class: 'card' }, el('div', { class: 'row it-side-head' }, el('h2', {}, 'Starred items'),
          el('div', { class: 'grow' }),
          el('button', { class: 'it-small', title: 'Fetch the prices again', onclick: () => loadFavorites() }, 'Refresh')), favs),
        el('div', { class: 'card' }, el('h2', {}, 'Data source'), source))),
  );
  showEmptyCard();

  // ---- typeahead -----------------------------------------------------------------------------

  const query = debounce(async () => {
    const q = search.value;
    const seq = ++state.seq;
    if (q.trim().length < 2) {
      closeResults();
      return;
    }
    let rows;
    try {
      rows = await api.market_query(q);
    } catch (error) {
      logUi(error);
      rows = null;
    }
    if (seq !== state.seq) return;
    if (rows === null) {
      showResults([], 'The search is not available right now.');
      return;
    }
    showResults(Array.isArray(rows) ? rows : [], 'No item matches that name.');
  }, TYPEAHEAD_MS);

  search.addEventListener('input', query);
  search.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (!state.results.length) return;
      e.preventDefault();
      const n = state.results.length;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      state.highlight = state.highlight < 0 ? (step > 0 ? 0 : n - 1) : (state.highlight + step + n) % n;
      paintHighlight();
    } else if (e.key === 'Enter') {
      const row = state.results[state.highlight >= 0 ? state.highlight : 0];
      if (row && !results.hidden) {
        e.preventDefault();
        pick(row);
      }
    } else if (e.key === 'Escape') {
      if (!results.hidden) closeResults();
      else search.value = '';
    }
  });
  search.addEventListener('blur', () => setTimeout(closeResults, 150));
  search.addEventListener('focus', () => { if (state.results.length) openResults(); });
  document.addEventListener('keydown', (e) => {
    if (!state.visible || e.key !== '/' || e.ctrlKey || e.altKey || e.metaKey) return;
    const t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT')) return;
    e.preventDefault();
    search.focus();
    search.select();
  });

  function showResults(rows, emptyText) {
    state.results = rows;
    state.highlight = rows.length ? 0 : -1;
    clear(results);
    if (!rows.length) {
      results.append(el('li', { class: 'it-result-empty muted' }, emptyText));
    }
    rows.forEach((row, i) => {
      results.append(el('li', {
        class: 'it-result', role: 'option', id: `it-opt-${i}`, dataset: { id: row.id || '' },
        onmousedown: (e) => { e.preventDefault(); pick(row); },
        onmousemove: () => { state.highlight = i; paintHighlight(); },
      }, icon(row.icon, 'it-result-icon'), el('span', { class: 'grow' }, row.name),
      row.short ? el('span', { class: 'muted it-result-short' }, row.short) : null));
    });
    paintHighlight();
    openResults();
  }

  function paintHighlight() {
    [...results.querySelectorAll('.it-result')].forEach((li, i) => li.setAttribute('aria-selected', String(i === state.highlight)));
    if (state.highlight >= 0) search.setAttribute('aria-activedescendant', `it-opt-${state.highlight}`);
    else search.removeAttribute('aria-activedescendant');
    const on = results.querySelector('[aria-selected=true]');
    if (on) on.scrollIntoView({ block: 'nearest' });
  }

  function openResults() {
    results.hidden = false;
    search.setAttribute('aria-expanded', 'true');
  }

  function closeResults() {
    results.hidden = true;
    search.setAttribute('aria-expanded', 'false');
  }

  function pick(row) {
    closeResults();
    search.value = row.name;
    openItem(row.id, row.name, row.short);
  }

  // ---- the card ------------------------------------------------------------------------------

  function showEmptyCard() {
    clear(card).append(el('div', { class: 'it-empty' },
      el('div', { class: 'it-empty-title' }, 'Look up an item'),
      el('div', { class: 'muted' }, 'Type two or more letters of its name above, or pick one of your starred items.')));
  }

  function openItem(id, name, short) {
    state.current = { id, name, short: short || '' };
    state.card = null;
    const seq = ++state.cardSeq;
    clearTimeout(state.cardTimer);
    card.dataset.state = 'loading';
    clear(card).append(el('div', { class: 'it-title' }, name), spinnerLine('Loading the item\u2026'));
    fetchCard(seq, false);
  }

  async function fetchCard(seq, waiting) {
    const { id, name } = state.current;
    let result;
    try {
      result = await api.market_item(id, name);
    } catch (error) {
      if (seq !== state.cardSeq) return;
      showError(card, error, 'This item');
      card.dataset.state = 'error';
      return;
    }
    if (seq !== state.cardSeq) return;
    if (result && result.error) {
      clear(card).append(el('div', { class: 'it-title' }, name), dataFailedNotice(result.error, async () => {
        try {
          await api.data_retry();
        } catch (error) {
          logUi(error);
        }
        if (seq !== state.cardSeq) return;
        clear(card).append(el('div', { class: 'it-title' }, name), spinnerLine('Loading the game data\u2026'));
        card.dataset.state = 'loading';
        state.cardTimer = setTimeout(() => fetchCard(seq, true), CARD_POLL_MS);
      }));
      card.dataset.state = 'error';
      return;
    }
    if (!result || result.loading) {
      if (!waiting) {
        clear(card).append(el('div', { class: 'it-title' }, name),
          spinnerLine('Loading the game data\u2026 the card fills in as soon as it is here.'));
      }
      if (state.visible) state.cardTimer = setTimeout(() => fetchCard(seq, true), CARD_POLL_MS);
      else state.cardTimer = null;
      return;
    }
    state.card = result;
    renderCard(result);
    card.dataset.state = 'ready';
  }

  function priceBlock(label, value, cls) {
    return el('div', { class: `it-price ${cls || ''}` }, el('div', { class: 'it-price-label muted' }, label),
      el('div', { class: 'it-price-value' }, price(value)));
  }

  function trend(diff) {
    if (typeof diff !== 'number' || !diff) return null;
    return el('span', { class: `it-trend ${diff > 0 ? 'good' : 'bad'}`, title: 'Change over the last 24 hours' }, diff > 0 ? ' \u25b2' : ' \u25bc');
  }

  function renderCard(c) {
    const star = el('button', {
      class: `it-star${c.fav ? ' on' : ''}`, 'aria-pressed': String(!!c.fav),
      title: c.fav ? 'Unstar this item' : 'Star this item to watch its price', onclick: () => toggleStar(c),
    }, c.fav ? '\u2605' : '\u2606');
    const wiki = c.wiki ? el('button', { class: 'it-small', onclick: () => openUrl(c.wiki) }, 'Wiki') : null;

    let prices;
    if (c.noFlea) {
      prices = el('div', { class: 'it-prices' }, el('div', { class: 'it-noflea' }, 'Not sold on the flea market'));
    } else if (typeof c.price === 'number' && c.price) {
      prices = el('div', { class: 'it-prices' },
        el('div', { class: 'it-price it-price-main' }, el('div', { class: 'it-price-label muted' }, 'Flea'),
          el('div', { class: 'it-price-value' }, price(c.price), trend(c.diff24h))),
        priceBlock('Avg 24h', c.avg24h), priceBlock('Avg 7d', c.avg7d));
    } else {
      const hint = state.source && !state.source.has_key
        ? 'No flea price: enter a market key under Data source.' : 'No flea price right now.';
      prices = el('div', { class: 'it-prices' }, el('div', { class: 'muted' }, hint));
    }
    const sell = c.trader_sell
      ? el('div', { class: 'it-sell' }, el('span', { class: 'muted' }, 'Best trader sale  '),
        el('span', { class: 'it-sell-name' }, c.trader_sell.name || '?'), '  ',
        el('span', { class: 'good it-sell-price' }, price(c.trader_sell.price)))
      : null;

    let ammo = null;
    if (c.ammo) {
      const blocks = penBlocks(c.ammo.pen);
      ammo = section('Armour penetration', null,
        el('div', { class: 'row it-ammo' },
          el('div', { class: 'it-stat' }, el('div', { class: 'it-stat-value' }, String(c.ammo.pen ?? 0)), el('div', { class: 'muted' }, 'PEN')),
          el('div', { class: 'it-stat' }, el('div', { class: 'it-stat-value' }, String(c.ammo.damage ?? 0)), el('div', { class: 'muted' }, 'DMG')),
          blocks.node),
        el('div', { class: 'muted it-small-text' }, blocks.best ? `Reliably pierces up to class ${blocks.best}` : 'Unarmoured / class 1 only',
          '  \u00b7  green reliable, amber a chance'));
    }

    const quests = (c.quests || []).length ? section('Used in quests', c.quests.length,
      el('ul', { class: 'it-list' }, c.quests.map((q) => el('li', {},
        el('span', { class: 'it-count' }, `${q.count}\u00d7`), el('span', { class: 'grow' }, q.name || '?',
          q.trader ? el('span', { class: 'muted' }, `  \u00b7  ${q.trader}`) : null),
        q.fir ? el('span', { class: 'it-fir' }, 'FIR') : null)))) : null;
    const hideout = (c.hideout || []).length ? section('Needed for the hideout', null,
      el('ul', { class: 'it-list' }, c.hideout.map((h) => el('li', {},
        el('span', { class: 'it-count' }, `${h.count}\u00d7`), el('span', { class: 'grow' }, `${h.station} L${h.level}`),
        h.fir ? el('span', { class: 'it-fir' }, 'FIR') : null)))) : null;
    const obtainRows = [
      ...(c.barters || []).map((b) => el('li', {}, el('span', { class: 'it-kind warn' }, 'Barter'),
        el('span', { class: 'grow' }, `${b.trader || '?'} LL${b.level ?? '?'}`, b.need ? el('span', { class: 'muted' }, `  \u2014  ${b.need}`) : null))),
      ...(c.crafts || []).map((k) => el('li', {}, el('span', { class: 'it-kind good' }, 'Craft'),
        el('span', { class: 'grow' }, `${k.station || '?'} L${k.level ?? '?'}`, el('span', { class: 'muted' }, `  (~${k.time})`)))),
    ];
    const obtain = obtainRows.length ? section('How to get it', null, el('ul', { class: 'it-list' }, obtainRows)) : null;
    const using = (c.barters_using || []).length ? section('Traded in barters', null,
      el('ul', { class: 'it-list' }, c.barters_using.map((b) => el('li', {},
        el('span', { class: 'it-count' }, `${b.count}\u00d7`),
        el('span', { class: 'grow' }, `for ${b.gives || '?'}`, el('span', { class: 'muted' }, `  \u00b7  ${b.trader || '?'} LL${b.level ?? '?'}`)))))) : null;
    const uses = [quests, hideout, obtain, using].filter(Boolean);

    clear(card).append(...[
      el('div', { class: 'it-card-head' }, icon(c.icon, 'it-icon'),
        el('div', { class: 'grow' }, el('div', { class: 'it-title' }, c.name), prices, sell),
        el('div', { class: 'it-actions' }, star, wiki)),
      ammo,
      uses.length ? el('div', { class: 'it-uses' }, uses)
        : el('div', { class: 'muted it-nouse' }, 'No quest, hideout, barter or craft uses this item.'),
    ].filter(Boolean));
  }

  function openUrl(url) {
    api.open_url(url).catch((error) => {
      logUi(error);
      toast('The link could not be opened.');
    });
  }

  async function toggleStar(c) {
    let pinned;
    try {
      pinned = await api.toggle_favorite(c.name, (state.current && state.current.short) || '');
    } catch (error) {
      logUi(error);
      toast('The star could not be changed right now.');
      return;
    }
    c.fav = !!pinned;
    renderCard(c);
    toast(pinned ? `Starred ${c.name}` : `Unstarred ${c.name}`);
    loadFavorites();
  }

  // ---- favourites ----------------------------------------------------------------------------

  let favSeq = 0;
  async function loadFavorites() {
    const seq = ++favSeq;
    if (!favs.firstChild) favs.append(spinnerLine('Loading\u2026'));
    let rows;
    try {
      rows = await api.get_favorites();
    } catch (error) {
      if (seq === favSeq) showError(favs, error, 'The starred items');
      return;
    }
    if (seq !== favSeq) return;
    clear(favs);
    if (!Array.isArray(rows) || !rows.length) {
      favs.append(el('div', { class: 'muted it-small-text' }, 'Star an item with \u2606 on its card to watch its price here.'));
      return;
    }
    favs.append(el('ul', { class: 'it-fav-list' }, rows.map((r) => el('li', {},
      el('button', { class: 'it-fav', dataset: { name: r.name }, onclick: () => openItem(r.id, r.name, '') },
        icon(r.icon, 'it-fav-icon'), el('span', { class: 'grow it-fav-name' }, r.name),
        el('span', { class: `it-fav-price${r.noFlea ? ' muted' : ''}` }, r.noFlea ? 'no flea' : price(r.price)))))));
  }

  // ---- data source ---------------------------------------------------------------------------

  async function loadSource() {
    let s;
    try {
      s = await api.get_data_source();
    } catch (error) {
      showError(source, error, 'The data source');
      return;
    }
    state.source = { pve: !!(s && s.pve), has_key: !!(s && s.has_key), own_key: !!(s && s.own_key) };
    renderSource();
  }

  function renderSource() {
    const s = state.source;
    const pve = el('input', { type: 'checkbox', role: 'switch', class: 'it-switch', checked: s.pve, 'aria-label': 'PvE mode' });
    pve.addEventListener('change', () => saveSource({ pve: pve.checked }));
    // The stored key never comes back to the page: the field only ever takes a new one.
    const key = el('input', {
      type: 'password', class: 'it-key', autocomplete: 'off', spellcheck: 'false', 'aria-label': 'Market key',
      placeholder: s.has_key ? 'Paste a new key' : 'Paste your market key',
    });
    const save = el('button', { class: 'it-small', onclick: () => saveKey() }, 'Save key');
    const test = el('button', { class: 'it-small it-key-test', onclick: () => testKey() }, 'Test key');
    key.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      // Its key press would otherwise reach the question's button that saveKey may focus.
      e.preventDefault();
      saveKey();
    });
    async function saveKey() {
      const text = key.value.trim();
      if (!text) {
        toast(s.has_key ? 'The key in use is kept.' : 'Paste a key first.');
        return;
      }
      if (!plausibleKey(text)) {
        const go = await choose('That does not look like a market key',
          'Market keys are letters and digits, without spaces or punctuation. Save it anyway?',
          [{ label: 'Save anyway', value: true }, { label: 'Cancel', value: false, kind: 'primary' }], { cancel: false });
        if (!go) return;
      }
      key.value = '';
      if (await saveSource({ key: text })) {
        state.keyTest = 'offer';
        renderSource();
      }
    }
    const inUse = !s.has_key ? ' No market key: prices are off'
      : s.own_key ? ' Key in use: yours' : ' Key in use: the built-in key, shared by every user';
    const testLine = el('div', { class: 'it-key-test-line it-small-text', role: 'status', 'aria-live': 'polite' });
    if (state.keyTest === 'offer') testLine.append('Key saved. ', el('span', { class: 'muted' }, 'Test it now: '), test);
    else if (state.keyTest) testLine.append(state.keyTest, ' ', test);
    else if (s.has_key) testLine.append(test);
    clear(source).append(
      el('label', { class: 'row it-source-row' }, pve, el('span', { class: 'grow' }, 'PvE mode',
        el('div', { class: 'muted it-small-text' }, 'Prices and game data of the PvE servers.'))),
      el('div', { class: 'it-key-state' }, el('span', { class: s.has_key ? 'good' : 'warn' }, s.has_key ? '\u25cf' : '\u25cb'), inUse),
      el('div', { class: 'row' }, key, save),
      testLine,
    );
  }

  // The key test: one price search for a sample item with the key in use, as the program's own
  // key test does; the page sees only whether a price came back.
  async function testKey() {
    state.keyTest = 'Testing the key\u2026';
    renderSource();
    let answer;
    try {
      answer = await sampleKeyAnswer();
    } catch (error) {
      logUi(error);
      answer = `Key test failed: ${String(error.message || error).slice(0, 60)}`;
    }
    state.keyTest = answer;
    renderSource();
  }

  async function sampleKeyAnswer() {
    const rows = (await api.market_query('bitcoin')).concat(await api.market_query(' a'));
    let sawNoFlea = false;
    for (const row of rows.slice(0, 4)) {
      let c = null;
      for (let i = 0; i < 20; i++) {
        c = await api.market_item(row.id || '', row.name);
        if (!c || !c.loading) break;
        await new Promise((r) => setTimeout(r, CARD_POLL_MS));
      }
      if (c && c.error) return 'The game data could not be loaded; test the key again once it is.';
      if (!c || c.loading) return 'The game data is still loading; test again in a moment.';
      if (c.noFlea) {
        sawNoFlea = true;
        continue;
      }
      if (typeof c.price === 'number' && c.price) return `Key OK \u2014 sample: ${row.short || row.name} flea ${fmtK(c.price)}`;
      return 'Key test failed: the market service gave no price with this key (refused, or no results).';
    }
    return sawNoFlea ? 'Key works, but the sample items are not sold on the flea market.' : 'No sample item to test with yet.';
  }

  async function saveSource({ pve = null, key = null }) {
    try {
      await api.set_data_source(pve, key);
    } catch (error) {
      logUi(error);
      toast('The data source could not be saved.');
      await loadSource();
      return false;
    }
    await loadSource();
    if (pve !== null) toast(pve ? 'PvE mode on' : 'PvE mode off');
    if (key !== null) toast('Market key saved');
    loadFavorites();
    if (state.current && state.card) openItem(state.current.id, state.current.name, state.current.short);
    return true;
  }

  return {
    show() {
      state.visible = true;
      loadFavorites();
      loadSource();
      if (state.current && !state.card) {
        const seq = ++state.cardSeq;
        fetchCard(seq, false);
      }
    },
    hide() {
      state.visible = false;
      clearTimeout(state.cardTimer);
      closeResults();
    },
  };
}

registerSection({ id: 'items', title: 'Items', mount: mountItems });

