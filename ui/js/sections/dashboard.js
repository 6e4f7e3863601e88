// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'dashboard',
  title: 'Dashboard',
  mount(container) {
    container.append(el('h1', {}, 'Dashboard'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
