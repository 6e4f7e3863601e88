// The main window: a navigation rail of sections and one visible section at a time (#id in the
// address). Each section is mounted the first time it is shown.
import { logUi } from './bridge.js';
import { sections } from './sections.js';
import { el, clear } from './ui.js';
import './sections/dashboard.js';
import './sections/optics.js';
import './sections/hotkeys.js';
import './sections/quests.js';
import './sections/items.js';
import './sections/reference.js';
import './sections/widgets.js';
import './sections/settings.js';

const nav = document.getElementById('nav');
const main = document.getElementById('main');
const mounted = new Map();
let current = null;

function show(id) {
  const all = sections();
  const section = all.find((s) => s.id === id) || all[0];
  if (!section) return;
  if (current && current.id !== section.id) {
    const prev = mounted.get(current.id);
    prev.container.hidden = true;
    try {
      prev.handle && prev.handle.hide && prev.handle.hide();
    } catch (e) {
      logUi(e);
    }
  }
  let entry = mounted.get(section.id);
  if (!entry) {
    const container = el('section', { class: 'section', id: `section-${section.id}`, 'aria-label': section.title });
    main.append(container);
    let handle = null;
    try {
      handle = section.mount(container) || null;
    } catch (e) {
      logUi(e);
      clear(container).append(el('div', { class: 'notice notice-error' }, 'This section could not be opened.'));
    }
    entry = { container, handle };
    mounted.set(section.id, entry);
  }
  entry.container.hidden = false;
  // The section opens at its top, not at the scroll position the previous one left.
  if (!current || current.id !== section.id) main.scrollTop = 0;
  try {
    entry.handle && entry.handle.show && entry.handle.show();
  } catch (e) {
    logUi(e);
  }
  current = section;
  for (const link of nav.querySelectorAll('a')) link.classList.toggle('active', link.dataset.id === section.id);
}

function build() {
  clear(nav).append(el('div', { class: 'brand' }, 'RYX'));
  for (const s of sections()) {
    nav.append(el('a', { href: `#${s.id}`, dataset: { id: s.id }, title: s.title }, s.title));
  }
  show(location.hash.slice(1));
}

window.addEventListener('hashchange', () => show(location.hash.slice(1)));
window.addEventListener('error', (e) => logUi(`page error: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => logUi(`unhandled: ${e.reason && e.reason.message}`));
build();
