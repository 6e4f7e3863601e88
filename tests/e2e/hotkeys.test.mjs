// The Hotkeys & overlay section against the harness: recording a combination in the page stores
// the hotkey in its stored form and the engine registers it; clearing; the game gate and
// executables with detection; the overlay switch and the window opacities.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

let h;
let browser;
let page;

before(async () => {
  h = await startHarness();
  browser = await launch();
  page = await openPage(browser, h, 'app.html#hotkeys');
  await page.locator('tr[data-id="preset:Night"]').waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

async function binding(id) {
  return (await h.api('get_overlay_keys')).bindings.find((b) => b.id === id).hotkey;
}

// The hotkey text as the configuration file keeps it.
function storedConfig(key) {
  return JSON.parse(readFileSync(join(h.appdata, 'RyxHelper', 'config.json'), 'utf8'))[key];
}

async function registered() {
  return (await h.sim('state')).hotkeys;
}

async function record(id, press) {
  const row = page.locator(`tr[data-id="${id}"]`);
  await row.locator('button.record').click();
  await page.locator(`tr[data-id="${id}"].recording`).waitFor();
  await press();
}

test('recording Ctrl+Alt+7 for a preset stores and registers it', async () => {
  assert.equal(await binding('preset:Night'), 'Ctrl+Alt+5');
  await record('preset:Night', () => page.keyboard.press('Control+Alt+7'));
  await waitFor(async () => (await binding('preset:Night')) === 'Ctrl+Alt+7', { what: 'the new binding' });
  await waitFor(async () => {
    const keys = await registered();
    return keys.includes('ctrl+alt+7') && !keys.includes('ctrl+alt+5');
  }, { what: 'the engine to register ctrl+alt+7' });
  await page.locator('tr[data-id="preset:Night"] .hotkey', { hasText: 'Ctrl+Alt+7' }).waitFor();
  assert.equal(await page.locator('tr.recording').count(), 0);
  // The stored form is what the preset keeps.
  const night = (await h.api('get_optics')).presets.find((p) => p.name === 'Night');
  assert.equal(night.hotkey_raw, 'ctrl+alt+7');
});

test('recorded names follow the hotkey rules: order, shifted keys, keypad, function keys', async () => {
  const cases = [
    // what is pressed, the stored text, its display form, what the hook gets, the warning to accept
    [['Shift+Digit1'], 'shift+1', 'Shift+1', 'shift+1'],
    // Nudge gamma up has it by default: moved here.
    [['NumpadAdd'], 'num+', 'Num +', 'scan:78', 'Move it here'],
    [['Control+Alt+NumpadAdd'], 'ctrl+alt+num+', 'Ctrl+Alt+Num', 'ctrl+alt+num'],
    [['Control+Alt+NumpadSubtract'], 'ctrl+alt+num-', 'Ctrl+Alt+Num-', 'ctrl+alt+num-'],
    [['Meta+Control+KeyK'], 'ctrl+windows+k', 'Ctrl+Windows+K', 'ctrl+windows+k'],
    [['Control+Numpad7'], 'ctrl+7', 'Ctrl+7', 'ctrl+7'],
    [['F7'], 'f7', 'F7', 'f7'],
    [['Control+Shift+Minus'], 'ctrl+shift+-', 'Ctrl+Shift+-', 'ctrl+shift+-'],
    [['Alt+PageUp'], 'alt+page up', 'Alt+Page up', 'alt+page up'],
  ];
  for (const [keys, stored, shown, hooked, accept] of cases) {
    await record('ab', async () => {
      for (const k of keys) await page.keyboard.press(k);
    });
    if (accept) await page.locator('.choice-box button', { hasText: accept }).click();
    await waitFor(async () => (await binding('ab')) === shown, { what: `${keys} to show as ${shown}` });
    assert.equal(storedConfig('ab_hotkey'), stored);
    await waitFor(async () => (await registered()).includes(hooked), { what: `${hooked} registered` });
  }
});

test('modifiers alone keep recording; Escape cancels and changes nothing', async () => {
  const before = await binding('ab');
  await record('ab', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
  });
  assert.equal(await page.locator('tr[data-id="ab"].recording').count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('tr.recording').count(), 0);
  await page.locator('.hk-hint', { hasText: 'Recording cancelled' }).waitFor();
  assert.equal(await binding('ab'), before);
});

test('a combination another binding has is moved only when the user says so', async () => {
  // Default has Ctrl+Alt+1; Day is given it.
  const dialog = page.locator('.choice-box');
  await record('preset:Day', () => page.keyboard.press('Control+Alt+1'));
  await dialog.filter({ hasText: 'Ctrl+Alt+1 is already the hotkey of Preset: Default' }).waitFor();
  await dialog.locator('button', { hasText: 'Cancel' }).click();
  await page.locator('.hk-hint', { hasText: 'Not changed' }).waitFor();
  assert.equal(await binding('preset:Day'), 'Ctrl+Alt+4');
  assert.equal(await binding('preset:Default'), 'Ctrl+Alt+1');

  await record('preset:Day', () => page.keyboard.press('Control+Alt+1'));
  await dialog.locator('button', { hasText: 'Move it here' }).click();
  await waitFor(async () => (await binding('preset:Day')) === 'Ctrl+Alt+1', { what: 'Day bound' });
  assert.equal(await binding('preset:Default'), 'unset');
  assert.equal((await registered()).filter((k) => k === 'ctrl+alt+1').length, 1);
  await page.locator('tr[data-id="preset:Default"] .hotkey', { hasText: 'unset' }).waitFor();
});

test('a key without a modifier asks first; F-keys do not; the emergency key is listed and taken', async () => {
  const dialog = page.locator('.choice-box');
  await record('reset', () => page.keyboard.press('KeyA'));
  await dialog.filter({ hasText: 'A alone fires whenever you press it' }).waitFor();
  await dialog.locator('button', { hasText: 'Cancel' }).click();
  assert.equal(await binding('reset'), 'Ctrl+Alt+0');

  await record('reset', () => page.keyboard.press('KeyA'));
  await dialog.locator('button', { hasText: 'Use it anyway' }).click();
  await waitFor(async () => (await binding('reset')) === 'A', { what: 'reset on A' });

  await record('reset', () => page.keyboard.press('F6'));
  await waitFor(async () => (await binding('reset')) === 'F6', { what: 'reset on F6 without a question' });
  assert.equal(await dialog.count(), 0);

  const emergency = page.locator('tr[data-id="emergency"]');
  assert.match(await emergency.textContent(), /remove the dimmer.*Ctrl\+Alt\+End/);
  assert.equal(await emergency.locator('button').count(), 0);
  await record('reset', () => page.keyboard.press('Control+Alt+End'));
  await dialog.filter({ hasText: 'emergency key' }).locator('button').click();
  assert.equal(await binding('reset'), 'F6');
});

test('clear removes a binding from the engine', async () => {
  assert.ok((await registered()).includes('f10'));
  await page.locator('tr[data-id="quick"] button.clear').click();
  await waitFor(async () => (await binding('quick')) === 'unset', { what: 'quick search unbound' });
  await waitFor(async () => !(await registered()).includes('f10'), { what: 'f10 unregistered' });
  await page.locator('tr[data-id="quick"] .hotkey', { hasText: 'unset' }).waitFor();
  assert.equal(await page.locator('tr[data-id="quick"] button.clear').isDisabled(), true);
});

test('the gate and the game executables, typed and detected', async () => {
  await page.getByLabel('Only fire hotkeys while the game is in focus').uncheck();
  await waitFor(async () => (await h.api('get_overlay_keys')).gate === false, { what: 'the gate off' });
  assert.equal((await h.api('get_state')).gate, false);

  const exes = page.locator('#hk-exes');
  await exes.fill(' a.exe, , B.exe ');
  await exes.press('Enter');
  await waitFor(async () => (await h.api('get_overlay_keys')).game_exes === 'a.exe, B.exe', { what: 'the typed list' });
  await waitFor(async () => (await exes.inputValue()) === 'a.exe, B.exe', { what: 'the page to show the stored list' });

  await h.sim('foreground', { exe: 'Other.exe' });
  await page.getByRole('button', { name: 'Detect (3 s)' }).click();
  await page.locator('.detect-note', { hasText: 'Switch to your game now' }).waitFor();
  await waitFor(async () => (await h.api('get_overlay_keys')).game_exes === 'a.exe, B.exe, other.exe',
    { what: 'the detected executable added' });
  await page.locator('.detect-note', { hasText: 'Detected and added: other.exe' }).waitFor();
  assert.equal(await exes.inputValue(), 'a.exe, B.exe, other.exe');
  assert.equal((await h.api('get_state')).game_focused, true);
});

test('overlay switch and the two opacities', async () => {
  assert.ok((await registered()).includes('f8'));
  await page.getByLabel('Gamma overlay on (and its hotkey)').uncheck();
  await waitFor(async () => !(await registered()).includes('f8'), { what: 'the overlay hotkey unregistered' });
  assert.equal((await h.api('get_overlay_keys')).overlay_enabled, false);

  await page.locator('input[type=range][data-key="palette_opacity"]').fill('0.8');
  await page.locator('input[type=range][data-key="overlay_opacity"]').fill('0.7');
  await waitFor(async () => {
    const k = await h.api('get_overlay_keys');
    return k.palette_opacity === 0.8 && k.overlay_opacity === 0.7;
  }, { what: 'the opacities stored' });
  const state = await h.sim('state');
  assert.equal(state.palette.alpha, 204);
  assert.equal(state.overlay.alpha, 178);
  assert.match(await page.locator('.opacity-row', { hasText: 'Search opacity' }).textContent(), /80%/);
  assertNoPageErrors(page);
});
