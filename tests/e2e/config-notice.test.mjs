// The Dashboard when the configuration file could not be read: the notice says so, where the copy
// is and that defaults are in use, until the user has read it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { assertNoPageErrors, launch, openPage, startHarness } from './harness.mjs';

let h;
let browser;
let page;

before(async () => {
  // Valid JSON, but not an object: the program cannot use it. With the game data's service there,
  // a failed data load does not take the status line over (the newest message holds it).
  h = await startHarness({ config: ['not', 'a', 'configuration'], small: true });
  browser = await launch();
  page = await openPage(browser, h, 'app.html');
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

test('the notice names the kept copy and the defaults, and goes once read', async () => {
  const notice = page.locator('.dash-config-notice');
  await notice.waitFor();
  const text = await notice.textContent();
  assert.match(text, /could not be read/);
  assert.match(text, /default settings are in use/);
  assert.ok(text.includes(join(h.appdata, 'RyxHelper', 'config.json.bad')), text);
  await page.locator('.dash-status', { hasText: 'config unreadable' }).waitFor();
  await notice.getByRole('button', { name: 'OK' }).click();
  assert.equal(await notice.isHidden(), true);
  // The next polls leave it gone.
  await page.waitForTimeout(1800);
  assert.equal(await notice.isHidden(), true);
  assertNoPageErrors(page);
});
