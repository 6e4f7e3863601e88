// Settings: start-up switches and preset, updates, configuration backup, the classic window and
// the public feedback board.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, toast } from '../ui.js';

const TITLE_MAX = 120;
const TEXT_MAX = 2000;
const STARTING_RETRY_MS = 1000;
const CHECK_FOLLOW_MS = 1000;
const CHECK_FOLLOW_LIMIT_MS = 60_000;

const SWITCHES = [
  { key: 'minimize_on_start', label: 'Start minimized', hint: 'Open in the tray instead of showing this window.' },
  { key: 'update_check', label: 'Check for updates at start', hint: 'Looks once, a few seconds after the program starts.' },
  { key: 'autostart', label: 'Start with Windows', hint: 'Runs Ryx Helper when you sign in.' },
];

const KINDS = [
  { kind: 'bug', tab: 'Bugs', noun: 'bug report' },
  { kind: 'feature', tab: 'Feature requests', noun: 'feature request' },
];

function message(box, text, tone = '', detail = '') {
  clear(box).append(el('div', { class: `set-msg ${tone}`, role: 'status' }, text,
    detail ? el('span', { class: 'muted' }, ` ${detail}`) : null));
}

// Entries come from an outside service: only plain text and numbers are shown, whatever else they carry.
function textOf(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function entryId(entry) {
  const id = entry && entry.id;
  return typeof id === 'string' || (typeof id === 'number' && Number.isFinite(id)) ? String(id) : '';
}

function mount(container) {
  let state = null;
  let kind = KINDS[0].kind;
  let listToken = 0;
  let retryTimer = null;

  const version = el('span', { class: 'muted set-version' });
  const pageMsg = el('div', { class: 'set-page-msg' });

  // start-up
  const switchInputs = {};
  const switchMsg = el('div', { class: 'set-inline' });
  const switchRows = SWITCHES.map((s) => {
    const input = el('input', { type: 'checkbox', role: 'switch', class: 'set-switch', dataset: { key: s.key },
      onchange: () => setSwitch(s, input) });
    switchInputs[s.key] = input;
    return el('label', { class: 'set-switch-row' }, input,
      el('span', { class: 'grow' }, el('span', { class: 'set-label' }, s.label), el('span', { class: 'muted small' }, s.hint)));
  });
  const presetSelect = el('select', { class: 'set-startup-preset', 'aria-label': 'Preset applied at start',
    onchange: () => setStartupPreset() });

  // updates
  const updateMsg = el('div', { class: 'set-inline' });
  const checkButton = el('button', { type: 'button', class: 'set-check', onclick: () => checkUpdate() }, 'Check for updates');

  // backup
  const backupMsg = el('div', { class: 'set-inline' });
  const exportButton = el('button', { type: 'button', class: 'set-export', onclick: () => backup('export') }, 'Export backup\u2026');
  const importButton = el('button', { type: 'button', class: 'set-import', onclick: () => backup('import') }, 'Import backup\u2026');

  // feedback
  const tabs = el('div', { class: 'set-tabs', role: 'tablist', 'aria-label': 'Feedback kind' });
  const tabButtons = {};
  for (const k of KINDS) {
    tabButtons[k.kind] = el('button', { type: 'button', role: 'tab', class: 'set-tab', dataset: { kind: k.kind },
      onclick: () => selectKind(k.kind) }, k.tab);
    tabs.append(tabButtons[k.kind]);
  }
  tabs.addEventListener('keydown', (ev) => {
    if (ev.key !== 'ArrowLeft' && ev.key !== 'ArrowRight') return;
    const i = KINDS.findIndex((k) => k.kind === kind);
    const next = KINDS[(i + (ev.key === 'ArrowRight' ? 1 : KINDS.length - 1)) % KINDS.length].kind;
    selectKind(next);
    tabButtons[next].focus();
  });
  const list = el('div', { class: 'set-fb-list', role: 'tabpanel', 'aria-live': 'polite' });
  const titleInput = el('input', { type: 'text', class: 'set-fb-title', maxlength: TITLE_MAX, placeholder: 'Short title',
    'aria-label': 'Title', oninput: () => counters() });
  const textInput = el('textarea', { class: 'set-fb-text', maxlength: TEXT_MAX, rows: 4, 'aria-label': 'Details',
    placeholder: 'What happened, or what would you like? Steps, expected and actual result help.', oninput: () => counters() });
  const titleCount = el('span', { class: 'muted small set-count' });
  const textCount = el('span', { class: 'muted small set-count' });
  const postButton = el('button', { type: 'submit', class: 'primary set-fb-post' }, 'Post');
  const postMsg = el('div', { class: 'set-inline' });
  const formNoun = el('span', {});
  const form = el('form', { class: 'set-fb-form', onsubmit: (ev) => { ev.preventDefault(); create(); } },
    el('div', { class: 'row' }, el('h3', { class: 'grow' }, 'New ', formNoun)),
    el('div', { class: 'row' }, titleInput, titleCount),
    textInput,
    el('div', { class: 'row' }, textCount, el('span', { class: 'grow' }), postButton),
    postMsg);

  container.append(
    el('div', { class: 'row set-head' }, el('h1', {}, 'Settings'), version),
    pageMsg,
    el('div', { class: 'set-grid' },
      el('div', { class: 'card set-startup' },
        el('h2', {}, 'Start-up'),
        ...switchRows,
        el('label', { class: 'set-field' }, el('span', { class: 'set-label' }, 'Preset at start'), presetSelect),
        switchMsg),
      el('div', { class: 'set-col' },
        el('div', { class: 'card set-updates' },
          el('h2', {}, 'Updates'),
          el('div', { class: 'row' }, checkButton),
          updateMsg),
        el('div', { class: 'card set-backup' },
          el('h2', {}, 'Backup'),
          el('p', { class: 'muted small' }, 'Saves presets, hotkeys and settings to a file, or replaces them from one. The file dialog opens in the program\u2019s window.'),
          el('div', { class: 'row' }, exportButton, importButton),
          backupMsg),
        el('div', { class: 'card set-classic' },
          el('div', { class: 'row' },
            el('div', { class: 'grow' }, el('h2', {}, 'Classic window'),
              el('div', { class: 'muted small' }, 'The older, compact window with the same settings.')),
            el('button', { type: 'button', class: 'set-show-classic', onclick: () => showClassic() }, 'Open'))))),
    el('div', { class: 'card set-feedback' },
      el('div', { class: 'row' }, el('h2', { class: 'grow' }, 'Feedback board'),
        el('button', { type: 'button', class: 'set-fb-reload', onclick: () => loadList() }, 'Reload')),
      el('p', { class: 'muted small' }, 'Public board: report a bug or ask for a feature, and vote for the ones you want fixed first. Nothing about you is sent besides what you write.'),
      tabs,
      el('div', { class: 'set-fb-grid' }, list, form)),
  );

  function counters() {
    titleCount.textContent = `${titleInput.value.length}/${TITLE_MAX}`;
    textCount.textContent = `${textInput.value.length}/${TEXT_MAX}`;
    postButton.disabled = !titleInput.value.trim();
  }

  // ---- start-up settings ----

  async function loadState() {
    clearTimeout(retryTimer);
    let s;
    try {
      s = await api.get_state();
    } catch (e) {
      logUi(e);
      message(pageMsg, 'Settings are not available right now.', 'bad', `(${e.message})`);
      return;
    }
    version.textContent = s && s.version ? `v${s.version}` : '';
    if (!s || !s.app_settings || typeof s.app_settings !== 'object') {
      message(pageMsg, 'The engine is starting\u2026', 'muted');
      for (const input of Object.values(switchInputs)) input.disabled = true;
      presetSelect.disabled = true;
      retryTimer = setTimeout(loadState, STARTING_RETRY_MS);
      return;
    }
    clear(pageMsg);
    clear(switchMsg);
    state = s;
    renderSettings();
  }

  function renderSettings() {
    const a = state.app_settings;
    for (const s of SWITCHES) {
      switchInputs[s.key].checked = !!a[s.key];
      switchInputs[s.key].disabled = false;
    }
    const names = (Array.isArray(state.presets) ? state.presets : [])
      .map((p) => (p && typeof p.name === 'string' ? p.name : ''))
      .filter(Boolean);
    const current = typeof a.apply_on_startup === 'string' ? a.apply_on_startup : '';
    if (current && !names.includes(current)) names.push(current);
    clear(presetSelect).append(el('option', { value: '' }, 'None \u2014 leave the screen as it is'),
      ...names.map((n) => el('option', { value: n }, n)));
    presetSelect.value = current;
    presetSelect.disabled = false;
  }

  async function setSwitch(s, input) {
    const wanted = input.checked;
    input.disabled = true;
    let ok = false;
    try {
      ok = await api.app_set(s.key, wanted);
    } catch (e) {
      logUi(e);
    }
    input.disabled = false;
    if (ok === true) {
      message(switchMsg, `${s.label}: ${wanted ? 'on' : 'off'}`, 'good');
      if (state) state.app_settings[s.key] = wanted;
    } else {
      input.checked = !wanted;
      message(switchMsg, `Could not change \u201c${s.label}\u201d right now.`, 'bad',
        s.key === 'autostart' ? '(the system refused the start-up entry)' : '');
    }
  }

  async function setStartupPreset() {
    const name = presetSelect.value;
    presetSelect.disabled = true;
    let ok = false;
    try {
      ok = await api.app_set('apply_on_startup', name);
    } catch (e) {
      logUi(e);
    }
    presetSelect.disabled = false;
    if (ok === true) {
      message(switchMsg, name ? `\u201c${name}\u201d is applied at start.` : 'No preset is applied at start.', 'good');
      if (state) state.app_settings.apply_on_startup = name || null;
    } else {
      await loadState();
      message(switchMsg, 'That preset could not be chosen; the list was reloaded.', 'bad');
    }
  }

  // ---- updates ----

  // The engine waits a few seconds for the answer; a slower check is followed here through the
  // status line until it says how the check ended (other messages may pass through it meanwhile).
  let checkRun = 0;

  async function engineState() {
    try {
      const s = await api.get_state();
      return {
        status: s && typeof s.status === 'string' ? s.status : '',
        update: s && typeof s.update === 'string' ? s.update : '',
      };
    } catch (e) {
      logUi(e);
      return { status: '', update: '' };
    }
  }

  function showRelease(version, running) {
    const install = el('button', { type: 'button', class: 'primary set-install', onclick: () => installUpdate(install) },
      `Install v${version}`);
    clear(updateMsg).append(el('div', { class: 'set-msg good', role: 'status' },
      `Version ${version} is available`, running ? el('span', { class: 'muted' }, ` (you have v${running})`) : null),
    el('div', { class: 'row' }, install));
  }

  // The check's outcome as the status line tells it, or null while it says nothing about the check.
  function outcome(status, running) {
    if (/update check failed/i.test(status)) {
      return () => message(updateMsg, 'Could not reach the update service. Try again later.', 'warn', status.replace(/^\/\/\s*/, ''));
    }
    if (/update source/i.test(status)) {
      return () => message(updateMsg, 'No update source is set, so there is nothing to check.', 'muted');
    }
    if (/up to date/i.test(status)) {
      return () => message(updateMsg, `You are up to date${running ? ` (v${running})` : ''}.`, 'good');
    }
    return null;
  }

  async function checkUpdate() {
    const run = ++checkRun;
    checkButton.disabled = true;
    message(updateMsg, 'Checking\u2026', 'muted');
    let r;
    try {
      r = await api.check_update();
    } catch (e) {
      logUi(e);
      checkButton.disabled = false;
      message(updateMsg, 'The update check is not available right now.', 'bad', `(${e.message})`);
      return;
    }
    checkButton.disabled = false;
    if (run !== checkRun) return;
    const running = r && typeof r.version === 'string' ? r.version : '';
    if (r && typeof r.update === 'string' && r.update) {
      showRelease(r.update, running);
      return;
    }
    // Without a release the answer is the same for "up to date" and "could not check"; the
    // engine's status line tells them apart.
    const until = Date.now() + CHECK_FOLLOW_LIMIT_MS;
    for (;;) {
      const s = await engineState();
      if (run !== checkRun) return;
      if (s.update) {
        showRelease(s.update, running);
        return;
      }
      const shown = outcome(s.status, running);
      if (shown) {
        shown();
        return;
      }
      if (Date.now() >= until) break;
      message(updateMsg, 'Still checking\u2026', 'muted');
      await new Promise((resolve) => setTimeout(resolve, CHECK_FOLLOW_MS));
      if (run !== checkRun) return;
    }
    message(updateMsg, 'Still checking\u2026 the Dashboard shows the result when it arrives.', 'muted');
  }

  async function installUpdate(button) {
    button.disabled = true;
    try {
      await api.install_update();
      message(updateMsg, 'Downloading the update\u2026 Ryx Helper restarts when it is done. The Dashboard\u2019s status line shows progress.', 'good');
    } catch (e) {
      logUi(e);
      button.disabled = false;
      message(updateMsg, 'The update could not be started right now.', 'bad', `(${e.message})`);
    }
  }

  // ---- backup ----

  async function backup(which) {
    exportButton.disabled = true;
    importButton.disabled = true;
    message(backupMsg, 'Waiting for the file dialog\u2026', 'muted');
    let r;
    try {
      r = which === 'export' ? await api.export_config() : await api.import_config();
    } catch (e) {
      logUi(e);
      r = { ok: false, error: e.message };
    }
    exportButton.disabled = false;
    importButton.disabled = false;
    if (r && r.ok === true) {
      if (which === 'export') {
        message(backupMsg, 'Backup saved', 'good', typeof r.path === 'string' ? `as ${r.path}` : '');
      } else {
        // The page shows the imported values before it says they are in.
        await loadState();
        message(backupMsg, 'Backup imported. Hotkeys and windows may need a restart to follow it.', 'good');
      }
      return;
    }
    const error = r && typeof r.error === 'string' ? r.error : 'unknown error';
    if (error === 'cancelled') message(backupMsg, 'Cancelled.', 'muted');
    else message(backupMsg, which === 'export' ? 'The backup was not saved:' : 'Nothing was imported:', 'bad', error);
  }

  async function showClassic() {
    try {
      await api.show_classic();
      toast('Classic window opened');
    } catch (e) {
      logUi(e);
      toast('The classic window could not be opened right now');
    }
  }

  // ---- feedback board ----

  function selectKind(next) {
    kind = next;
    for (const k of KINDS) {
      tabButtons[k.kind].setAttribute('aria-selected', String(k.kind === kind));
      tabButtons[k.kind].tabIndex = k.kind === kind ? 0 : -1;
      tabButtons[k.kind].classList.toggle('active', k.kind === kind);
    }
    formNoun.textContent = KINDS.find((k) => k.kind === kind).noun;
    clear(postMsg);
    loadList();
  }

  function unreachable(text) {
    clear(list).append(el('div', { class: 'notice', role: 'status' }, text, ' ',
      el('button', { type: 'button', class: 'set-fb-retry', onclick: () => loadList() }, 'Try again')));
  }

  async function loadList() {
    const token = ++listToken;
    const forKind = kind;
    if (!list.firstChild) list.append(el('div', { class: 'muted' }, 'Loading\u2026'));
    list.setAttribute('aria-busy', 'true');
    let r;
    try {
      r = await api.feedback_list(forKind);
    } catch (e) {
      logUi(e);
      if (token === listToken) {
        list.removeAttribute('aria-busy');
        unreachable('The feedback board is not available right now.');
      }
      return;
    }
    if (token !== listToken) return;
    list.removeAttribute('aria-busy');
    if (!r || !Array.isArray(r.items)) {
      unreachable('The feedback board cannot be reached right now. Try again in a while.');
      return;
    }
    const entries = r.items.filter((e) => e && typeof e === 'object' && entryId(e));
    clear(list);
    if (!entries.length) {
      list.append(el('div', { class: 'notice' }, `No ${KINDS.find((k) => k.kind === forKind).noun}s yet \u2014 be the first.`));
      return;
    }
    for (const entry of entries) list.append(renderEntry(entry, forKind));
  }

  function renderEntry(entry, forKind) {
    const id = entryId(entry);
    const voted = entry.voted === true;
    const votes = typeof entry.votes === 'number' && Number.isFinite(entry.votes) ? entry.votes : null;
    const note = el('div', { class: 'set-fb-note small' });
    const vote = el('button', {
      type: 'button', class: `set-fb-vote${voted ? ' voted' : ''}`, disabled: voted,
      'aria-label': voted ? 'You voted for this' : 'Vote for this', title: voted ? 'You voted for this' : 'Vote',
      onclick: () => castVote(forKind, id, vote, note),
    }, el('span', { class: 'arrow' }, '\u25b2'), el('span', { class: 'count' }, votes === null ? '' : String(votes)));
    const title = textOf(entry.title) || '(no title)';
    const body = textOf(entry.body);
    return el('article', { class: `set-fb-entry${voted ? ' voted' : ''}`, dataset: { id } },
      vote,
      el('div', { class: 'grow set-fb-content' },
        el('div', { class: 'set-fb-entry-title' }, title, voted ? el('span', { class: 'set-fb-mine small' }, 'voted') : null),
        body ? el('div', { class: 'set-fb-body' }, body) : null,
        note));
  }

  async function castVote(forKind, id, button, note) {
    button.disabled = true;
    let r;
    try {
      r = await api.feedback_vote(forKind, id);
    } catch (e) {
      logUi(e);
      r = { ok: false, error: e.message };
    }
    if (r && (r.ok === true || r.already === true)) {
      await loadList();
      return;
    }
    button.disabled = false;
    const error = r && typeof r.error === 'string' ? r.error : '';
    if (error === 'network error') note.textContent = 'Could not reach the board \u2014 try again later.';
    else note.textContent = error ? `The vote was not counted: ${error}` : 'The vote was not counted.';
  }

  async function create() {
    const title = titleInput.value.trim().slice(0, TITLE_MAX);
    const text = textInput.value.slice(0, TEXT_MAX);
    if (!title) return;
    const forKind = kind;
    postButton.disabled = true;
    message(postMsg, 'Posting\u2026', 'muted');
    let r;
    try {
      r = await api.feedback_create(forKind, title, text);
    } catch (e) {
      logUi(e);
      r = { ok: false, error: e.message };
    }
    counters();
    if (r && r.ok === true) {
      titleInput.value = '';
      textInput.value = '';
      counters();
      message(postMsg, 'Thanks \u2014 posted. It counts as your vote.', 'good');
      if (forKind === kind) await loadList();
      return;
    }
    const error = r && typeof r.error === 'string' ? r.error : '';
    if (error === 'network error') {
      message(postMsg, 'Could not reach the board. Your text is kept \u2014 try again later.', 'warn');
    } else if (error === 'bad request') {
      message(postMsg, 'The program could not send this right now. Your text is kept.', 'warn');
    } else {
      message(postMsg, 'The board did not accept it.', 'bad', error);
    }
  }

  counters();
  selectKind(kind);

  return {
    show: () => loadState(),
    hide: () => clearTimeout(retryTimer),
  };
}

registerSection({ id: 'settings', title: 'Settings', mount });
