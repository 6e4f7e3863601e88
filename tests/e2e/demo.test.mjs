// The demo as a newcomer meets it: scripts/run's own services and harness, and every section that
// talks to an outside service showing real answers (a price, a quest guide, the feedback board,
// the update check), with no console error and no request leaving the machine.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, launch, waitFor } from './harness.mjs';

let run;
let home;
let url;
let output = '';
let browser;
let page;
const problems = [];

async function api(op, ...args) {
  const r = await fetch(`${url}/api/${op}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
  return r.json();
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'ryx-demo-e2e-'));
  // Free ports for both, so that a demo someone is running on the defaults is left alone.
  run = spawn(join(ROOT, 'scripts', 'run'), ['--harness', '--port', '0', '--demo-port', '0'],
    { cwd: ROOT, env: { ...process.env, RYX_DEMO_HOME: home }, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  run.stdout.setEncoding('utf8');
  run.stderr.setEncoding('utf8');
  run.stdout.on('data', (c) => { output += c; });
  run.stderr.on('data', (c) => { output += c; });
  url = await waitFor(() => /Ryx Helper: (http:\/\/127\.0\.0\.1:\d+)\/ui\/app\.html/.exec(output)?.[1],
    { timeout: 300_000, interval: 200, what: `scripts/run to print the address (so far: ${output})` });
  await waitFor(async () => (await api('get_quests')).quests.length, { timeout: 60_000, what: 'the game data' });

  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText || ''}`));
  await context.route((u) => u.hostname !== '127.0.0.1', (route) => {
    problems.push(`request off the machine: ${route.request().url()}`);
    return route.abort();
  });
  await page.goto(`${url}/ui/app.html`);
});

after(async () => {
  if (browser) await browser.close();
  if (run && run.exitCode === null) {
    // scripts/run ends its two programs on SIGTERM.
    process.kill(-run.pid, 'SIGTERM');
    await new Promise((r) => run.once('exit', r));
  }
  if (home) rmSync(home, { recursive: true, force: true });
});

test('scripts/run says that every service is the demo', () => {
  assert.match(output, /every outside service .* is the demo at http:\/\/127\.0\.0\.1:\d+/);
});

test('an item card shows a flea price from the demo market', async () => {
  const [row] = await api('market_query', 'ak');
  assert.ok(row, 'the item index has a hit for "ak"');
  await page.locator('#nav a[data-id="items"]').click();
  await page.fill('.it-search', row.name);
  await page.click(`.it-result >> text="${row.name}"`);
  await page.locator('.it-card[data-state=ready] .it-price-main').waitFor({ timeout: 60_000 });
  assert.match(await page.locator('.it-price-main').textContent(), /\d[\d,]* ₽/);
});

test('a quest with a guide shows it, and one without says so', async () => {
  const { quests } = await api('get_quests');
  const guided = [];
  const bare = [];
  for (const q of quests.slice(0, 9)) {
    const g = await api('get_quest_guide', q.wiki);
    (g.text ? guided : bare).push(q);
  }
  assert.ok(guided.length && bare.length, `guides for ${guided.length}, none for ${bare.length}`);
  await page.locator('#nav a[data-id="quests"]').click();
  for (const [q, shown] of [[guided[0], '.q-guide-text'], [bare[0], '.q-guide-msg']]) {
    await page.fill('.q-search', q.name);
    await page.locator(`.q-detail .q-title >> text="${q.name}"`).waitFor();
    await page.locator(`.q-guide ${shown}`).waitFor();
  }
  assert.match(await page.locator('.q-guide-msg').textContent(), /no guide section/);
});

test('a feedback post appears on the board, and the update check says up to date', async () => {
  await page.locator('#nav a[data-id="settings"]').click();
  await page.locator('.set-fb-entry').first().waitFor();
  const title = `Demo post ${process.pid}`;
  await page.fill('.set-fb-title', title);
  await page.click('.set-fb-post');
  await page.locator('.set-fb-entry', { hasText: title }).waitFor();

  await page.click('.set-check');
  await page.locator('.set-updates', { hasText: 'You are up to date' }).waitFor({ timeout: 20_000 });
});

test('item icons load from the demo', async () => {
  await page.locator('#nav a[data-id="items"]').click();
  const [row] = await api('market_query', 'ak');
  await page.fill('.it-search', row.name);
  const img = page.locator('.it-result img').first();
  await img.waitFor();
  await waitFor(() => img.evaluate((el) => el.complete && el.naturalWidth > 0), { what: 'an item icon drawn' });
  assert.match(await img.getAttribute('src'), /^http:\/\/127\.0\.0\.1:\d+\//);
});

test('the widget feed relays a starred item\'s icon from the demo', async () => {
  const [row] = await api('market_query', 'ak');
  assert.equal(await api('toggle_favorite', row.name, row.short || ''), true);
  const { url: feed } = await api('icue_info');
  const fav = await waitFor(async () => {
    const rows = await (await fetch(`${feed}/favorites.json`)).json();  // {state, items, ts}
    return rows.items?.find((r) => r.name === row.name && r.icon);
  }, { timeout: 30_000, what: 'the starred item in the feed' });
  const icon = await fetch(`${feed}/icon?u=${encodeURIComponent(fav.icon)}`);
  assert.equal(icon.status, 200, await icon.clone().text());
  assert.match(icon.headers.get('content-type'), /^image\//);
  assert.ok((await icon.arrayBuffer()).byteLength > 0);
});

test('no page error, and nothing left the machine', () => {
  assert.deepEqual(problems, []);
});
