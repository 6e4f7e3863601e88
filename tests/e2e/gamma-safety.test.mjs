// Displays that do not show a ramp as loaded, against the harness: an HDR display is named on the
// dashboard and in the status line, and a display holding ramps to Windows' band gets the fitted
// ramp with the status that says so.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

let h;
let browser;
let page;

function preset(name, gamma, brightness, contrast, warmth, dim) {
  return { name, gamma, brightness, contrast, warmth, dim, hotkey: '', monitor: 'All monitors', lock: [] };
}

before(async () => {
  h = await startHarness({
    env: { RYX_SIM_DISPLAYS: JSON.stringify([{ band: true }, { hdr: true, x: 1920 }]) },
    config: {
      presets: [preset('Default', 1, 0, 1, 0, 0), preset('Ember', 1.0, -0.2, 1.0, 100, 20)],
      fade_enabled: false,
    },
  });
  browser = await launch();
  page = await openPage(browser, h, 'app.html#dashboard');
  await page.locator('.dash-preset').first().waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

test('an HDR display is named instead of a success, and a ramp outside the band is fitted into it', async () => {
  await h.api('apply_preset', 'Ember');
  const note = page.locator('.dash-hdr');
  await note.waitFor();
  assert.match(await note.textContent(), /HDR is on for Display 2/);
  await waitFor(async () => (await h.sim('state')).status === '// gamma bypassed on Display 2 \u2014 HDR is on',
    { what: 'the bypassed status' });
  const state = await h.sim('state');
  assert.ok(state.dimmer.visible, 'the dimmer still shows for dim 20');
  assert.equal(state.ramps['\\\\.\\DISPLAY2'].b[255], 65535, 'nothing is loaded where HDR bypasses it');
  // Full warmth takes blue's top far below identity; display 1 holds the ramp fitted into the band.
  const blue = state.ramps['\\\\.\\DISPLAY1'].b;
  assert.ok(blue[255] >= (255 - 127) * 256 && blue[255] < 65535, `blue top ${blue[255]}`);

  assertNoPageErrors(page);
});
