// The Quests section against the harness with the demo data: tracking with prerequisites, stars,
// the links between quests, the wiki guide (from a stand-in wiki on loopback) and the shopping list.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { startHarness, launch, openPage, assertNoPageErrors, waitFor } from './harness.mjs';

// Article titles as the program asks for them: the last segment of the link.
const GUIDE_TITLE = 'Guided_quest';
const BROKEN_TITLE = 'Broken_quest';

// A stand-in for the wiki's api.php: one article with a guide section, one that fails, and every
// other title without a guide.
function startWiki() {
  const server = createServer((req, res) => {
    const q = new URL(req.url, 'http://127.0.0.1').searchParams;
    const page = q.get('page');
    const json = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (page === BROKEN_TITLE) return json(503, { error: 'down' });
    if (q.get('prop') === 'sections') {
      const sections = page === GUIDE_TITLE ? [{ line: 'Rewards', index: '1' }, { line: ' Guide ', index: '2' }] : [];
      return json(200, { parse: { sections } });
    }
    return json(200, { parse: { wikitext: { '*': "== Guide ==\nGo to the '''old bunker''' and take [[Rusty key|the key]].\n* Leave by the river" } } });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const wikiLink = (title) => `https://wiki.veldran.example/wiki/${title}`;

// Every prerequisite of a quest, direct or not.
function ancestors(byId, id) {
  const seen = new Set();
  const walk = (qid) => {
    for (const r of (byId.get(qid) || {}).requires || []) {
      if (r.id && !seen.has(r.id)) {
        seen.add(r.id);
        walk(r.id);
      }
    }
  };
  walk(id);
  seen.delete(id);
  return seen;
}

describe('quests section', () => {
  let h;
  let wiki;
  let browser;
  let page;
  let quests;
  let byId;

  const statuses = async () => new Map((await h.api('get_quests')).quests.map((q) => [q.id, q]));
  const openQuest = async (quest) => {
    await page.click(`.q-trader[data-trader="${quest.trader}"]`);
    await page.click(`.q-row[data-id="${quest.id}"]`);
    await page.waitForSelector(`.q-detail .q-title >> text="${quest.name}"`);
  };

  before(async () => {
    wiki = await startWiki();
    h = await startHarness({ env: { RYX_WIKI_API: `http://127.0.0.1:${wiki.address().port}/api.php` } });
    quests = await waitFor(async () => {
      const r = await h.api('get_quests');
      return r.quests.length ? r.quests : null;
    }, { timeout: 60_000, what: 'the quest list' });
    byId = new Map(quests.map((q) => [q.id, q]));
    browser = await launch();
    page = await openPage(browser, h, 'app.html#quests');
    await page.waitForSelector('.q-row');
  });

  after(async () => {
    if (browser) await browser.close();
    if (h) await h.stop();
    if (wiki) wiki.close();
  });

  test('lists every quest by trader and finds quests by name or trader', async () => {
    const traders = [...new Set(quests.map((q) => q.trader || '?'))];
    assert.equal(await page.locator('.q-trader').count(), traders.length + 1);
    assert.equal(await page.locator('.q-row').count(), quests.length);
    const trader = quests.find((q) => q.trader).trader;
    await page.click(`.q-trader[data-trader="${trader}"]`);
    assert.equal(await page.locator('.q-row').count(), quests.filter((q) => q.trader === trader).length);

    const target = quests.find((q) => q.trader && q.name.length > 8);
    await page.fill('.q-search', target.name.toLowerCase());
    await page.waitForSelector('.q-detail .q-title');
    const shown = await page.locator('.q-row').evaluateAll((rows) => rows.map((r) => r.dataset.id));
    assert.ok(shown.includes(target.id));
    for (const id of shown) assert.ok(byId.get(id).name.toLowerCase().includes(target.name.toLowerCase()) ||
      (byId.get(id).trader || '').toLowerCase().includes(target.name.toLowerCase()));
    // The first match is opened at once.
    assert.equal(await page.textContent('.q-detail .q-title'), byId.get(shown[0]).name);
    // The trader counts are those of the matches.
    const counts = await page.locator('.q-trader').evaluateAll((bs) => bs.map((b) => [b.dataset.trader, b.querySelector('.q-count').textContent]));
    const all = counts.find(([t]) => t === '');
    assert.equal(all[1], String(shown.length));
    const mine = counts.find(([t]) => t === target.trader);
    assert.equal(mine[1], `0/${shown.filter((id) => byId.get(id).trader === target.trader).length}`);
    await page.press('.q-search', 'Escape');
    assert.equal(await page.inputValue('.q-search'), '');
  });

  test('done marks the quest and all its prerequisites; active and clear touch only the quest', async () => {
    const deep = quests.find((q) => q.trader && ancestors(byId, q.id).size >= 2 &&
      [...ancestors(byId, q.id)].every((id) => byId.has(id)));
    assert.ok(deep, 'the demo data has a quest with a chain of prerequisites');
    const prior = ancestors(byId, deep.id);
    await openQuest(deep);
    await page.click('.q-status-btn[data-status=done]');
    await page.waitForSelector('.q-status-btn[data-status=done][aria-pressed=true]');
    let now = await statuses();
    assert.equal(now.get(deep.id).status, 'done');
    for (const id of prior) assert.equal(now.get(id).status, 'done', `prerequisite ${byId.get(id).name}`);
    assert.ok(await page.locator(`.q-row.q-done[data-id="${deep.id}"]`).count());
    assert.match(await page.textContent('#toast'), new RegExp(`${prior.size} prior quest`));

    const direct = deep.requires[0];
    await page.click(`.q-links .q-chip[data-id="${direct.id}"]`);
    await page.waitForSelector(`.q-detail .q-title >> text="${direct.name}"`);
    await page.click('.q-status-btn[data-status=active]');
    await page.waitForSelector('.q-status-btn[data-status=active][aria-pressed=true]');
    now = await statuses();
    assert.equal(now.get(direct.id).status, 'active');
    assert.equal(now.get(deep.id).status, 'done');

    await page.click('.q-back');
    await page.waitForSelector(`.q-detail .q-title >> text="${deep.name}"`);
    await page.click('.q-status-btn[data-status=clear]');
    await page.waitForSelector('.q-status-now >> text="not tracked"');
    now = await statuses();
    assert.equal(now.get(deep.id).status, null);
    assert.equal(now.get(direct.id).status, 'active');
    for (const id of prior) if (id !== direct.id) assert.equal(now.get(id).status, 'done');
    // Leave nothing tracked for the shopping list test.
    for (const [id, q] of now) if (q.status) await h.api('quest_set_status', id, '');
    await h.idle();
  });

  test('requires and unlocks lead to the linked quests; the star is stored', async () => {
    const quest = quests.find((q) => q.trader && q.unlocks.length && q.requires.length && byId.has(q.requires[0].id));
    await openQuest(quest);
    const reqChips = await page.locator('.q-links:has(h2:text("Requires")) .q-chip').count();
    const unlChips = await page.locator('.q-links:has(h2:text("Unlocks")) .q-chip').count();
    assert.equal(reqChips, quest.requires.length);
    assert.equal(unlChips, quest.unlocks.length);
    const next = quest.unlocks[0];
    await page.click(`.q-links:has(h2:text("Unlocks")) .q-chip[data-id="${next.id}"]`);
    await page.waitForSelector(`.q-detail .q-title >> text="${next.name}"`);
    assert.ok(await page.locator(`.q-row[data-id="${next.id}"][aria-current=true]`).count(), 'the linked quest is selected in the list');

    await page.click('.q-star');
    await page.waitForSelector('.q-star[aria-pressed=true]');
    assert.equal((await statuses()).get(next.id).fav, true);
    await page.click('.q-star');
    await page.waitForSelector('.q-star[aria-pressed=false]');
    assert.equal((await statuses()).get(next.id).fav, false);
  });

  test('the wiki guide is shown with its attribution, and a failing wiki calmly', async () => {
    const [guided, broken, plain] = quests.filter((q) => q.trader && q.wiki).slice(0, 3);
    // The data's links name other articles: point three quests' pages at the stand-in's titles.
    await page.route('**/api/get_quests', async (route) => {
      const response = await route.fetch();
      const body = await response.json();
      for (const q of body.quests) {
        if (q.id === guided.id) q.wiki = wikiLink(GUIDE_TITLE);
        if (q.id === broken.id) q.wiki = wikiLink(BROKEN_TITLE);
      }
      await route.fulfill({ response, json: body });
    });
    await page.reload();
    await page.waitForSelector('.q-row');

    await openQuest(guided);
    await page.waitForSelector('.q-guide-text');
    assert.equal(await page.textContent('.q-guide-text'), 'Go to the old bunker and take the key.\n\u2022 Leave by the river');
    assert.match(await page.textContent('.q-guide-foot'), /community wiki.*CC BY-SA/);
    await page.click('.q-guide-foot a');
    await waitFor(async () => (await h.sim('state')).opened_urls.includes(wikiLink(GUIDE_TITLE)),
      { what: 'the article opened in the browser' });

    await openQuest(broken);
    await page.waitForSelector('.q-guide-msg');
    assert.match(await page.textContent('.q-guide-msg'), /could not be reached/);
    assert.ok(await page.locator('.q-retry').count());

    await openQuest(plain);
    await page.waitForSelector('.q-guide-msg');
    assert.match(await page.textContent('.q-guide-msg'), /no guide section/);
    await page.unroute('**/api/get_quests');
  });

  test('the shopping list waits for the needs, is empty without active quests, then sums them', async () => {
    // The first answers say the needs are still loading: the page shows so and asks again.
    let asked = 0;
    await page.route('**/api/get_shopping_list', (route) => (++asked <= 2
      ? route.fulfill({ json: { loading: true } }) : route.continue()));
    await page.click('.q-tab >> text=Shopping list');
    await page.waitForSelector('.q-shop .q-loading');
    await page.waitForSelector('.q-shop-empty', { timeout: 30_000 });
    assert.ok(asked >= 3);
    await page.unroute('**/api/get_shopping_list');
    assert.deepEqual(await h.api('get_shopping_list'), []);

    await page.click('.q-tab >> text=Tracker');
    const needy = quests.filter((q) => q.trader && q.objectives.some((o) => /^(Hand over|Find) \d+x [^—]*$/.test(o))).slice(0, 2);
    for (const quest of needy) {
      await openQuest(quest);
      await page.click('.q-status-btn[data-status=active]');
      await page.waitForSelector('.q-status-btn[data-status=active][aria-pressed=true]');
    }
    const rows = await waitFor(async () => {
      const r = await h.api('get_shopping_list');
      return Array.isArray(r) && r.length ? r : null;
    }, { what: 'shopping rows' });
    await page.click('.q-tab >> text=Shopping list');
    await page.waitForSelector('.q-shop-table');
    const shown = await page.locator('.q-shop-table tbody tr').evaluateAll((trs) => trs.map((tr) => ({
      id: tr.dataset.id,
      count: tr.querySelector('.q-shop-count').textContent,
      fir: !!tr.querySelector('.q-fir'),
      icon: !!tr.querySelector('img'),
    })));
    assert.deepEqual(shown, rows.map((r) => ({ id: r.id, count: `${r.count}\u00d7`, fir: r.fir, icon: !!r.icon })));
    assert.match(await page.textContent('.q-shop-head'), new RegExp(`${needy.length} active quests \u00b7 ${rows.length} item`));
    assertNoPageErrors(page);
  });
});
