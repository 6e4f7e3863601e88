// Shared by index.html, builder.html and diag.html: configuration, strings,
// feed requests and the card renderers. Plain ES2020, no build step.
//
// Everything that comes from the feed reaches the DOM through textContent or
// through attributes whose value has been checked; never through innerHTML.
'use strict';

const VI = (() => {
  const DEFAULT_PORT = 8777;
  const DEFAULT_BASE = 'http://127.0.0.1:' + DEFAULT_PORT;
  // The feed server only answers Host headers naming the loopback interface,
  // so any other base could never work and is refused here as well.
  const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
  const STORAGE_KEY = 'veldran-items.config.v1';
  const REQUEST_TIMEOUT_MS = 8000;
  const MIN_INTERVAL_S = 2;
  const MAX_BACKOFF_S = 60;

  // The fields the /items.json rows may carry, in the server's order.
  const KEEP = ['id', 'name', 'icon', 'wiki', 'price', 'noFlea', 'count', 'fir',
    'questCount', 'questNames', 'questTraders', 'barterCount', 'barterUsingCount',
    'craftCount', 'hideoutCount', 'hideoutText', 'traderName', 'traderPrice',
    'ammoPen', 'ammoDmg'];
  // What the older, smaller feeds carry; asking for anything beyond these makes
  // the widget read the enriched /items.json feed instead.
  const BASIC = {
    favorites: ['name', 'icon', 'price', 'noFlea'],
    shopping: ['name', 'icon', 'count', 'fir'],
  };
  const TABS = ['shopping', 'favorites', 'quests'];
  const DEFAULTS = {
    base: DEFAULT_BASE,
    interval: 5,
    rotate: 0,
    tab: '',
    favFields: BASIC.favorites.slice(),
    shopFields: BASIC.shopping.slice(),
  };

  const EN = {
    'app.title': 'Veldran Items',
    'tab.shopping': 'Shopping',
    'tab.favorites': 'Favourites',
    'tab.quests': 'Quests',
    'tab.shopping.short': 'Shop',
    'tab.favorites.short': 'Favs',
    'tab.quests.short': 'Quests',
    'state.connecting': 'Connecting…',
    'state.loading': 'Ryx Helper is loading the game data…',
    'state.empty.shopping': 'Nothing to buy: no active quest needs items.',
    'state.empty.favorites': 'No favourites yet. Star items in Ryx Helper.',
    'state.empty.quests': 'No starred quests. Star quests in Ryx Helper.',
    'state.error': 'Feed error',
    'state.starting': 'Ryx Helper is starting…',
    'state.unreachable': 'Can’t reach Ryx Helper',
    'state.unreachable.hint': 'Is the app running with the widget feed on? ({base})',
    'state.retry': 'retrying in {s} s',
    'state.stale': 'Offline, showing last data',
    'status.updated': '{time}',
    'status.updatedLong': 'last updated at {time}',
    'status.offline': 'offline',
    'status.retryShort': 'retry {s} s',
    'status.loading': 'loading',
    'item.noFlea': 'no flea',
    'item.fir': 'FiR',
    'item.count': '×{n}',
    'item.quests': '{n} quests',
    'item.quest': '1 quest',
    'item.barters': '{n} barters',
    'item.barter': '1 barter',
    'item.bartersUsing': 'in {n} barters',
    'item.crafts': '{n} crafts',
    'item.craft': '1 craft',
    'item.hideout': 'hideout ×{n}',
    'item.pen': 'pen {n}',
    'item.dmg': 'dmg {n}',
    'item.wiki': 'wiki',
    'quest.level': 'Lv {n}',
    'quest.kappa': 'Kappa',
    'quest.objectives': '{n} objectives',
    'quest.objective': '1 objective',
    'quest.more': '+{n} more',
    'quest.status.active': 'active',
    'quest.status.done': 'done',
    'field.id': 'Item id',
    'field.name': 'Name',
    'field.icon': 'Icon',
    'field.wiki': 'Wiki link',
    'field.price': 'Flea price',
    'field.noFlea': 'No-flea flag',
    'field.count': 'Count needed',
    'field.fir': 'Found in raid',
    'field.questCount': 'Quest count',
    'field.questNames': 'Quest names',
    'field.questTraders': 'Quest traders',
    'field.barterCount': 'Barters yielding it',
    'field.barterUsingCount': 'Barters using it',
    'field.craftCount': 'Crafts yielding it',
    'field.hideoutCount': 'Hideout needs',
    'field.hideoutText': 'Hideout detail',
    'field.traderName': 'Best trader',
    'field.traderPrice': 'Trader price',
    'field.ammoPen': 'Penetration',
    'field.ammoDmg': 'Damage',
    'builder.title': 'Card builder',
    'builder.source': 'Preview rows from',
    'builder.fields': 'Fields shown on {source} cards',
    'builder.always': 'always shown',
    'builder.interval': 'Refresh every (seconds)',
    'builder.rotate': 'Switch tabs every (seconds, 0 = off)',
    'builder.save': 'Save',
    'builder.saved': 'Saved. The widget on this address uses it from its next start.',
    'builder.reset': 'Reset to defaults',
    'builder.copy': 'Copy',
    'builder.copied': 'Copied',
    'builder.query': 'Widget address with these settings',
    'builder.config': 'Configuration (JSON)',
    'builder.open': 'Open widget',
    'builder.preview': 'Preview',
    'builder.previewNote': 'Live rows from {url}',
    'builder.storageOff': 'This browser does not keep settings here; use the address below.',
    'diag.title': 'Diagnostics',
    'diag.base': 'Feed address',
    'diag.origin': 'Page origin',
    'diag.health': 'Health',
    'diag.feeds': 'Feeds',
    'diag.route': 'Route',
    'diag.http': 'HTTP',
    'diag.state': 'State',
    'diag.rows': 'Rows',
    'diag.ms': 'Time',
    'diag.lastOk': 'Last OK',
    'diag.lastError': 'Last error',
    'diag.icon': 'Icon relay',
    'diag.iconNone': 'no icon URL in the feeds to test',
    'diag.refresh': 'Refresh now',
    'diag.pause': 'Pause',
    'diag.resume': 'Resume',
    'diag.every': 'refreshing every {s} s',
    'diag.paused': 'paused',
    'diag.skew': 'clock difference {s} s',
    'diag.never': 'never',
    'diag.none': '—',
    'diag.cors': 'Requests from this page’s origin reach the feed only with its CORS grant (file:, qrc: and null origins get one); open this page from the feed address instead if they fail.',
    'diag.notes': 'Notes',
    'nav.widget': 'Widget',
    'nav.builder': 'Builder',
    'nav.diag': 'Diagnostics',
    'err.network': 'network error (server down or request blocked)',
    'err.timeout': 'timed out after {s} s',
    'err.badJson': 'answer is not JSON',
    'err.http': 'HTTP {status}',
    'err.badBase': 'ignored feed address “{base}”: only http on 127.0.0.1 or localhost',
  };

  let strings = EN;

  async function loadStrings() {
    // Pages opened from file: cannot fetch siblings; the built-in English serves then.
    try {
      const res = await fetch('translation.json', { cache: 'no-store' });
      if (!res.ok) return;
      const doc = await res.json();
      const lang = (navigator.language || 'en').slice(0, 2).toLowerCase();
      const table = (doc && (doc[lang] || doc.en)) || null;
      if (table && typeof table === 'object') strings = Object.assign({}, EN, table);
    } catch (_) { /* keep built-in strings */ }
  }

  function t(key, vars) {
    let s = Object.prototype.hasOwnProperty.call(strings, key) ? strings[key] : (EN[key] || key);
    if (vars) s = String(s).replace(/\{(\w+)\}/g, (m, k) => (k in vars ? String(vars[k]) : m));
    return s;
  }

  // Fills every element carrying data-i18n with its string.
  function applyStrings(root) {
    (root || document).querySelectorAll('[data-i18n]').forEach((n) => {
      n.textContent = t(n.getAttribute('data-i18n'));
    });
  }

  // ---- configuration ------------------------------------------------------

  function normaliseBase(text) {
    if (typeof text !== 'string' || !text.trim()) return null;
    let u;
    try { u = new URL(text.trim()); } catch (_) { return null; }
    if (u.protocol !== 'http:') return null;
    if (!LOOPBACK_HOSTS.has(u.hostname.toLowerCase())) return null;
    return u.origin;
  }

  function parsePort(v) {
    const n = Number(v);
    return Number.isInteger(n) && n > 0 && n < 65536 ? n : null;
  }

  function parseFields(v, source) {
    const list = Array.isArray(v) ? v : String(v == null ? '' : v).split(',');
    const picked = new Set(list.map((s) => String(s).trim()).filter((s) => KEEP.includes(s)));
    picked.add('name');
    // Keep the server's order whatever order the user picked them in.
    const out = KEEP.filter((f) => picked.has(f));
    return out.length > 1 || list.some((s) => String(s).trim() === 'name') ? out : BASIC[source].slice();
  }

  function readStored() {
    try {
      const raw = window.localStorage.getItem(STORAGE_KEY);
      const obj = raw ? JSON.parse(raw) : null;
      return obj && typeof obj === 'object' ? obj : {};
    } catch (_) { return {}; }
  }

  function writeStored(cfg) {
    try {
      window.localStorage.setItem(STORAGE_KEY, JSON.stringify(cfg));
      return true;
    } catch (_) { return false; }
  }

  function clearStored() {
    try { window.localStorage.removeItem(STORAGE_KEY); } catch (_) { /* nothing kept */ }
  }

  // Layers, weakest first: defaults, what the builder saved, the host's
  // widget properties (window.widgetProperties, see manifest.json), the page's
  // own origin when the feed served it, the query.
  // Blank values in a layer leave the layer below in force.
  function resolveConfig() {
    const cfg = Object.assign({}, DEFAULTS, { favFields: DEFAULTS.favFields.slice(), shopFields: DEFAULTS.shopFields.slice() });
    const notes = [];
    const q = new URLSearchParams(location.search);
    const query = {};
    for (const k of ['base', 'port', 'interval', 'rotate', 'tab', 'favFields', 'shopFields']) {
      if (q.has(k)) query[k] = q.get(k);
    }
    const host = (window.widgetProperties && typeof window.widgetProperties === 'object') ? window.widgetProperties : {};
    const served = location.protocol === 'http:' && LOOPBACK_HOSTS.has(location.hostname.toLowerCase()) && location.port;
    for (const layer of [readStored(), host, query]) {
      const blank = (v) => v == null || String(v).trim() === '';
      // A page the feed served came from the feed: its origin beats saved or host
      // settings (the feed may have moved to a later port), and needs no CORS grant.
      if (served && layer === query) cfg.base = location.origin;
      if (!blank(layer.port)) {
        const p = parsePort(layer.port);
        if (p) cfg.base = 'http://127.0.0.1:' + p;
      }
      if (!blank(layer.base)) {
        const b = normaliseBase(String(layer.base));
        if (b) cfg.base = b; else notes.push(t('err.badBase', { base: String(layer.base) }));
      }
      if (!blank(layer.interval)) {
        const n = Number(layer.interval);
        if (Number.isFinite(n)) cfg.interval = Math.max(MIN_INTERVAL_S, Math.min(300, n));
      }
      if (!blank(layer.rotate)) {
        const n = Number(layer.rotate);
        if (Number.isFinite(n)) cfg.rotate = n <= 0 ? 0 : Math.max(3, Math.min(600, n));
      }
      if (!blank(layer.tab) && TABS.includes(String(layer.tab))) cfg.tab = String(layer.tab);
      if (!blank(layer.favFields)) cfg.favFields = parseFields(layer.favFields, 'favorites');
      if (!blank(layer.shopFields)) cfg.shopFields = parseFields(layer.shopFields, 'shopping');
    }
    return { cfg, notes };
  }

  function configQuery(cfg, withBase) {
    const q = new URLSearchParams();
    if (withBase && cfg.base && cfg.base !== DEFAULT_BASE) q.set('base', cfg.base);
    if (cfg.interval !== DEFAULTS.interval) q.set('interval', String(cfg.interval));
    if (cfg.rotate) q.set('rotate', String(cfg.rotate));
    if (cfg.tab) q.set('tab', cfg.tab);
    q.set('favFields', cfg.favFields.join(','));
    q.set('shopFields', cfg.shopFields.join(','));
    // Field names never need escaping; plain commas keep the address readable.
    return q.toString().replace(/%2C/g, ',');
  }

  function needsEnriched(fields, source) {
    return fields.some((f) => !BASIC[source].includes(f));
  }

  // ---- requests -------------------------------------------------------------

  // One GET against the feed. Never throws: the answer says what happened.
  async function getJson(base, path) {
    const started = performance.now();
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), REQUEST_TIMEOUT_MS);
    const out = { ok: false, status: 0, ms: 0, body: null, error: '' };
    try {
      const res = await fetch(base + path, { cache: 'no-store', signal: ctl.signal, credentials: 'omit' });
      out.status = res.status;
      const text = await res.text();
      try { out.body = JSON.parse(text); } catch (_) { out.error = t('err.badJson'); }
      if (!out.error) {
        if (out.body && typeof out.body === 'object' && typeof out.body.error === 'string' && out.body.error) {
          out.error = out.body.error;
        } else if (!res.ok) {
          out.error = t('err.http', { status: res.status });
        }
      }
      out.ok = res.ok && !out.error;
    } catch (e) {
      out.error = e && e.name === 'AbortError'
        ? t('err.timeout', { s: REQUEST_TIMEOUT_MS / 1000 })
        : t('err.network');
      out.network = true;
    } finally {
      clearTimeout(timer);
      out.ms = Math.round(performance.now() - started);
    }
    return out;
  }

  // Maps an answer to the envelope the panels render; anything malformed is an error.
  function envelopeOf(answer) {
    const b = answer.body;
    if (answer.network) return { state: 'error', items: [], error: answer.error, network: true };
    // 503 is the server up with the app behind it not ready yet.
    const starting = answer.status === 503;
    if (!b || typeof b !== 'object' || typeof b.state !== 'string') {
      return { state: 'error', items: [], error: answer.error || t('err.badJson') };
    }
    const state = ['loading', 'empty', 'ok', 'error'].includes(b.state) ? b.state : 'error';
    const items = state === 'ok' && Array.isArray(b.items) ? b.items.filter((r) => r && typeof r === 'object') : [];
    return {
      state: state === 'ok' && items.length === 0 ? 'empty' : state,
      items,
      ts: typeof b.ts === 'number' ? b.ts : null,
      error: state === 'error' ? String(b.error || answer.error || t('state.error')) : '',
      starting,
    };
  }

  // ---- formatting -----------------------------------------------------------

  // Whole number, truncated toward zero, "," between groups of three digits.
  function fmtFull(n) {
    if (typeof n !== 'number' || !Number.isFinite(n)) return '-';
    const v = Math.trunc(n);
    const digits = BigInt(Math.abs(v)).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    return (v < 0 ? '-' : '') + digits;
  }

  function fmtRub(n) {
    return typeof n === 'number' && Number.isFinite(n) && Math.trunc(n) !== 0 ? fmtFull(n) + ' ₽' : '—';
  }

  function plural(n, one, many) {
    return n === 1 ? t(one) : t(many, { n: fmtFull(n) });
  }

  function fmtTime(d) {
    const p = (x) => String(x).padStart(2, '0');
    return p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
  }

  // ---- DOM helpers ----------------------------------------------------------

  function el(tag, cls, text) {
    const n = document.createElement(tag);
    if (cls) n.className = cls;
    if (text != null) n.textContent = String(text);
    return n;
  }

  function isHttpUrl(s) {
    if (typeof s !== 'string') return false;
    try {
      const u = new URL(s);
      return u.protocol === 'https:' || u.protocol === 'http:';
    } catch (_) { return false; }
  }

  function iconSrc(base, url) {
    return base + '/icon?u=' + encodeURIComponent(url);
  }

  // A square image through the icon relay; a plain tile when there is no
  // icon or the relay refuses it (the relay fetches from one host only).
  function iconBox(base, url, label, cls) {
    const box = el('span', 'ico ' + (cls || ''));
    const fallback = () => {
      box.textContent = '';
      box.classList.add('ico-none');
      box.appendChild(el('span', '', (String(label || '?').trim()[0] || '?').toUpperCase()));
    };
    // The relay decides which addresses it fetches (https from the icon host; plain http only
    // from a stand-in on this machine) and refuses the rest, which shows the tile.
    if (isHttpUrl(url)) {
      const img = document.createElement('img');
      img.alt = '';
      img.decoding = 'async';
      img.addEventListener('error', fallback, { once: true });
      img.src = iconSrc(base, url);
      box.appendChild(img);
    } else {
      fallback();
    }
    return box;
  }

  function chip(text, cls) {
    return el('span', 'chip' + (cls ? ' ' + cls : ''), text);
  }

  function textList(v, max) {
    if (!Array.isArray(v)) return typeof v === 'string' ? v : '';
    return v.filter((x) => x != null && x !== '').slice(0, max || v.length).map(String).join(', ');
  }

  // Chips for the chosen fields beyond name, icon, price and count, in KEEP order.
  function itemChips(row, fields) {
    const out = [];
    const has = (f) => fields.includes(f) && row[f] != null && row[f] !== '';
    const num = (f) => typeof row[f] === 'number' && Number.isFinite(row[f]);
    if (has('id')) out.push(chip(String(row.id), 'mono'));
    if (fields.includes('noFlea') && row.noFlea === true) out.push(chip(t('item.noFlea'), 'bad'));
    if (fields.includes('fir') && row.fir === true) out.push(chip(t('item.fir'), 'good'));
    if (has('questCount') && num('questCount')) out.push(chip(plural(row.questCount, 'item.quest', 'item.quests')));
    if (has('questNames') && textList(row.questNames, 3)) out.push(chip(textList(row.questNames, 3), 'wide'));
    if (has('questTraders') && textList(row.questTraders, 3)) out.push(chip(textList(row.questTraders, 3)));
    if (has('barterCount') && num('barterCount')) out.push(chip(plural(row.barterCount, 'item.barter', 'item.barters')));
    if (has('barterUsingCount') && num('barterUsingCount')) out.push(chip(t('item.bartersUsing', { n: fmtFull(row.barterUsingCount) })));
    if (has('craftCount') && num('craftCount')) out.push(chip(plural(row.craftCount, 'item.craft', 'item.crafts')));
    if (has('hideoutCount') && num('hideoutCount')) out.push(chip(t('item.hideout', { n: fmtFull(row.hideoutCount) })));
    if (has('hideoutText')) out.push(chip(String(row.hideoutText), 'wide'));
    const trader = has('traderName') ? String(row.traderName) : '';
    const tprice = fields.includes('traderPrice') && num('traderPrice') ? fmtRub(row.traderPrice) : '';
    if (trader || tprice) out.push(chip([trader, tprice].filter(Boolean).join(' '), 'good'));
    if (has('ammoPen') && num('ammoPen')) out.push(chip(t('item.pen', { n: fmtFull(row.ammoPen) })));
    if (has('ammoDmg') && num('ammoDmg')) out.push(chip(t('item.dmg', { n: fmtFull(row.ammoDmg) })));
    if (has('wiki') && isHttpUrl(row.wiki)) {
      const a = el('a', 'chip link', t('item.wiki'));
      a.href = row.wiki;
      a.target = '_blank';
      a.rel = 'noopener noreferrer';
      out.push(a);
    }
    return out;
  }

  function itemCard(row, fields, base) {
    const name = typeof row.name === 'string' && row.name ? row.name : '?';
    const card = el('article', 'card');
    if (fields.includes('icon')) card.appendChild(iconBox(base, row.icon, name));
    const body = el('div', 'card-body');
    const top = el('div', 'card-top');
    const title = el('span', 'card-name', name);
    title.title = name;
    top.appendChild(title);
    if (fields.includes('count') && typeof row.count === 'number') top.appendChild(el('span', 'card-count', t('item.count', { n: fmtFull(row.count) })));
    body.appendChild(top);
    // Chips on the left, the price at the right of the same line: the name
    // keeps the whole width above, which a small screen needs.
    const line = el('div', 'card-chips');
    itemChips(row, fields).forEach((c) => line.appendChild(c));
    if (fields.includes('price')) {
      const unsellable = row.noFlea === true && typeof row.price !== 'number';
      // An item that cannot be sold on the flea market has no price to show:
      // say so once, in the chip when that field is on, else in the price slot.
      if (!(unsellable && fields.includes('noFlea'))) {
        const text = unsellable ? t('item.noFlea') : fmtRub(row.price);
        const p = el('span', 'card-price', text);
        if (unsellable || text === '—') p.classList.add('muted');
        line.appendChild(p);
      }
    }
    if (line.childNodes.length) body.appendChild(line);
    card.appendChild(body);
    return card;
  }

  function questCard(row, base) {
    const name = typeof row.name === 'string' && row.name ? row.name : '?';
    const card = el('article', 'card quest');
    card.appendChild(iconBox(base, row.traderImg, row.trader || name, 'round'));
    const body = el('div', 'card-body');
    const top = el('div', 'card-top');
    const title = el('span', 'card-name', name);
    title.title = name;
    top.appendChild(title);
    if (typeof row.level === 'number') top.appendChild(el('span', 'card-count', t('quest.level', { n: row.level })));
    body.appendChild(top);
    const chips = [];
    if (typeof row.trader === 'string' && row.trader) chips.push(chip(row.trader));
    if (typeof row.map === 'string' && row.map) chips.push(chip(row.map));
    if (row.kappa === true) chips.push(chip(t('quest.kappa'), 'accent'));
    if (row.status === 'active' || row.status === 'done') chips.push(chip(t('quest.status.' + row.status), row.status === 'active' ? 'good' : 'muted'));
    if (typeof row.objectiveCount === 'number') chips.push(chip(plural(row.objectiveCount, 'quest.objective', 'quest.objectives')));
    if (chips.length) {
      const line = el('div', 'card-chips');
      chips.forEach((c) => line.appendChild(c));
      body.appendChild(line);
    }
    const objectives = Array.isArray(row.objectives) ? row.objectives.filter((o) => o != null && o !== '') : [];
    if (objectives.length) {
      const list = el('ul', 'card-obj');
      objectives.slice(0, 2).forEach((o) => {
        const li = el('li', '', String(o));
        li.title = String(o);
        list.appendChild(li);
      });
      const total = typeof row.objectiveCount === 'number' ? row.objectiveCount : objectives.length;
      if (total > 2) list.appendChild(el('li', 'more', t('quest.more', { n: total - 2 })));
      body.appendChild(list);
    }
    card.appendChild(body);
    return card;
  }

  // A state block (loading, empty or error) for a panel.
  function stateBlock(kind, title, detail) {
    const box = el('div', 'state state-' + kind);
    if (kind === 'loading') {
      const bars = el('div', 'skeleton');
      for (let i = 0; i < 3; i += 1) bars.appendChild(el('span'));
      box.appendChild(bars);
    }
    box.appendChild(el('div', 'state-title', title));
    if (detail) box.appendChild(el('div', 'state-detail', detail));
    return box;
  }

  function navLinks(container, current) {
    const keep = location.search;
    [['index.html', 'nav.widget'], ['builder.html', 'nav.builder'], ['diag.html', 'nav.diag']].forEach(([href, key]) => {
      const a = el('a', href === current ? 'current' : '', t(key));
      a.href = href + keep;
      container.appendChild(a);
    });
  }

  return {
    DEFAULT_BASE, KEEP, BASIC, DEFAULTS, STORAGE_KEY, MAX_BACKOFF_S,
    loadStrings, t, applyStrings,
    resolveConfig, configQuery, needsEnriched, parseFields, readStored, writeStored, clearStored,
    getJson, envelopeOf,
    fmtFull, fmtRub, fmtTime,
    el, chip, itemCard, questCard, stateBlock, iconBox, navLinks,
  };
})();
