// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'reference',
  title: 'Reference',
  mount(container) {
    container.append(el('h1', {}, 'Reference'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
