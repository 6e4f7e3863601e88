// Widgets: the loopback feed that the keyboard-and-display software's widget reads: its address,
// whether it runs, its diagnostics page and how to set the widget up.
import { api, logUi } from '../bridge.js';
import { registerSection } from '../sections.js';
import { el, clear, toast } from '../ui.js';

// Copies text; the clipboard API may be refused (no permission, an embedded browser), so a
// selected field and the older copy command stand in.
export async function copyText(text, field) {
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch (e) {
    // refused: the fallback below
  }
  if (!field) return false;
  field.focus();
  field.select();
  try {
    return document.execCommand('copy');
  } catch (e) {
    return false;
  }
}

function mount(container) {
  const statePill = el('span', { class: 'wid-pill' });
  const body = el('div', { class: 'wid-body' });
  const refreshButton = el('button', { type: 'button', onclick: () => refresh() }, 'Refresh');

  container.append(
    el('div', { class: 'row wid-head' }, el('h1', { class: 'grow' }, 'Widgets'), statePill, refreshButton),
    body,
    el('div', { class: 'card wid-howto' },
      el('h2', {}, 'How to add the widget'),
      el('ol', {},
        el('li', {}, 'Keep Ryx Helper running: the widget reads its data from this program.'),
        el('li', {}, 'In your device software, add the web widget ', el('span', { class: 'mono' }, 'veldran-items'),
          ' from the ', el('span', { class: 'mono' }, 'icue'), ' folder next to Ryx Helper to a display.'),
        el('li', {}, 'If the widget asks for an address, give it the feed address above.'),
        el('li', {}, 'The widget shows your shopping list, favourite items and favourite quests. Star them under Items and Quests.'),
        el('li', {}, 'Widget empty or stuck on loading? Open the diagnostics page: it checks each feed in turn.')),
      el('p', { class: 'muted small' },
        'The feed answers only this computer (127.0.0.1) and only reads: nothing on the network can reach it.')),
  );

  function renderInfo(info) {
    clear(body);
    const enabled = !!(info && info.enabled && typeof info.url === 'string' && info.url);
    statePill.textContent = enabled ? 'Feed on' : 'Feed off';
    statePill.className = enabled ? 'wid-pill on' : 'wid-pill';
    if (!enabled) {
      body.append(el('div', { class: 'card' },
        el('h2', {}, 'Widget feed'),
        el('div', { class: 'notice', role: 'status' },
          'The widget feed is off: no free local port was found at start, or the feed is turned off. ',
          'Close other programs that may hold the port and restart Ryx Helper.')));
      return;
    }
    const url = info.url;
    const diag = `${url}/diag.html`;
    const field = el('input', { class: 'mono wid-url', type: 'text', readonly: true, value: url, 'aria-label': 'Feed address' });
    const diagField = el('input', { class: 'mono wid-url', type: 'text', readonly: true, value: diag, 'aria-label': 'Diagnostics address' });
    const copyButton = el('button', {
      type: 'button', class: 'primary', onclick: async () => {
        toast((await copyText(url, field)) ? 'Address copied' : 'Select the address and press Ctrl+C');
      },
    }, 'Copy');
    const openDiag = el('button', {
      type: 'button', class: 'wid-diag', onclick: async () => {
        try {
          await api.open_url(diag);
          toast('Opening the diagnostics page in your browser\u2026');
        } catch (e) {
          logUi(e);
          toast('Could not open the browser \u2014 copy the address instead');
        }
      },
    }, 'Open diagnostics page');
    body.append(el('div', { class: 'card' },
      el('h2', {}, 'Widget feed'),
      el('div', { class: 'muted small' }, 'Feed address'),
      el('div', { class: 'row wid-url-row' }, field, copyButton),
      el('div', { class: 'muted small wid-port' }, `Port ${info.port}`),
      el('div', { class: 'muted small' }, 'Diagnostics'),
      el('div', { class: 'row wid-url-row' }, diagField, openDiag),
      el('p', { class: 'muted small' }, 'If no browser window opens, copy the diagnostics address into your browser.')));
  }

  async function refresh() {
    let info;
    try {
      info = await api.icue_info();
    } catch (e) {
      logUi(e);
      statePill.textContent = '';
      statePill.className = 'wid-pill';
      clear(body).append(el('div', { class: 'notice notice-error', role: 'status' },
        'The widget feed\u2019s state is not available right now. ', el('span', { class: 'muted' }, `(${e.message})`)));
      return;
    }
    renderInfo(info);
  }

  return { show: () => refresh() };
}

registerSection({ id: 'widgets', title: 'Widgets', mount });
