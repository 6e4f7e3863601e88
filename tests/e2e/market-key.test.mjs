// The market key as a user meets it, against the demo services' market (which takes the
// built-in key and the demo key and refuses others): which key is in use, a paste that is not a
// key, and the key test offered after saving with its answer.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

const DEMO_KEY = 'ryxdemo000000001';
let h;
let browser;
let page;

before(async () => {
  h = await startHarness({ world: true, small: true });
  // The key test prices a sample item, which needs the game data in.
  const [first] = await waitFor(async () => {
    const rows = await h.api('market_query', ' a');
    return rows.length ? rows : null;
  }, { timeout: 60_000, what: 'the item index' });
  await waitFor(async () => !(await h.api('market_item', first.id, first.name)).loading, { timeout: 60_000, what: 'the game data' });
  browser = await launch();
  page = await openPage(browser, h, 'app.html#items');
  await page.locator('.it-key-state').waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

async function saveKey(text) {
  await page.fill('.it-key', text);
  await page.press('.it-key', 'Enter');
}

async function testKey() {
  await page.locator('.it-key-test').click();
  await waitFor(async () => {
    const line = await page.locator('.it-key-test-line').textContent();
    return !/Testing/.test(line) && line;
  }, { timeout: 60_000, what: 'the key test answer' });
  return page.locator('.it-key-test-line').textContent();
}

test('a fresh profile names the built-in key, and the key test answers with a sample price', async () => {
  assert.match(await page.locator('.it-key-state').textContent(), /Key in use: the built-in key/);
  assert.match(await testKey(), /Key OK — sample: .+ flea [\d.]+[kM]?/);
  assertNoPageErrors(page);
});

test('a paste that is not a key asks before it is saved', async () => {
  const before = await h.api('get_data_source');
  await saveKey('not a key!!');
  const dialog = page.locator('.choice-box', { hasText: 'does not look like a market key' });
  await dialog.waitFor();
  await dialog.locator('button', { hasText: 'Cancel' }).click();
  assert.deepEqual(await h.api('get_data_source'), before);
  assert.match(await page.locator('.it-key-state').textContent(), /built-in key/);
});

test('after saving, the key test is offered: a refused key fails, the demo key works', async () => {
  await saveKey('wrongkey12345678');
  await page.locator('.it-key-test-line', { hasText: 'Key saved' }).waitFor();
  assert.match(await page.locator('.it-key-state').textContent(), /Key in use: yours/);
  assert.match(await testKey(), /Key test failed/);

  await saveKey(DEMO_KEY);
  await page.locator('.it-key-test-line', { hasText: 'Key saved' }).waitFor();
  assert.match(await testKey(), /Key OK/);
  assertNoPageErrors(page);
});
