// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'items',
  title: 'Items',
  mount(container) {
    container.append(el('h1', {}, 'Items'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
