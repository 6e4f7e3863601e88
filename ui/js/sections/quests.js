// Placeholder until the section is written.
import { registerSection } from '../sections.js';
import { el } from '../ui.js';

registerSection({
  id: 'quests',
  title: 'Quests',
  mount(container) {
    container.append(el('h1', {}, 'Quests'), el('div', { class: 'notice' }, 'Coming soon.'));
  },
});
