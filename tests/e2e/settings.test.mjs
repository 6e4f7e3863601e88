// The Settings section against the harness: the start-up switches and preset as the engine stores
// them, backup export and import through the simulated file dialogs, the update check with the
// manifest service failing and then announcing a release, and the feedback board against a
// stand-in service (entries, create, vote, unreachable).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertNoPageErrors, launch, openPage, startHarness, waitFor } from './harness.mjs';

const SHOTS = '/tmp/ui-shots/pages-settings';
let h;
let browser;
let page;
let service;
let dir;
// The stand-in's behaviour and what it received.
const stand = { manifest: 'fail', delayMs: 0, down: false, posts: [], entries: {} };

function preset(name, gamma) {
  return { name, gamma, brightness: 0, contrast: 1, warmth: 0, dim: 0, hotkey: '', monitor: 'All monitors', lock: [] };
}

function resetEntries() {
  stand.entries = {
    bug: [
      { id: 'b1', title: 'Overlay flickers on alt-tab', body: 'Steps:\n1. open overlay\n2. alt-tab', votes: 4 },
      { id: 'b2', title: '<img src=x onerror="window.__injected=1">', body: '<b>not bold</b>', votes: 1 },
      { id: 'b3', title: { nested: true }, body: 42, votes: 'many' },
      { title: 'no id: not listed', votes: 9 },
    ],
    feature: [{ id: 'f1', title: 'Per-map presets', body: 'Apply a preset per map.', votes: 12 }],
  };
}

function startService() {
  const server = createServer((req, res) => {
    if (stand.down) {
      req.socket.destroy();
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    const send = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    if (url.pathname === '/manifest.json') {
      const answer = () => {
        if (stand.manifest === 'fail') return send(500, { error: 'down for maintenance' });
        return send(200, { version: '9.9.9', url: 'https://127.0.0.1:9/RyxHelper.exe' });
      };
      if (stand.delayMs) return void setTimeout(answer, stand.delayMs);
      return answer();
    }
    if (req.method === 'GET') return send(200, { items: stand.entries[url.searchParams.get('type')] || [] });
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (c) => {
      body += c;
    });
    req.on('end', () => {
      const p = JSON.parse(body);
      stand.posts.push(p);
      const list = stand.entries[p.type];
      if (p.action === 'create') {
        const id = `n${stand.posts.length}`;
        list.unshift({ id, title: p.title, body: p.body, votes: 1 });
        return send(200, { ok: true, id });
      }
      const entry = list.find((e) => e.id === p.id);
      if (!entry) return send(200, { ok: false, error: 'no such entry' });
      entry.votes += 1;
      return send(200, { ok: true });
    });
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  dir = mkdtempSync(join(tmpdir(), 'ryx-settings-'));
  resetEntries();
  service = await startService();
  const base = `http://127.0.0.1:${service.address().port}`;
  h = await startHarness({
    demo: false,
    env: { RYX_FEEDBACK_URL: `${base}/board` },
    config: {
      presets: [preset('Default', 1), preset('Night', 0.85), preset('Day', 1.1)],
      update_manifest_url: `${base}/manifest.json`,
      fade_enabled: false,
    },
  });
  browser = await launch();
  page = await openPage(browser, h, 'app.html#settings');
  await page.locator('.set-switch:not([disabled])').first().waitFor();
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
  if (service) await new Promise((r) => service.close(r));
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const settings = async () => (await h.api('get_state')).app_settings;
const section = () => page.locator('#section-settings');
const updateMsg = () => section().locator('.set-updates .set-inline');

test('the switches and the start-up preset change what the engine stores', async () => {
  const before = await settings();
  for (const [key, label] of [['minimize_on_start', 'Start minimized'], ['autostart', 'Start with Windows'],
    ['update_check', 'Check for updates at start']]) {
    const input = section().getByRole('switch', { name: label });
    assert.equal(await input.isChecked(), before[key], key);
    await input.click();
    await waitFor(async () => (await settings())[key] === !before[key], { what: `${key} to change` });
    assert.equal(await input.isChecked(), !before[key]);
  }
  const select = section().getByLabel('Preset applied at start');
  const names = (await h.api('get_state')).presets.map((p) => p.name);
  assert.deepEqual(names.slice(0, 3), ['Default', 'Night', 'Day']);
  assert.deepEqual(await select.locator('option').allTextContents(), ['None \u2014 leave the screen as it is', ...names]);
  await select.selectOption('Night');
  await waitFor(async () => (await settings()).apply_on_startup === 'Night', { what: 'the start-up preset' });
  await select.selectOption('');
  await waitFor(async () => (await settings()).apply_on_startup === null, { what: 'no start-up preset' });
  await select.selectOption('Day');
  await waitFor(async () => (await settings()).apply_on_startup === 'Day', { what: 'the start-up preset' });

  // A fresh page reads the stored values back.
  await page.reload();
  await page.locator('.set-switch:not([disabled])').first().waitFor();
  assert.equal(await section().getByRole('switch', { name: 'Start minimized' }).isChecked(), !before.minimize_on_start);
  assert.equal(await select.inputValue(), 'Day');
});

test('export writes the configuration; import of that file brings it back', async () => {
  const file = join(dir, 'backup.json');
  const msg = section().locator('.set-backup .set-inline');
  await h.sim('dialog', { save: file });
  await section().getByRole('button', { name: 'Export backup\u2026' }).click();
  await msg.getByText('Backup saved').waitFor();
  assert.match(await msg.textContent(), /backup\.json/);
  assert.ok(existsSync(file));
  const saved = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(saved.presets.map((p) => p.name), (await h.api('get_state')).presets.map((p) => p.name));
  assert.equal(saved.apply_on_startup, 'Day');
  const minimized = saved.minimize_on_start;

  // Change things after the export; the import restores the file's values and the page follows.
  await section().getByRole('switch', { name: 'Start minimized' }).click();
  await section().getByLabel('Preset applied at start').selectOption('');
  await waitFor(async () => {
    const s = await settings();
    return s.minimize_on_start === !minimized && s.apply_on_startup === null;
  }, { what: 'the changes after the export' });
  await h.sim('dialog', { open: file });
  await section().getByRole('button', { name: 'Import backup\u2026' }).click();
  await msg.getByText('Backup imported').waitFor();
  const s = await settings();
  assert.equal(s.minimize_on_start, minimized);
  assert.equal(s.apply_on_startup, 'Day');
  assert.equal(await section().getByRole('switch', { name: 'Start minimized' }).isChecked(), minimized);
  assert.equal(await section().getByLabel('Preset applied at start').inputValue(), 'Day');

  // A cancelled dialog is said so; a file that is no backup gives the program's reason.
  await h.sim('dialog', { save: null });
  await section().getByRole('button', { name: 'Export backup\u2026' }).click();
  await msg.getByText('Cancelled.').waitFor();
  await h.sim('dialog', { open: join(dir, 'missing.json') });
  await section().getByRole('button', { name: 'Import backup\u2026' }).click();
  await msg.getByText('Nothing was imported:').waitFor();
  assert.equal((await settings()).apply_on_startup, 'Day');
});

test('update check: a failing service gives a calm message', async () => {
  // A slow machine may outlast the page's first wait; the page then follows the check to its end.
  await section().getByRole('button', { name: 'Check for updates' }).click();
  await updateMsg().getByText('Could not reach the update service').waitFor({ timeout: 45_000 });
  assert.equal(await section().locator('.set-install').count(), 0);
});

test('update check slower than the page waits: "Still checking", then the outcome without another click', async () => {
  stand.delayMs = 6000;
  try {
    await section().getByRole('button', { name: 'Check for updates' }).click();
    await updateMsg().getByText('Still checking\u2026').waitFor({ timeout: 15_000 });
    await updateMsg().getByText('Could not reach the update service').waitFor({ timeout: 45_000 });
  } finally {
    stand.delayMs = 0;
  }
});

test('update check: a release offers its install', async () => {
  stand.manifest = 'release';
  await section().getByRole('button', { name: 'Check for updates' }).click();
  await updateMsg().getByText('Version 9.9.9 is available').waitFor({ timeout: 45_000 });
  assert.match(await updateMsg().textContent(), /you have v2\.1\.1/);
  assert.equal(await section().getByRole('button', { name: 'Install v9.9.9' }).isVisible(), true);
  assert.equal((await h.api('get_state')).update, '9.9.9');
});

test('feedback board: entries as text, create, vote, the other kind', async () => {
  const list = section().locator('.set-fb-list');
  await list.locator('.set-fb-entry').first().waitFor();
  // The entry without an id is left out; outside markup stays text.
  assert.deepEqual(await list.locator('.set-fb-entry').evaluateAll((es) => es.map((e) => e.dataset.id)), ['b1', 'b2', 'b3']);
  const injected = list.locator('[data-id="b2"] .set-fb-entry-title');
  assert.equal(await injected.textContent(), '<img src=x onerror="window.__injected=1">');
  assert.equal(await list.locator('img, b').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.equal(await list.locator('[data-id="b3"] .set-fb-entry-title').textContent(), '(no title)');
  assert.equal(await list.locator('[data-id="b1"] .count').textContent(), '4');
  await page.screenshot({ path: `${SHOTS}/settings.png` });

  // Create: the counters follow, the stand-in gets the text, the new entry counts as voted.
  const title = section().getByLabel('Title');
  await title.fill('Hotkeys stop after sleep');
  await section().getByLabel('Details').fill('After the PC wakes up, no hotkey works.');
  assert.equal(await section().locator('.set-count').first().textContent(), '24/120');
  assert.equal(await title.getAttribute('maxlength'), '120');
  await section().getByRole('button', { name: 'Post' }).click();
  await section().getByText('Thanks \u2014 posted.').waitFor();
  const created = stand.posts.find((p) => p.action === 'create');
  assert.equal(created.type, 'bug');
  assert.equal(created.title, 'Hotkeys stop after sleep');
  assert.equal(created.body, 'After the PC wakes up, no hotkey works.');
  assert.equal(await title.inputValue(), '');
  const mine = list.locator(`[data-id="${(await h.api('feedback_list', 'bug')).items[0].id}"]`);
  await mine.locator('.set-fb-vote.voted').waitFor();
  assert.equal(await mine.locator('.set-fb-vote').isDisabled(), true);

  // Vote: the stand-in gets the entry's id; the entry shows as voted with its new count.
  await list.locator('[data-id="b1"] .set-fb-vote').click();
  await list.locator('[data-id="b1"] .set-fb-vote.voted').waitFor();
  assert.deepEqual(stand.posts.filter((p) => p.action === 'vote').map((p) => [p.type, p.id]), [['bug', 'b1']]);
  assert.equal(await list.locator('[data-id="b1"] .set-fb-vote').isDisabled(), true);
  assert.equal(await list.locator('[data-id="b1"] .count').textContent(), '5');
  assert.equal(await list.locator('[data-id="b2"] .set-fb-vote').isDisabled(), false);
  await section().locator('.set-feedback').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${SHOTS}/settings-feedback.png` });

  await section().getByRole('tab', { name: 'Feature requests' }).click();
  await list.locator('[data-id="f1"]').waitFor();
  assert.equal(await list.locator('.set-fb-entry').count(), 1);
  assert.match(await section().locator('.set-fb-form h3').textContent(), /feature request/);
});

test('feedback board unreachable: calm messages, the text is kept', async () => {
  stand.down = true;
  await section().getByRole('button', { name: 'Reload' }).click();
  await section().getByText('The feedback board cannot be reached right now.').waitFor({ timeout: 20_000 });
  await section().getByLabel('Title').fill('Offline idea');
  await section().getByRole('button', { name: 'Post' }).click();
  await section().getByText('Could not reach the board.').waitFor({ timeout: 20_000 });
  assert.equal(await section().getByLabel('Title').inputValue(), 'Offline idea');
  await section().locator('.set-fb-form').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${SHOTS}/settings-offline.png` });

  stand.down = false;
  await section().getByRole('button', { name: 'Try again' }).click();
  await section().locator('.set-fb-list [data-id="f1"]').waitFor();
  assertNoPageErrors(page);
});
