// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'widgets',
  title: 'Widgets',
  mount(container) {
    container.append(el('h1', {}, 'Widgets'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
