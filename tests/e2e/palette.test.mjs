// The search palette end to end: typing, keyboard selection across the groups, the three actions
// (preset, item card, quest card), hiding and dragging, against the engine with the demo data.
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
  // The quest records and the item index arrive with the data loads shortly after the start.
  await waitFor(async () => (await h.api('palette_query', 'supply')).quests.length > 0,
    { timeout: 30_000, what: 'the quest data' });
  await waitFor(async () => (await h.api('palette_query', 'barrel')).items.length > 0,
    { timeout: 30_000, what: 'the item index' });
});

after(async () => {
  await browser?.close();
  await h?.stop();
});

async function palette() {
  const page = await openPage(browser, h, 'palette.html', { width: 560, height: 660 });
  await page.locator('.result').first().waitFor();
  return page;
}

async function typeQuery(page, text) {
  await page.locator('#q').fill(text);
  await waitFor(async () => (await page.locator('#q').inputValue()) === text);
}

const selectedText = (page) => page.locator('.result.selected .result-name').textContent();
const selectedKind = (page) => page.locator('.result.selected').getAttribute('data-kind');
const midRamp = (state) => Object.values(state.ramps)[0].r[128];

async function shot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

test('Up and Down walk the results across groups; Enter on a preset applies it and hides the palette', async () => {
  await h.sim('foreground', { exe: GAME_EXE });
  await h.sim('hotkey', { combo: 'f10' });
  await waitFor(async () => (await h.sim('state')).palette.visible, { what: 'the palette shown' });
  const page = await palette();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');

  const want = await h.api('palette_query', 'night');
  const next = ['items', 'quests'].find((k) => want[k].length > 0);
  assert.equal(want.presets.length, 6);
  assert.ok(next, 'the demo data has items or quests named like the night presets');
  await typeQuery(page, 'night');
  await page.locator(`.result-${next}`).first().waitFor();
  const heads = ['Presets', want.items.length && 'Items', want.quests.length && 'Quests'].filter(Boolean);
  assert.deepEqual(await page.locator('.group-head').allTextContents(), heads);
  assert.equal(await page.locator('.result-presets').count(), 6);
  assert.equal(await selectedText(page), 'Night');
  await shot(page, 'palette-results');

  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await selectedKind(page), next, 'the sixth Down passes the heading to the next group');
  assert.equal(await selectedText(page), want[next][0].name);
  await page.keyboard.press('ArrowUp');
  assert.equal(await selectedText(page), want.presets[5].name);
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowUp');
  assert.equal(await selectedText(page), 'Night', 'Up stops at the first result');
  assert.equal(await page.locator('.result.selected').count(), 1);

  await page.keyboard.press('ArrowDown');
  assert.equal(await selectedText(page), 'Ryx - Brassmoor Night');
  const before = await h.sim('state');
  assert.equal(midRamp(before), IDENTITY_MID);
  await page.keyboard.press('Enter');

  const state = await waitFor(async () => {
    const s = await h.sim('state');
    return s.status === "Applied 'Ryx - Brassmoor Night'" && midRamp(s) !== IDENTITY_MID && !s.palette.visible && s;
  }, { what: 'the preset applied and the palette hidden' });
  assert.ok(midRamp(state) > IDENTITY_MID, 'a gamma above 1 lifts the mid tones');
  assertNoPageErrors(page);
  await page.close();
});

test('Esc hides the palette; paletteOpened clears and focuses the field', async () => {
  await h.api('show_quick');
  await waitFor(async () => (await h.sim('state')).palette.visible, { what: 'the palette shown' });
  const page = await palette();
  await typeQuery(page, 'mo');
  await page.locator('.result-name', { hasText: 'Movie' }).waitFor();
  await page.evaluate(() => document.activeElement.blur());

  await page.evaluate(() => window.paletteOpened());
  assert.equal(await page.locator('#q').inputValue(), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  await waitFor(async () => (await page.locator('.result-presets').count()) === 6, { what: 'all presets listed' });

  await page.keyboard.press('Escape');
  await waitFor(async () => !(await h.sim('state')).palette.visible, { what: 'the palette hidden' });
  assertNoPageErrors(page);
  await page.close();
});

test('Enter right after typing acts on the typed text, not the list shown before', async () => {
  const page = await palette();
  assert.equal(await selectedText(page), 'Default');
  await page.locator('#q').fill('movie');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await h.sim('state')).status === "Applied 'Movie'", { what: 'Movie applied' });
  assertNoPageErrors(page);
  await page.close();
});

test('an answer to an older query never replaces the newer one', async () => {
  const page = await palette();
  let release;
  let sawOld;
  const held = new Promise((r) => { release = r; });
  const oldAsked = new Promise((r) => { sawOld = r; });
  const isOld = (request) => request.url().endsWith('/api/palette_query') && request.postData() === '["ni"]';
  await page.route('**/api/palette_query', async (route) => {
    if (isOld(route.request())) {
      sawOld();
      await held;
    }
    return route.continue();
  });
  await typeQuery(page, 'ni');
  await oldAsked;
  // The newer query must have been asked before the older answer comes: the list shown before
  // (every preset) already names "Veldran Dark", so that alone says nothing.
  const newAnswered = page.waitForResponse((r) => r.url().endsWith('/api/palette_query')
    && r.request().postData() === '["dar"]');
  await typeQuery(page, 'dar');
  await (await newAnswered).finished();
  await page.locator('.result-name', { hasText: 'Veldran Dark' }).waitFor();
  const oldAnswered = page.waitForResponse((r) => isOld(r.request()));
  release();
  await (await oldAnswered).finished();
  // A moment for the page to take the late answer in, had it not dropped it.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  const want = await h.api('palette_query', 'dar');
  const names = [...want.presets, ...want.items, ...want.quests].map((r) => r.name);
  assert.deepEqual(await page.locator('.result-name').allTextContents(), names);
  assert.equal(names.includes('Night'), false);
  assertNoPageErrors(page);
  await page.close();
});

test('Enter on an item opens its card inline, showing the loading state while the data loads', async () => {
  const page = await palette();
  let gateOpen = false;
  let loadingAnswers = 0;
  await page.route('**/api/market_item', (route) => {
    if (gateOpen) return route.continue();
    loadingAnswers++;
    return route.fulfill({ status: 200, contentType: 'application/json', body: '{"loading":true}' });
  });
  await typeQuery(page, 'barrel');
  await page.locator('.result-items').first().waitFor();
  assert.equal(await selectedKind(page), 'items');
  const name = await selectedText(page);
  await page.keyboard.press('Enter');

  const loading = page.locator('#card .loading');
  // "Fetching prices…" shows until the first answer says the game data is still loading.
  await page.locator('#card .loading', { hasText: /Loading game data/ }).waitFor();
  assert.match(await loading.textContent(), /Loading game data/);
  assert.equal(await page.locator('#results').isHidden(), true);
  await waitFor(() => loadingAnswers >= 2, { what: 'the card asking again while loading' });
  gateOpen = true;

  await page.locator('#card .card-title').filter({ hasText: name }).waitFor();
  await page.locator('#card .stats', { hasText: 'Best sell' }).waitFor();
  assert.equal(await loading.count(), 0);
  await shot(page, 'palette-item-card');

  // Typing again goes back to the results.
  await page.keyboard.type('s');
  await page.locator('#results .result').first().waitFor();
  assert.equal(await page.locator('#card').isHidden(), true);
  assertNoPageErrors(page);
  await page.close();
});

test('a quest card sets and clears the quest status', async () => {
  const page = await palette();
  await typeQuery(page, 'harvest supply');
  await page.locator('.result-quests').first().waitFor();
  assert.equal(await selectedKind(page), 'quests');
  const title = await selectedText(page);
  await page.keyboard.press('Enter');
  await page.locator('#card .card-title', { hasText: title }).waitFor();

  const questStatus = async () => {
    const { quests } = await h.api('get_quests');
    return quests.find((q) => q.name === title).status;
  };
  assert.equal(await questStatus(), null);
  for (const [button, stored] of [['Active', 'active'], ['Done', 'done'], ['Clear', null]]) {
    await page.locator('#card .status-btn', { hasText: button }).click();
    await waitFor(async () => (await page.locator('#quest-status').textContent()) === (stored || 'not tracked'),
      { what: `the card showing ${stored}` });
    assert.equal(await questStatus(), stored);
    const on = await page.locator('#card .status-btn.on').allTextContents();
    assert.deepEqual(on, stored ? [button] : []);
    assert.equal(await page.locator('#card .status-btn', { hasText: 'Clear' }).isDisabled(), !stored);
  }
  await shot(page, 'palette-quest-card');
  assertNoPageErrors(page);
  await page.close();
});

test('dragging the strip sends the drag start, then total offsets from the press point', async () => {
  const page = await palette();
  const calls = [];
  await page.route(/\/api\/palette_(drag_start|move)$/, (route) => {
    calls.push([route.request().url().split('/api/')[1], JSON.parse(route.request().postData() || '[]')]);
    return route.continue();
  });
  const box = await page.locator('#drag .title').boundingBox();
  const x = box.x + 5;
  const y = box.y + 5;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 10, y + 4);
  await page.mouse.move(x + 30, y + 20);
  await waitFor(() => calls.length >= 2 && JSON.stringify(calls.at(-1)) === '["palette_move",[30,20]]',
    { what: 'the last move with the total offset' });
  await page.mouse.up();
  assert.equal(calls[0][0], 'palette_drag_start');
  assert.ok(calls.slice(1).every(([op]) => op === 'palette_move'));
  assertNoPageErrors(page);
  await page.close();
});
