// The overlay end to end: its sliders previewing on the displays, Save writing the preset, the
// preset choice applying a preset, hiding and the refresh on show.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { startHarness, launch, openPage, assertNoPageErrors, waitFor, GAME_EXE } from './harness.mjs';

const SHOTS = process.env.RYX_UI_SHOTS || '';
const IDENTITY_MID = 128 * 257;

let h;
let browser;

before(async () => {
  h = await startHarness();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await h?.stop();
});

async function overlay() {
  const page = await openPage(browser, h, 'overlay.html', { width: 380, height: 500 });
  await page.locator('#preset option:checked').waitFor({ state: 'attached' });
  return page;
}

const midRamp = (state) => Object.values(state.ramps)[0].r[128];
const preset = async (name) => (await h.api('get_optics')).presets.find((p) => p.name === name);

test('the sliders show the applied values and preview live on the displays; Save writes the preset', async () => {
  const page = await overlay();
  assert.equal(await page.locator('#preset').inputValue(), 'Default');
  // The classic editor's ranges.
  const ranges = await page.$$eval('.slider input', (inputs) => inputs.map((i) => [i.min, i.max]));
  assert.deepEqual(ranges, [['0.4', '2.8'], ['-0.5', '0.5'], ['0.1', '2'], ['0', '100'], ['0', '80']]);
  assert.equal(await page.locator('#s-g').inputValue(), '1');
  assert.equal(midRamp(await h.sim('state')), IDENTITY_MID);

  await page.locator('#s-g').fill('1.6');
  await page.locator('#s-b').fill('-0.1');
  await page.locator('#s-d').fill('40');
  assert.equal(await page.locator('output[for=s-g]').textContent(), '1.60');
  assert.equal(await page.locator('output[for=s-b]').textContent(), '\u22120.10');
  assert.equal(await page.locator('output[for=s-d]').textContent(), '40%');
  const live = await waitFor(async () => {
    const s = await h.sim('state');
    return s.dimmer.visible && Math.abs(s.dimmer.opacity - 0.4) < 1e-6 && midRamp(s) !== IDENTITY_MID && s;
  }, { what: 'the preview on the display and the dimmer' });
  assert.ok(midRamp(live) > IDENTITY_MID);
  assert.deepEqual((await h.api('overlay_state')).vals, { g: 1.6, b: -0.1, c: 1, w: 0, d: 40 });
  // A preview saves nothing.
  assert.equal((await preset('Default')).gamma, 1);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: `${SHOTS}/overlay.png` });
  }

  await page.locator('#save').click();
  await page.locator('#result', { hasText: 'Saved to “Default”.' }).waitFor();
  const saved = await preset('Default');
  assert.deepEqual([saved.gamma, saved.brightness, saved.contrast, saved.warmth, saved.dim], [1.6, -0.1, 1, 0, 40]);
  assertNoPageErrors(page);
  await page.close();
});

test('picking a preset applies it and the sliders follow; Reset goes back to neutral', async () => {
  const page = await overlay();
  await page.locator('#preset').selectOption('Veldran Dark');
  const want = await preset('Veldran Dark');
  await waitFor(async () => (await page.locator('#s-g').inputValue()) === String(want.gamma) &&
    (await page.locator('#s-w').inputValue()) === String(want.warmth), { what: 'the sliders at the preset values' });
  const state = await h.sim('state');
  assert.equal(state.status, "Applied 'Veldran Dark'");
  assert.equal((await h.api('overlay_state')).preset, 'Veldran Dark');
  assert.equal(await page.locator('#save').textContent(), 'Save to “Veldran Dark”');
  assert.notEqual(midRamp(state), IDENTITY_MID);
  // The list says what it holds; warmth reads in percent like dim; the action confirms itself.
  assert.equal(await page.locator('#preset optgroup').getAttribute('label'), 'Default and the cycle list');
  await page.locator('#result', { hasText: 'Applied “Veldran Dark”.' }).waitFor();
  assert.equal(await page.locator('output[for="s-w"]').textContent(), `${want.warmth}%`);

  await page.locator('#reset').click();
  await waitFor(async () => midRamp(await h.sim('state')) === IDENTITY_MID, { what: 'the neutral ramp' });
  await waitFor(async () => (await page.locator('#s-g').inputValue()) === '1', { what: 'the gamma slider back at 1' });
  await page.locator('#result', { hasText: 'Display reset to neutral.' }).waitFor();
  assertNoPageErrors(page);
  await page.close();
});

test('overlayOpened refreshes the page; the close button hides the overlay', async () => {
  await h.sim('foreground', { exe: GAME_EXE });
  await h.sim('hotkey', { combo: 'f8' });
  await waitFor(async () => (await h.sim('state')).overlay.visible, { what: 'the overlay shown' });
  const page = await overlay();

  await h.api('apply_preset', 'Night');
  await waitFor(async () => (await h.api('overlay_state')).preset === 'Night', { what: 'Night applied' });
  await page.evaluate(() => window.overlayOpened());
  await waitFor(async () => (await page.locator('#preset').inputValue()) === 'Night', { what: 'the page showing Night' });
  assert.equal(await page.locator('#hotkey').textContent(), 'F8');

  await page.locator('#hide').click();
  await waitFor(async () => !(await h.sim('state')).overlay.visible, { what: 'the overlay hidden' });
  assertNoPageErrors(page);
  await page.close();
});

test('dragging the title strip sends the drag start, then total offsets', async () => {
  const page = await overlay();
  const calls = [];
  await page.route(/\/api\/overlay_(drag_start|move)$/, (route) => {
    calls.push([route.request().url().split('/api/')[1], JSON.parse(route.request().postData() || '[]')]);
    return route.continue();
  });
  const box = await page.locator('#drag .title').boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 20, box.y + 8);
  await page.mouse.move(box.x - 15, box.y + 45);
  await waitFor(() => JSON.stringify(calls.at(-1)) === '["overlay_move",[-20,40]]', { what: 'the total offset' });
  await page.mouse.up();
  assert.equal(calls[0][0], 'overlay_drag_start');
  assertNoPageErrors(page);
  await page.close();
});
