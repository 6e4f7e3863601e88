// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'settings',
  title: 'Settings',
  mount(container) {
    container.append(el('h1', {}, 'Settings'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
