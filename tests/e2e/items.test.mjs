// The Items section against the harness with the demo data and a stand-in market service on
// loopback: the typeahead, the item card (its loading state, prices, uses, armour classes), stars
// and the starred list, and the data source (PvE switch, a market key that is never shown again).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness, launch, openPage, assertNoPageErrors, waitFor } from './harness.mjs';

const KEY = 'e2e-market-key-7Q';

// Market records for whatever is asked, with fixed prices; remembers the keys and paths it saw.
function startMarket() {
  const seen = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    seen.push({ path: url.pathname, key: req.headers['x-api-key'] });
    const name = url.searchParams.get('q') || '';
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify([{
      name, shortName: name, price: 123456, avg24hPrice: 120000.7, avg7daysPrice: 98765, diff24h: 2.5, diff7days: -1,
      traderName: 'Broker', traderPriceRub: 4000,
    }]));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, seen })));
}

describe('items section', () => {
  let h;
  let market;
  let browser;
  let page;

  const card = (id, name) => h.api('market_item', id, name);
  const storedKey = () => JSON.parse(readFileSync(join(h.appdata, 'RyxHelper', 'config.json'), 'utf8')).veldran_api_key;
  async function search(text, pickName) {
    await page.fill('.it-search', text);
    await page.waitForSelector(`.it-result >> text="${pickName}"`);
    await page.click(`.it-result >> text="${pickName}"`);
  }

  before(async () => {
    market = await startMarket();
    h = await startHarness({ env: { RYX_MARKET_BASE: `http://127.0.0.1:${market.server.address().port}/api/v1/` } });
    await waitFor(async () => (await h.api('market_query', '762x35')).length, { timeout: 60_000, what: 'the item index' });
    const first = (await h.api('market_query', '762x35'))[0];
    await waitFor(async () => !(await card(first.id, first.name)).loading, { timeout: 60_000, what: 'the game data' });
    browser = await launch();
    page = await openPage(browser, h, 'app.html#items');
    await page.waitForSelector('.it-empty');
  });

  after(async () => {
    if (browser) await browser.close();
    if (h) await h.stop();
    if (market) market.server.close();
  });

  test('the typeahead lists the index hits and opens the card by keyboard after its loading state', async () => {
    const hits = await h.api('market_query', '762x35 b');
    assert.ok(hits.length >= 2);
    // The first answers say the game data is still loading: the card says so and asks again.
    let asked = 0;
    await page.route('**/api/market_item', (route) => (++asked <= 2 ? route.fulfill({ json: { loading: true } }) : route.continue()));
    await page.fill('.it-search', '762x35 b');
    await waitFor(async () => (await page.locator('.it-result').count()) === hits.length, { what: 'the suggestions' });
    assert.deepEqual(await page.locator('.it-result').evaluateAll((li) => li.map((x) => x.dataset.id)), hits.map((r) => r.id));
    await page.press('.it-search', 'ArrowDown');
    await page.press('.it-search', 'Enter');
    await page.waitForSelector('.it-loading:has-text("game data")');
    await page.waitForSelector(`.it-card[data-state=ready] .it-title >> text="${hits[1].name}"`);
    assert.ok(asked >= 3);
    await page.unroute('**/api/market_item');
    assert.ok(await page.locator('.it-results').isHidden());

    const expected = await card(hits[1].id, hits[1].name);
    assert.ok(expected.ammo, 'a round of ammunition');
    assert.equal(await page.textContent('.it-price-main .it-price-value'), '123,456 \u20bd \u25b2');
    const others = await page.locator('.it-price:not(.it-price-main) .it-price-value').allTextContents();
    assert.deepEqual(others, ['120,000 \u20bd', '98,765 \u20bd']);
    const stats = await page.locator('.it-stat-value').allTextContents();
    assert.deepEqual(stats, [String(expected.ammo.pen), String(expected.ammo.damage)]);
    const kinds = await page.locator('.it-card .ref-block').evaluateAll((b) => b.map((x) => x.dataset.kind));
    assert.deepEqual(kinds, [1, 2, 3, 4, 5, 6].map((c) => (expected.ammo.pen >= c * 10 ? 'green'
      : expected.ammo.pen >= c * 10 - 10 ? 'amber' : 'none')));
    if (expected.trader_sell) assert.match(await page.textContent('.it-sell'), new RegExp(expected.trader_sell.name));
  });

  test('the card lists the quests, hideout, barters and crafts of the item', async () => {
    // An item that some quest asks for by name.
    const quests = (await h.api('get_quests')).quests;
    let chosen = null;
    for (const q of quests) {
      for (const o of q.objectives) {
        const m = /^Hand over \d+x (.+?)( \(FIR\))?( \(.*\))?$/.exec(o);
        if (!m) continue;
        const hit = (await h.api('market_query', m[1].toLowerCase())).find((r) => r.name === m[1]);
        if (hit) chosen = hit;
        if (chosen) break;
      }
      if (chosen) break;
    }
    assert.ok(chosen);
    const expected = await card(chosen.id, chosen.name);
    await search(chosen.name.toLowerCase(), chosen.name);
    await page.waitForSelector(`.it-card[data-state=ready] .it-title >> text="${chosen.name}"`);
    const section = (title) => page.locator(`.it-sec:has(h2:has-text("${title}")) li`);
    assert.equal(await section('Used in quests').count(), expected.quests.length);
    assert.ok(expected.quests.length > 0);
    assert.equal(await section('Needed for the hideout').count(), expected.hideout.length);
    assert.equal(await section('How to get it').count(), expected.barters.length + expected.crafts.length);
    assert.equal(await section('Traded in barters').count(), expected.barters_using.length);
    const firstQuest = await section('Used in quests').first().textContent();
    assert.ok(firstQuest.startsWith(`${expected.quests[0].count}\u00d7`) && firstQuest.includes(expected.quests[0].name));
  });

  test('an item kept off the flea market says so and shows no price', async () => {
    const candidates = await h.api('market_query', 'armored');
    let off = null;
    for (const c of candidates) if ((await card(c.id, c.name)).noFlea) { off = c; break; }
    assert.ok(off, 'the demo data has an item kept off the flea market');
    await search('armored', off.name);
    await page.waitForSelector('.it-noflea');
    assert.equal(await page.locator('.it-price-main').count(), 0);
  });

  test('a star pins the item; the starred list shows it with its price and opens it', async () => {
    const name = await page.textContent('.it-card .it-title');
    await page.click('.it-star');
    await page.waitForSelector('.it-star[aria-pressed=true]');
    const favs = await h.api('get_favorites');
    assert.deepEqual(favs.map((f) => f.name), [name]);
    await page.waitForSelector(`.it-fav[data-name="${name}"]`);
    assert.equal(await page.textContent(`.it-fav[data-name="${name}"] .it-fav-price`), favs[0].noFlea ? 'no flea' : '123,456 \u20bd');

    await search('762x35 b', (await h.api('market_query', '762x35 b'))[0].name);
    await page.waitForSelector('.it-star[aria-pressed=false]');
    await page.click(`.it-fav[data-name="${name}"]`);
    await page.waitForSelector(`.it-card[data-state=ready] .it-title >> text="${name}"`);
    await page.waitForSelector('.it-star[aria-pressed=true]');
    await page.click('.it-star');
    await page.waitForSelector('.it-star[aria-pressed=false]');
    assert.deepEqual(await h.api('get_favorites'), []);
    await page.waitForSelector('.it-favs >> text=/Star an item/');
  });

  test('the data source switches PvE and takes a new key without ever showing it', async () => {
    await page.click('.it-switch');
    await waitFor(async () => (await h.api('get_data_source')).pve === true, { what: 'PvE on' });
    await page.waitForSelector('.it-switch:checked');
    await page.click('.it-switch');
    await waitFor(async () => (await h.api('get_data_source')).pve === false, { what: 'PvE off' });

    const before = storedKey();
    await page.click('.it-source button:has-text("Save key")');
    assert.equal(storedKey(), before, 'a blank entry keeps the stored key');

    await page.fill('.it-key', `  ${KEY}  `);
    await page.press('.it-key', 'Enter');
    await waitFor(() => storedKey() !== before, { what: 'the key stored' });
    assert.ok(!storedKey().includes(KEY), 'the key is not stored in clear');
    assert.equal((await h.api('get_data_source')).has_key, true);
    await page.waitForSelector('.it-key-state >> text=/Key in use: yours/');
    assert.equal(await page.inputValue('.it-key'), '');
    const everything = await page.evaluate(() => document.documentElement.outerHTML +
      [...document.querySelectorAll('input')].map((i) => i.value).join('|'));
    assert.ok(!everything.includes(KEY), 'the page never holds the key');

    // Prices are asked for with the new key from now on.
    market.seen.length = 0;
    await search('762x35 b', (await h.api('market_query', '762x35 b'))[0].name);
    await page.waitForSelector('.it-price-main');
    assert.ok(market.seen.some((s) => s.key === KEY && s.path === '/api/v1/item'));
    assertNoPageErrors(page);
  });
});
