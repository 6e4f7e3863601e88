// The Widgets section against the harness: the feed's address as the engine bound it, copying it,
// the diagnostics page handed to open_url, the feed answering at that address, and the feed off.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { assertNoPageErrors, launch, openPage, startHarness } from './harness.mjs';

const SHOTS = '/tmp/ui-shots/pages-settings';
let browser;
const harnesses = [];

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  for (const h of harnesses) await h.stop();
});

async function start(config) {
  const h = await startHarness({ demo: false, config });
  harnesses.push(h);
  return h;
}

test('the feed is on: its address, copy, diagnostics through open_url', async () => {
  // A port of its own, away from the default range other harnesses scan.
  const first = 20000 + Math.floor(Math.random() * 30000);
  const h = await start({ icue_port: first });
  const info = await h.api('icue_info');
  assert.equal(info.enabled, true);
  assert.ok(info.port >= first && info.port < first + 8, `port ${info.port}`);

  const page = await openPage(browser, h, 'app.html#widgets');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const opened = [];
  await page.route('**/api/open_url', (route) => {
    opened.push(JSON.parse(route.request().postData()));
    return route.continue();
  });
  const section = page.locator('#section-widgets');
  const address = section.getByLabel('Feed address');
  await address.waitFor();
  assert.equal(await address.inputValue(), info.url);
  assert.equal(await section.locator('.wid-pill').textContent(), 'Feed on');
  assert.equal(await section.getByLabel('Diagnostics address').inputValue(), `${info.url}/diag.html`);

  await section.getByRole('button', { name: 'Copy' }).click();
  assert.match(await page.locator('#toast').textContent(), /copied/i);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), info.url);

  await section.getByRole('button', { name: 'Open diagnostics page' }).click();
  await page.locator('#toast', { hasText: 'diagnostics' }).waitFor();
  assert.deepEqual(opened, [[`${info.url}/diag.html`]]);

  // The address shown is the one the feed answers at.
  const feed = await (await fetch(`${info.url}/shopping.json`)).json();
  assert.ok(['loading', 'empty', 'ok'].includes(feed.state), JSON.stringify(feed));

  await page.screenshot({ path: `${SHOTS}/widgets.png` });
  assertNoPageErrors(page);
  await page.close();
});

test('the feed is off: a calm message, no address', async () => {
  const h = await start({ icue_bridge: false });
  assert.equal((await h.api('icue_info')).enabled, false);
  const page = await openPage(browser, h, 'app.html#widgets');
  const section = page.locator('#section-widgets');
  await section.getByText('The widget feed is off').waitFor();
  assert.equal(await section.locator('.wid-pill').textContent(), 'Feed off');
  assert.equal(await section.getByLabel('Feed address').count(), 0);
  await page.screenshot({ path: `${SHOTS}/widgets-off.png` });
  assertNoPageErrors(page);
  await page.close();
});
