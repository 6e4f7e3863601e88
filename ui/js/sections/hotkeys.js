// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'hotkeys',
  title: 'Hotkeys & overlay',
  mount(container) {
    container.append(el('h1', {}, 'Hotkeys & overlay'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
