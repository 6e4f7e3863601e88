// Dashboard: what is on screen now, the game's state, the status line, the preset row, quick
// actions, the update banner and the first-run tour.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, toast, dataFailedNotice } from '../ui.js';

const POLL_MS = 1500;
// After an action the engine answers on its next turn; look again shortly instead of waiting
// for the next poll.
const AFTER_ACTION_MS = 350;

const VALUES = [
  { key: 'g', label: 'Gamma', text: (v) => v.toFixed(2) },
  { key: 'b', label: 'Brightness', text: (v) => `${v > 0 ? '+' : ''}${v.toFixed(2)}` },
  { key: 'c', label: 'Contrast', text: (v) => v.toFixed(2) },
  { key: 'w', label: 'Warmth', text: (v) => `${Math.round(v)}%` },
  { key: 'd', label: 'Dim', text: (v) => `${Math.round(v)}%` },
];

const NEUTRAL = { g: 1, b: 0, c: 1, w: 0, d: 0 };

function isNeutral(vals) {
  return Object.entries(NEUTRAL).every(([k, n]) => Math.abs(Number(vals[k]) - n) < 0.0005);
}

function hotkeyChip(text) {
  return text && text !== 'unset' ? el('span', { class: 'kbd' }, text) : null;
}

function tourSteps(s) {
  const hk = s.hotkeys || {};
  const overlay = hk.overlay && hk.overlay !== 'unset' ? hk.overlay : 'its hotkey';
  const quick = hk.quick && hk.quick !== 'unset' ? hk.quick : 'its hotkey';
  return [
    {
      title: 'Presets set the look of your screen',
      text: 'Each preset holds gamma, brightness, contrast, warmth and dim. Click one below, or press its hotkey in game. Tune them under Optics.',
    },
    {
      title: 'Overlay and quick search',
      text: `Press ${overlay} in game for the gamma overlay and ${quick} for quick search of items and quests.`,
    },
    {
      title: 'Hotkeys act while the game is in focus',
      text: 'So your keys stay free on the desktop. Set your game\u2019s .exe and change any hotkey under Hotkeys & overlay.',
    },
  ];
}

function mount(container) {
  let timer = null;
  let visible = false;
  let failing = false;
  let last = null;
  let presetSig = '';
  let tourStep = 0;
  let tourDismissed = false;
  let installing = false;
  // The stored values of each preset, to tell a preset on screen from a reset display that still
  // has that preset in the editor.
  let stored = new Map();
  let storedSig = '';

  const version = el('span', { class: 'muted dash-version' });
  const updateText = el('span', { class: 'grow' });
  const installButton = el('button', { type: 'button', class: 'primary', onclick: () => install() }, 'Install now');
  const updateBanner = el('div', { class: 'dash-update', role: 'status', hidden: true }, updateText, installButton);
  const tour = el('div', { class: 'card dash-tour', hidden: true });

  const presetName = el('div', { class: 'dash-preset-name' });
  const hdrNote = el('div', { class: 'notice small dash-hdr', role: 'status', hidden: true });
  const tiles = {};
  const tileRow = el('div', { class: 'dash-values' },
    ...VALUES.map((v) => {
      tiles[v.key] = el('span', { class: 'value' }, '\u2014');
      return el('div', { class: 'tile', dataset: { key: v.key } }, el('span', { class: 'label' }, v.label), tiles[v.key]);
    }));
  const gamePill = el('span', { class: 'pill' });
  const gameExe = el('div', { class: 'muted' });
  const gateText = el('div', { class: 'small' });
  const statusLine = el('div', { class: 'dash-status mono', role: 'status', 'aria-live': 'polite' });
  const message = el('div', { class: 'dash-message' });
  // An unreadable configuration: said until the user has read it, then not again on this page.
  const configNotice = el('div', { class: 'notice notice-error dash-config-notice', role: 'alert', hidden: true });
  let configNoticeSeen = false;
  const dataNotice = el('div', { class: 'dash-data', hidden: true });
  let dataShown = null;
  const presetRow = el('div', { class: 'dash-presets' });
  const cycleInfo = el('div', { class: 'muted small' });
  const actions = el('div', { class: 'dash-actions' });

  const actionDefs = [
    { op: 'reset_display', label: 'Reset display', hotkey: 'reset', done: 'Display reset' },
    { op: 'toggle_overlay', label: 'Toggle overlay', hotkey: 'overlay', done: 'Overlay shown or hidden \u2014 it opens over the game' },
    { op: 'show_quick', label: 'Quick search', hotkey: 'quick', done: 'Quick search opened in its own window' },
  ];
  const actionKeys = {};
  for (const a of actionDefs) {
    actionKeys[a.hotkey] = el('span', { class: 'kbd-slot' });
    actions.append(el('button', { type: 'button', dataset: { op: a.op }, onclick: () => act(a) },
      el('span', { class: 'grow' }, a.label), actionKeys[a.hotkey]));
  }

  container.append(
    el('div', { class: 'row dash-head' }, el('h1', {}, 'Dashboard'), version),
    updateBanner,
    tour,
    message,
    configNotice,
    dataNotice,
    el('div', { class: 'dash-grid' },
      el('div', { class: 'card dash-now' },
        el('h2', {}, 'On screen'), presetName, tileRow, hdrNote),
      el('div', { class: 'card dash-game' },
        el('h2', {}, 'Game'), gamePill, gameExe, gateText,
        el('a', { href: '#hotkeys', class: 'small' }, 'Game & hotkey settings'))),
    statusLine,
    el('div', { class: 'card' },
      el('div', { class: 'row' }, el('h2', { class: 'grow' }, 'Presets'), el('a', { href: '#optics', class: 'small' }, 'Edit presets')),
      presetRow, cycleInfo),
    el('div', { class: 'card' }, el('h2', {}, 'Quick actions'), actions),
  );

  async function refresh() {
    let s;
    try {
      s = await api.get_state();
    } catch (e) {
      if (!failing) {
        logUi(e);
        clear(message).append(el('div', { class: 'notice notice-error', role: 'status' },
          'The program is not answering right now. ', el('span', { class: 'muted' }, `(${e.message})`)));
      }
      failing = true;
      return;
    }
    if (failing) clear(message);
    failing = false;
    if (s) render(s);
  }

  function render(s) {
    last = s;
    version.textContent = s.version ? `v${s.version}` : '';
    const ready = Array.isArray(s.dash_presets);

    // update banner
    if (s.update) {
      updateText.textContent = installing
        ? `Installing version ${s.update}\u2026 the program restarts when it is done.`
        : `Version ${s.update} is available.`;
      updateBanner.hidden = false;
    } else {
      updateBanner.hidden = true;
    }

    if (typeof s.config_notice === 'string' && s.config_notice && !configNoticeSeen) {
      if (configNotice.hidden) {
        clear(configNotice).append(el('span', { class: 'grow' }, s.config_notice),
          el('button', { type: 'button', onclick: () => { configNoticeSeen = true; configNotice.hidden = true; } }, 'OK'));
        configNotice.hidden = false;
      }
    } else {
      configNotice.hidden = true;
    }

    // tour
    if (s.tour_seen === false && !tourDismissed) {
      if (tour.hidden || !tour.firstChild) renderTour(s);
      tour.hidden = false;
    } else {
      tour.hidden = true;
    }

    // on screen
    const vals = s.vals || {};
    const named = s.preset ? stored.get(s.preset) : null;
    const resetAway = !!(s.preset && isNeutral(vals) && (!named || !isNeutral(named)));
    if (resetAway) {
      presetName.textContent = `Display reset \u2014 editing ${s.preset}`;
    } else {
      presetName.textContent = s.preset || 'No preset applied';
    }
    presetName.classList.toggle('muted', !s.preset || resetAway);
    const sigNow = `${s.preset}|${JSON.stringify(vals)}`;
    if (ready && s.preset && sigNow !== storedSig) {
      storedSig = sigNow;
      loadStored();
    }
    for (const v of VALUES) {
      const n = Number(vals[v.key]);
      tiles[v.key].textContent = Number.isFinite(n) ? v.text(n) : '\u2014';
    }

    const bypassed = Array.isArray(s.gamma_bypassed) ? s.gamma_bypassed.filter((n) => typeof n === 'string') : [];
    hdrNote.hidden = bypassed.length === 0;
    hdrNote.textContent = bypassed.length
      ? `HDR is on for ${bypassed.join(', ')}: Windows bypasses the gamma there, so this look does not show on it (the dimmer still does).`
      : '';

    // game
    if (s.game_focused) {
      gamePill.textContent = 'Game in focus';
      gamePill.className = 'pill pill-good';
    } else if (s.game_running) {
      gamePill.textContent = 'Game running \u2014 not in focus';
      gamePill.className = 'pill pill-warn';
    } else {
      gamePill.textContent = 'Game not running';
      gamePill.className = 'pill';
    }
    if (!ready) {
      gameExe.textContent = '';
      gateText.textContent = '';
    } else if (s.game_exe) {
      gameExe.textContent = s.game_exe;
      gateText.textContent = s.gate
        ? 'Hotkeys act only while the game is in focus.'
        : 'Hotkeys act everywhere.';
    } else {
      gameExe.textContent = 'No game set';
      gateText.textContent = 'Hotkeys act everywhere.';
    }

    statusLine.textContent = s.status || '';

    // game data
    const dataError = typeof s.data_error === 'string' ? s.data_error : null;
    if (dataError !== dataShown) {
      dataShown = dataError;
      clear(dataNotice);
      if (dataError) dataNotice.append(dataFailedNotice(dataError, retryData));
      dataNotice.hidden = !dataError;
    }

    // preset row
    const sig = ready ? JSON.stringify(s.dash_presets) : '';
    if (sig !== presetSig || !presetRow.firstChild) {
      presetSig = sig;
      clear(presetRow);
      if (!ready) {
        presetRow.append(el('div', { class: 'notice' }, 'The engine is starting\u2026'));
      } else if (!s.dash_presets.length) {
        presetRow.append(el('div', { class: 'notice' }, 'No presets yet. ', el('a', { href: '#optics' }, 'Make one under Optics.')));
      } else {
        for (const p of s.dash_presets) {
          presetRow.append(el('button', {
            type: 'button', class: 'dash-preset', dataset: { name: p.name }, onclick: () => applyPreset(p.name),
          }, el('span', { class: 'name' }, p.name), hotkeyChip(p.hotkey)));
        }
      }
    }
    for (const b of presetRow.querySelectorAll('button.dash-preset')) b.classList.toggle('active', !resetAway && b.dataset.name === s.preset);
    const hk = s.hotkeys || {};
    clear(cycleInfo);
    if (ready) {
      if (s.cycle_hotkey && s.cycle_hotkey !== 'unset') cycleInfo.append(el('span', { class: 'kbd' }, s.cycle_hotkey), ' quick-switch (cycle list)   ');
      if (hk.cycle_all && hk.cycle_all !== 'unset') cycleInfo.append(el('span', { class: 'kbd' }, hk.cycle_all), ' every preset in turn');
    }
    for (const a of actionDefs) clear(actionKeys[a.hotkey]).append(hotkeyChip(hk[a.hotkey]) || '');
  }

  async function retryData() {
    try {
      await api.data_retry();
      toast('Loading the game data again\u2026');
    } catch (e) {
      logUi(e);
      toast('The game data could not be loaded right now');
    }
    setTimeout(refresh, AFTER_ACTION_MS);
  }

  async function loadStored() {
    let optics = null;
    try {
      optics = await api.get_optics();
    } catch (e) {
      logUi(e);
    }
    if (!optics || !Array.isArray(optics.presets)) return;
    stored = new Map(optics.presets.map((p) => [p.name, { g: p.gamma, b: p.brightness, c: p.contrast, w: p.warmth, d: p.dim }]));
    if (last) render(last);
  }

  function renderTour(s) {
    const steps = tourSteps(s);
    const step = steps[Math.min(tourStep, steps.length - 1)];
    const lastStep = tourStep >= steps.length - 1;
    const next = el('button', {
      type: 'button', class: 'primary',
      onclick: () => {
        if (lastStep) dismissTour();
        else {
          tourStep += 1;
          renderTour(last || s);
          tour.querySelector('button.primary').focus();
        }
      },
    }, lastStep ? 'Got it' : 'Next');
    clear(tour).append(
      el('div', { class: 'row' },
        el('span', { class: 'tour-badge' }, `Welcome \u00b7 ${tourStep + 1}/${steps.length}`),
        el('h2', { class: 'grow' }, step.title)),
      el('p', {}, step.text),
      el('div', { class: 'row' }, el('span', { class: 'grow' }),
        lastStep ? null : el('button', { type: 'button', onclick: () => dismissTour() }, 'Skip tour'), next),
    );
  }

  async function dismissTour() {
    tourDismissed = true;
    tour.hidden = true;
    try {
      await api.tour_ack();
    } catch (e) {
      logUi(e);
    }
  }

  function soon() {
    setTimeout(() => visible && refresh(), AFTER_ACTION_MS);
  }

  async function applyPreset(name) {
    try {
      await api.apply_preset(name);
    } catch (e) {
      logUi(e);
      toast(`Could not apply \u2018${name}\u2019`);
      return;
    }
    soon();
  }

  async function act(a) {
    try {
      await api[a.op]();
      if (a.done) toast(a.done);
    } catch (e) {
      logUi(e);
      toast(`${a.label} did not work right now`);
      return;
    }
    soon();
  }

  async function install() {
    installing = true;
    installButton.disabled = true;
    installButton.textContent = 'Installing\u2026';
    if (last && last.update) updateText.textContent = `Installing version ${last.update}\u2026 the program restarts when it is done.`;
    try {
      await api.install_update();
    } catch (e) {
      logUi(e);
      installing = false;
      installButton.disabled = false;
      installButton.textContent = 'Install now';
      toast('The update could not be started');
    }
  }

  function startPolling() {
    stopPolling();
    if (!visible || document.hidden) return;
    timer = setInterval(refresh, POLL_MS);
  }

  function stopPolling() {
    if (timer) clearInterval(timer);
    timer = null;
  }

  document.addEventListener('visibilitychange', () => {
    if (!visible) return;
    if (document.hidden) stopPolling();
    else {
      refresh();
      startPolling();
    }
  });

  return {
    show() {
      visible = true;
      refresh();
      startPolling();
    },
    hide() {
      visible = false;
      stopPolling();
    },
  };
}

registerSection({ id: 'dashboard', title: 'Dashboard', mount });
