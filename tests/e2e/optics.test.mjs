// The Optics section against the harness: the editor previews on the display while a slider is
// dragged, saves with rename (and refuses a name in use), makes and deletes presets, edits the
// cycle list and the behaviour and automation switches; the plotted ramp is the one the display
// gets.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

const DISPLAY = '\\\\.\\DISPLAY1';
let h;
let browser;
let page;

before(async () => {
  h = await startHarness();
  browser = await launch();
  page = await openPage(browser, h, 'app.html#optics');
  await page.locator('.preset-row[data-name="Night"]').waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

// The ramp the page plots for these values (the page's own builder).
function pageRamp(values) {
  return page.evaluate(async (v) => (await import('./js/sections/optics.js')).buildRamp(...v), values);
}

async function displayRamp() {
  const ramp = (await h.sim('state')).ramps[DISPLAY];
  return { r: ramp.r, g: ramp.g, b: ramp.b };
}

async function waitForRamp(expected, what) {
  await waitFor(async () => JSON.stringify(await displayRamp()) === JSON.stringify(expected), { what });
}

async function optics() {
  return h.api('get_optics');
}

async function sliderValues() {
  return page.evaluate(() => {
    const out = {};
    for (const r of document.querySelectorAll('#section-optics input[type=range][data-key]')) out[r.dataset.key] = Number(r.value);
    return out;
  });
}

test('the page builds the same ramp the display gets, for ordinary and extreme values', async () => {
  const cases = [
    [1, 0, 1, 0],
    [1.55, 0.08, 0.95, 10],
    [0.85, -0.05, 0.97, 55],
    [0.4, -0.5, 0.1, 0],
    [2.8, 0.5, 2.0, 100],
    [1.2, 0.02, 1.3, 150],
    [0, 0, 1, -20],
  ];
  for (const [g, b, c, w] of cases) {
    await h.api('optics_live', g, b, c, w, 0, null);
    await waitForRamp(await pageRamp([g, b, c, w]), `the ramp of ${[g, b, c, w]}`);
  }
  const identity = await pageRamp([1, 0, 1, 0]);
  assert.deepEqual(identity.r.slice(0, 3), [0, 257, 514]);
  assert.equal(identity.b[255], 65535);
});

test('dragging a slider previews live on the display and the plot follows', async () => {
  await page.locator('.preset-row[data-name="Night"]').click();
  assert.equal(await page.locator('#section-optics input[aria-label="Preset name"]').inputValue(), 'Night');
  const before = await page.locator('.ramp-plot polyline.ch-r').getAttribute('points');

  const slider = page.locator('#section-optics input[type=range][data-key="gamma"]');
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  // Night's gamma 0.85 sits near the left; drag the thumb well to the right in steps.
  const start = box.x + ((0.85 - 0.4) / 2.4) * box.width;
  await page.mouse.move(start, y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(start + (i * box.width * 0.4) / 10, y);
  // While the button is still down the display already shows the dragged value.
  const dragging = await sliderValues();
  assert.ok(dragging.gamma > 1.4, `gamma dragged to ${dragging.gamma}`);
  await waitForRamp(await pageRamp([dragging.gamma, dragging.brightness, dragging.contrast, dragging.warmth]),
    'the live preview of the dragged gamma');
  await page.mouse.up();

  const vals = await sliderValues();
  await waitForRamp(await pageRamp([vals.gamma, vals.brightness, vals.contrast, vals.warmth]), 'the final preview');
  assert.notEqual(await page.locator('.ramp-plot polyline.ch-r').getAttribute('points'), before);
  await assert.doesNotReject(page.locator('.dirty-mark:not([hidden])').waitFor());
  // The preview also carries dim to the dimmer, and records what is on screen.
  const state = await h.api('get_state');
  assert.equal(state.vals.d, 15);
  assert.equal(state.vals.g, vals.gamma);
  // Nothing is stored by a preview.
  assert.equal((await optics()).presets.find((p) => p.name === 'Night').gamma, 0.85);
});

test('save refuses a name in use, then saves with rename and keeps the hotkey', async () => {
  await page.locator('.preset-row[data-name="Night"]').click();
  await page.locator('#section-optics input[type=number][aria-label="Contrast value"]').fill('1.2');
  await page.locator('#section-optics input[type=number][aria-label="Contrast value"]').press('Tab');
  const name = page.locator('#section-optics input[aria-label="Preset name"]');

  await name.fill('Day');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.locator('.field-error', { hasText: 'name already in use' }).waitFor();
  let lib = await optics();
  assert.equal(lib.presets.find((p) => p.name === 'Night').contrast, 0.97);
  assert.equal(lib.presets.filter((p) => p.name === 'Day').length, 1);

  await name.fill('  Night Ops ');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.locator('.preset-row[data-name="Night Ops"][aria-selected="true"]').waitFor();
  lib = await optics();
  const saved = lib.presets.find((p) => p.name === 'Night Ops');
  assert.ok(saved, 'the renamed preset is in the library');
  assert.equal(lib.presets.some((p) => p.name === 'Night'), false);
  assert.equal(saved.contrast, 1.2);
  assert.equal(saved.hotkey_raw, 'ctrl+alt+5');
  assert.equal(await page.locator('.field-error').textContent(), '');
  assert.equal(await page.locator('.dirty-mark').isHidden(), true);
});

test('a number typed past a limit shows the value in force, as the slider and the display do', async () => {
  await page.locator('.preset-row[data-name="Night Ops"]').click();
  const cases = [
    // box, typed, what the box then shows, the engine's value key, its value
    ['Warmth', '250', '100', 'w', 100],
    ['Dim', '-5', '0', 'd', 0],
    ['Gamma', '9', '2.80', 'g', 2.8],
    ['Brightness', '0.1234', '0.123', 'b', 0.123],
  ];
  for (const [label, typed, shown, key, value] of cases) {
    const box = page.locator(`#section-optics input[type=number][aria-label="${label} value"]`);
    await box.fill(typed);
    await box.press('Tab');
    assert.equal(await box.inputValue(), shown, `${label} after typing ${typed}`);
    // The slider moves in notches of its arrow step; it sits at the notch nearest the value.
    const slider = (await sliderValues())[label.toLowerCase()];
    assert.ok(Math.abs(slider - value) <= 0.005 + 1e-9, `${label} slider at ${slider}`);
    await waitFor(async () => (await h.api('get_state')).vals[key] === value, { what: `${label} on the display` });
  }
});

test('leaving unsaved edits asks first: cancel keeps them, discard shows the other preset, save stores them', async () => {
  // Night Ops carries the edits of the test before.
  assert.equal(await page.locator('.dirty-mark').isHidden(), false);
  const dialog = page.locator('.choice-box', { hasText: 'Night Ops' });
  await page.locator('.preset-row[data-name="Day"]').click();
  await dialog.locator('button', { hasText: 'Cancel' }).click();
  assert.equal(await page.locator('#section-optics input[aria-label="Preset name"]').inputValue(), 'Night Ops');
  assert.equal(await page.locator('#section-optics input[aria-label="Warmth value"]').inputValue(), '100');

  await page.locator('.preset-row[data-name="Day"]').click();
  await dialog.locator('button', { hasText: 'Discard' }).click();
  await page.locator('.preset-row[data-name="Day"][aria-selected="true"]').waitFor();
  const day = (await optics()).presets.find((p) => p.name === 'Day');
  await waitForRamp(await pageRamp([day.gamma, day.brightness, day.contrast, day.warmth]), 'the display showing Day');
  assert.equal((await optics()).presets.find((p) => p.name === 'Night Ops').warmth, 55);

  const contrast = page.locator('#section-optics input[type=number][aria-label="Contrast value"]');
  await contrast.fill('1.3');
  await contrast.press('Tab');
  await page.locator('.preset-row[data-name="Default"]').click();
  await page.locator('.choice-box', { hasText: 'Day' }).locator('button', { hasText: 'Save' }).click();
  await page.locator('.preset-row[data-name="Default"][aria-selected="true"]').waitFor();
  assert.equal((await optics()).presets.find((p) => p.name === 'Day').contrast, 1.3);
  const def = (await optics()).presets.find((p) => p.name === 'Default');
  await waitForRamp(await pageRamp([def.gamma, def.brightness, def.contrast, def.warmth]), 'the display showing Default');
  assert.equal(await page.locator('.dirty-mark').isHidden(), true);
});

test('new preset, then delete it through the confirmation in the page', async () => {
  await page.getByRole('button', { name: '+ New preset' }).click();
  await page.locator('.preset-row[data-name="Preset"][aria-selected="true"]').waitFor();
  assert.ok((await optics()).presets.some((p) => p.name === 'Preset'));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Preset name');

  await page.locator('#section-optics .editor-actions button.danger').click();
  const confirm = page.locator('#section-optics .confirm');
  await confirm.waitFor();
  assert.match(await confirm.textContent(), /Delete preset .Preset.\?/);
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await confirm.isHidden(), true);
  assert.ok((await optics()).presets.some((p) => p.name === 'Preset'));

  await page.locator('#section-optics .editor-actions button.danger').click();
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await waitFor(async () => !(await optics()).presets.some((p) => p.name === 'Preset'), { what: 'the delete' });
  await page.locator('.preset-row[data-name="Preset"]').waitFor({ state: 'detached' });
});

test('the cycle list: reorder, add and remove', async () => {
  const items = () => page.locator('.cycle-list li').evaluateAll((lis) => lis.map((li) => li.dataset.name));
  assert.deepEqual(await items(), ['Veldran Normal', 'Veldran Dark']);
  await page.getByRole('button', { name: 'Move Veldran Dark up' }).click();
  await waitFor(async () => JSON.stringify((await optics()).cycle) === '["Veldran Dark","Veldran Normal"]', { what: 'the reorder' });
  await waitFor(async () => (await items())[0] === 'Veldran Dark', { what: 'the page to show the new order' });

  await page.locator('select[aria-label="Add a preset to the cycle"]').selectOption('Day');
  await waitFor(async () => (await items()).includes('Day'), { what: 'Day in the cycle list' });
  assert.deepEqual((await optics()).cycle, ['Veldran Dark', 'Veldran Normal', 'Day']);
  assert.ok(await page.locator('.preset-row[data-name="Day"] .cycle-dot').count());

  await page.getByRole('button', { name: 'Remove Veldran Normal from the cycle' }).click();
  await waitFor(async () => !(await items()).includes('Veldran Normal'), { what: 'the removal' });
  assert.deepEqual((await optics()).cycle, ['Veldran Dark', 'Day']);
});

test('behaviour and automation switches reach the engine', async () => {
  await page.getByLabel('Fade between presets').uncheck();
  await page.getByLabel('Show a banner with the preset\u2019s name').uncheck();
  const step = page.locator('#section-optics input[aria-label="Nudge step"]');
  await step.fill('0.25');
  await step.press('Tab');
  await waitFor(async () => {
    const b = (await optics()).behavior;
    return b.fade === false && b.osd === false && b.nudge_step === 0.25;
  }, { what: 'the behaviour settings' });

  // The gamma switches; the sim keeps windows out of captures, so that box is offered.
  await page.getByLabel('Guard the gamma', { exact: false }).check();
  await page.getByLabel('Fit a preset into Windows\u2019 gamma range instead of failing').uncheck();
  await page.getByLabel('Keep the dimmer out of screen recordings and streams').check();
  await waitFor(async () => {
    const b = (await optics()).behavior;
    return b.guard === true && b.fit_band === false && b.exclude_capture === true;
  }, { what: 'the gamma settings' });
  assert.match(await page.locator('#section-optics [data-note="band"]').textContent(), /GdiIcmGammaRange to 256/);
  assert.equal(await page.locator('#section-optics [data-note="capture"]').count(), 0);

  await page.locator('select[aria-label="Preset when the game is focused"]').selectOption('Day');
  await page.locator('select[aria-label="Preset when the game loses focus"]').selectOption('');
  await page.getByLabel('Switch presets when the game gains or loses focus').check();
  await waitFor(async () => {
    const a = (await optics()).automation;
    return a.enabled === true && a.apply === 'Day' && a.revert === '';
  }, { what: 'the automation settings' });

  // The engine acts on them: the game gaining focus applies Day at once (no fade now).
  await h.sim('foreground', { exe: 'VeldranGame.exe' });
  const day = (await optics()).presets.find((p) => p.name === 'Day');
  await waitForRamp(await pageRamp([day.gamma, day.brightness, day.contrast, day.warmth]), 'auto-apply of Day');
  assert.equal((await h.sim('state')).status, "Applied 'Day'");
  assertNoPageErrors(page);
});
