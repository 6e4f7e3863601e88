// A game-data service that cannot be reached: the dashboard and the status line say the data
// could not be loaded and why, the item card stops waiting, and "Try again" loads again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

const SHOTS = process.env.RYX_UI_SHOTS || '';
let h;
let browser;

before(async () => {
  // Nothing listens on the discard port: every dump request is refused at once.
  h = await startHarness({ demo: false, env: { RYX_DUMP_BASE: 'http://127.0.0.1:9' } });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

test('a failed game-data load is shown with a way to try again', async () => {
  const state = await waitFor(async () => {
    const s = await h.api('get_state');
    return typeof s.data_error === 'string' && s;
  }, { timeout: 20_000, what: 'the failed load' });
  assert.match(state.status, /^\/\/ game data could not be loaded: /);

  const card = await h.api('market_item', 'crate', 'Crate');
  assert.equal(card.loading, false);
  assert.equal(card.error, state.data_error);

  const page = await openPage(browser, h, 'app.html#dashboard');
  const notice = page.locator('.dash-data .data-failed');
  await notice.waitFor();
  assert.match(await notice.textContent(), /^The game data could not be loaded\. \(.+\) Try again$/);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: `${SHOTS}/dashboard-data-failed.png` });
  }
  await notice.locator('button', { hasText: 'Try again' }).click();
  await page.locator('#toast', { hasText: 'Loading the game data again' }).waitFor();
  // The retry ran and failed the same way: the notice stays.
  await waitFor(async () => typeof (await h.api('get_state')).data_error === 'string', { what: 'the retry' });
  await notice.waitFor();
  assertNoPageErrors(page);
});
