// Small DOM helpers shared by the pages. Text from the program always goes in as text, never as
// markup.
import { logUi } from './bridge.js';

// el('div', {class: 'row', onclick: fn}, 'text', childNode, ...)
export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key === 'class') node.className = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'style' && typeof value === 'object') Object.assign(node.style, value);
    else if (value === true) node.setAttribute(key, '');
    else node.setAttribute(key, String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
  return node;
}

// A calm inline message in place of content that could not be had; the error goes to the log.
export function showError(container, error, what = 'This') {
  logUi(error);
  clear(container).append(
    el('div', { class: 'notice notice-error', role: 'status' }, `${what} is not available right now. `,
      el('span', { class: 'muted' }, error && error.message ? `(${error.message})` : '')),
  );
}

export function showNotice(container, text) {
  clear(container).append(el('div', { class: 'notice', role: 'status' }, text));
}

// The game data could not be loaded: why, and a button that asks the program to load it again.
export function dataFailedNotice(why, onRetry) {
  const retry = el('button', { type: 'button', class: 'data-retry', onclick: () => onRetry() }, 'Try again');
  return el('div', { class: 'notice notice-error data-failed', role: 'status' },
    'The game data could not be loaded. ', el('span', { class: 'muted' }, why ? `(${why}) ` : ''), retry);
}

// Runs an operation's promise; on failure shows the inline message in `container` and gives null.
export async function guard(promise, container, what) {
  try {
    return await promise;
  } catch (error) {
    if (container) showError(container, error, what);
    else logUi(error);
    return null;
  }
}

export function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

// 1234567 -> "1,234,567 ₽"; anything that is not a number -> "—".
export function price(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value === 0) return '\u2014';
  return `${Math.trunc(value).toLocaleString('en-US')} \u20bd`;
}

// A short status toast at the bottom of the page.
export function toast(text) {
  let box = document.getElementById('toast');
  if (!box) {
    box = el('div', { id: 'toast', role: 'status', 'aria-live': 'polite' });
    document.body.append(box);
  }
  box.textContent = text;
  box.classList.add('show');
  clearTimeout(box._timer);
  box._timer = setTimeout(() => box.classList.remove('show'), 2600);
}

// Asks the user to pick one of a few choices in a modal box over the page; resolves with the
// chosen value, or with `cancel` on Esc. choices: [{label, value, kind: 'primary'|'danger'}].
export function choose(title, text, choices, { cancel = null } = {}) {
  return new Promise((resolve) => {
    const previous = document.activeElement;
    const done = (value) => {
      document.removeEventListener('keydown', onKey, true);
      backdrop.remove();
      if (previous && previous.isConnected) previous.focus();
      resolve(value);
    };
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      done(cancel);
    };
    const buttons = choices.map((c) => el('button', {
      type: 'button', class: c.kind || '', dataset: { choice: String(c.value) }, onclick: () => done(c.value),
    }, c.label));
    const box = el('div', { class: 'choice-box', role: 'alertdialog', 'aria-modal': 'true', 'aria-label': title },
      el('h2', {}, title),
      ...[].concat(text).map((t) => el('p', {}, t)),
      el('div', { class: 'choice-buttons' }, ...buttons));
    const backdrop = el('div', { class: 'choice-backdrop' }, box);
    document.body.append(backdrop);
    document.addEventListener('keydown', onKey, true);
    (buttons.find((b) => b.classList.contains('primary')) || buttons[0]).focus();
  });
}
