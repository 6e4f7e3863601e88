// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'optics',
  title: 'Optics',
  mount(container) {
    container.append(el('h1', {}, 'Optics'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
