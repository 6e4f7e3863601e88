// The Dashboard against the harness: the first-run tour, the preset row applying presets on the
// display, the quick actions, the polled status line and game state, and the update banner.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

const DISPLAY = '\\\\.\\DISPLAY1';
let h;
let browser;
let page;
let manifest;

function preset(name, gamma, brightness, contrast, warmth, dim, hotkey) {
  return { name, gamma, brightness, contrast, warmth, dim, hotkey, monitor: 'All monitors', lock: [] };
}

before(async () => {
  // A release manifest announcing a newer version, for the automatic update check.
  manifest = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ version: '9.9.9', url: 'https://127.0.0.1:9/RyxHelper.exe', notes: 'Test release' }));
  });
  await new Promise((r) => manifest.listen(0, '127.0.0.1', r));
  const manifestUrl = `http://127.0.0.1:${manifest.address().port}/manifest.json`;
  h = await startHarness({
    config: {
      presets: [
        preset('Default', 1, 0, 1, 0, 0, 'ctrl+alt+1'),
        preset('Night', 0.85, -0.05, 0.97, 55, 15, 'ctrl+alt+5'),
        preset('Day', 1.0, 0.05, 1.05, 0, 0, ''),
        preset('Spare', 1.3, 0, 1, 0, 0, ''),
      ],
      ab_list: ['Night', 'Day'],
      reset_hotkey: 'ctrl+alt+0',
      fade_enabled: false,
      game_exes: ['VeldranGame.exe'],
      update_manifest_url: manifestUrl,
    },
  });
  // The automatic check writes the status line when it finds the release; let it land before
  // the tests read the status line.
  await waitFor(async () => (await h.api('get_state')).update === '9.9.9', { timeout: 20_000, what: 'the update check' });
  browser = await launch();
  page = await openPage(browser, h, 'app.html#dashboard');
  await page.locator('.dash-preset').first().waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
  if (manifest) await new Promise((r) => manifest.close(r));
});

function pageRamp(values) {
  return page.evaluate(async (v) => (await import('./js/sections/optics.js')).buildRamp(...v), values);
}

async function waitForRamp(expected, what) {
  await waitFor(async () => {
    const ramp = (await h.sim('state')).ramps[DISPLAY];
    return JSON.stringify({ r: ramp.r, g: ramp.g, b: ramp.b }) === JSON.stringify(expected);
  }, { what });
}

test('the first-run tour shows until it is dismissed, and stays dismissed', async () => {
  const tour = page.locator('.dash-tour');
  await tour.waitFor();
  assert.match(await tour.textContent(), /1\/3/);
  await tour.getByRole('button', { name: 'Next' }).click();
  await tour.getByRole('button', { name: 'Next' }).click();
  assert.match(await tour.textContent(), /3\/3/);
  await tour.getByRole('button', { name: 'Got it' }).click();
  assert.equal(await tour.isHidden(), true);
  await waitFor(async () => (await h.api('get_state')).tour_seen === true, { what: 'tour_seen' });
  await page.reload();
  await page.locator('.dash-preset').first().waitFor();
  assert.equal(await page.locator('.dash-tour').isHidden(), true);
});

test('the preset row applies presets on the display and the page shows what is on screen', async () => {
  const row = page.locator('.dash-preset');
  // The default first, then the cycle list, with their hotkeys.
  assert.deepEqual(await row.evaluateAll((bs) => bs.map((b) => b.dataset.name)), ['Default', 'Night', 'Day']);
  assert.equal(await page.locator('.dash-preset[data-name="Night"] .kbd').textContent(), 'Ctrl+Alt+5');
  assert.equal(await page.locator('.dash-preset[data-name="Day"] .kbd').count(), 0);

  await page.locator('.dash-preset[data-name="Night"]').click();
  await waitForRamp(await pageRamp([0.85, -0.05, 0.97, 55]), "Night's ramp");
  await page.locator('.dash-preset[data-name="Night"].active').waitFor();
  await page.locator('.dash-status', { hasText: "Applied 'Night'" }).waitFor();
  assert.equal((await h.sim('state')).status, "Applied 'Night'");
  assert.equal(await page.locator('.dash-preset-name').textContent(), 'Night');
  assert.equal(await page.locator('.tile[data-key="g"] .value').textContent(), '0.85');
  assert.equal(await page.locator('.tile[data-key="w"] .value').textContent(), '55%');
  assert.equal(await page.locator('.tile[data-key="d"] .value').textContent(), '15%');
  const dimmer = (await h.sim('state')).dimmer;
  assert.ok(dimmer.visible, 'the dimmer shows for dim 15');
});

test('quick actions: reset, overlay and search, with their hotkeys', async () => {
  assert.equal(await page.locator('button[data-op="reset_display"] .kbd').textContent(), 'Ctrl+Alt+0');
  await page.locator('button[data-op="reset_display"]').click();
  await waitForRamp(await pageRamp([1, 0, 1, 0]), 'the neutral ramp');
  await page.locator('.dash-status', { hasText: 'Display reset to default' }).waitFor();
  await page.locator('.tile[data-key="g"] .value', { hasText: '1.00' }).waitFor();
  // The editor still names Night, but Night is not what the screen shows.
  assert.equal((await h.api('get_state')).preset, 'Night');
  await page.locator('.dash-preset-name', { hasText: 'Display reset \u2014 editing Night' }).waitFor();
  assert.equal(await page.locator('.dash-preset.active').count(), 0);

  // Every quick action says it did something.
  const toast = page.locator('#toast.show');
  await page.locator('button[data-op="toggle_overlay"]').click();
  await waitFor(async () => (await h.sim('state')).overlay.visible, { what: 'the overlay to show' });
  await toast.filter({ hasText: 'Overlay shown or hidden' }).waitFor();
  await page.locator('button[data-op="show_quick"]').click();
  await waitFor(async () => (await h.sim('state')).palette.visible, { what: 'the search palette to show' });
  await toast.filter({ hasText: 'Quick search opened' }).waitFor();
});

test('the polled game state and status line follow the engine', async () => {
  const pill = page.locator('.dash-game .pill');
  assert.equal(await pill.textContent(), 'Game not running');
  await h.sim('foreground', { exe: 'VeldranGame.exe' });
  await page.locator('.dash-game .pill.pill-good', { hasText: 'Game in focus' }).waitFor();
  // A change made elsewhere (a hotkey) shows up without any click in the page.
  await h.sim('hotkey', { combo: 'ctrl+alt+1' });
  await page.locator('.dash-status', { hasText: "Applied 'Default'" }).waitFor();
  await page.locator('.dash-preset[data-name="Default"].active').waitFor();
  await h.sim('foreground', { exe: 'explorer.exe' });
  await page.locator('.dash-game .pill', { hasText: 'Game not running' }).waitFor();
});

test('a newer release shows the banner and Install starts the update', async () => {
  const banner = page.locator('.dash-update');
  await banner.waitFor();
  assert.match(await banner.textContent(), /Version 9\.9\.9 is available/);
  assert.equal((await h.api('get_state')).update, '9.9.9');
  const before = (await h.sim('state')).status;
  await banner.getByRole('button', { name: 'Install now' }).click();
  assert.equal(await banner.getByRole('button').isDisabled(), true);
  // The engine takes the update in hand (in this build it reports why it cannot download it).
  const status = await waitFor(async () => {
    const s = (await h.sim('state')).status;
    return s !== before && /download|dev mode|installing/.test(s) ? s : null;
  }, { what: 'the update to start' });
  await page.locator('.dash-status', { hasText: status }).waitFor();
  assertNoPageErrors(page);
});
