// The Reference section against the harness with the demo data: the ammunition table with its
// calibre filter, pins, armour classes and chart; bosses with the body diagram; maps with the
// interactive map; the hideout by station and level.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, launch, openPage, assertNoPageErrors, waitFor } from './harness.mjs';

const classKinds = (pen) => [1, 2, 3, 4, 5, 6].map((c) => (pen >= c * 10 ? 'green' : pen >= c * 10 - 10 ? 'amber' : 'none'));

// The body part colour: from dark to the accent by the part's share of the largest value.
function partFill(hp, max) {
  if (!hp) return 'var(--input)';
  const r = hp / max;
  const lo = [34, 35, 25];
  const hi = [194, 168, 104];
  return `#${lo.map((a, i) => Math.trunc(a + (hi[i] - a) * r).toString(16).padStart(2, '0')).join('')}`;
}

describe('reference section', () => {
  let h;
  let browser;
  let page;
  let ammo;

  before(async () => {
    h = await startHarness();
    ammo = await waitFor(async () => {
      const r = await h.api('get_ammo');
      return r.rows.length ? r : null;
    }, { timeout: 60_000, what: 'the ammunition view' });
    await waitFor(async () => (await h.api('get_hideout')).length && (await h.api('get_bosses')).length &&
      (await h.api('get_maps')).length, { timeout: 60_000, what: 'the reference views' });
    browser = await launch();
    page = await openPage(browser, h, 'app.html#reference');
    await page.waitForSelector('.ref-round');
  });

  after(async () => {
    if (browser) await browser.close();
    if (h) await h.stop();
  });

  test('the ammunition table filters by calibre and draws the armour classes by the penetration', async () => {
    assert.equal(await page.locator('.ref-round').count(), ammo.rows.length);
    assert.equal(await page.locator('.ref-dot').count(), ammo.rows.length);
    const cal = ammo.rows[ammo.rows.length - 1].caliber;
    await page.selectOption('.ref-cal', cal);
    const mine = ammo.rows.filter((r) => r.caliber === cal);
    const shown = await page.locator('.ref-round').evaluateAll((trs) => trs.map((tr) => ({
      id: tr.dataset.id,
      pen: tr.querySelector('.ref-pen').textContent,
      kinds: [...tr.querySelectorAll('.ref-block')].map((b) => b.dataset.kind),
    })));
    assert.deepEqual(shown, mine.map((r) => ({ id: r.id, pen: String(r.pen ?? 0), kinds: classKinds(r.pen ?? 0) })));
    assert.equal(await page.locator('.ref-dot').count(), mine.length);

    // Hovering a dot names its round.
    await page.hover(`.ref-dot[data-id="${mine[0].id}"]`);
    await page.waitForSelector('.ref-tip:visible');
    assert.match(await page.textContent('.ref-tip'), new RegExp(mine[0].name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));

    // The text filter matches the calibre text too.
    await page.selectOption('.ref-cal', '');
    await page.fill('.ref-pane-ammo .ref-filter', cal.toLowerCase());
    assert.equal(await page.locator('.ref-round').count(),
      ammo.rows.filter((r) => r.caliber.toLowerCase().includes(cal.toLowerCase()) || r.name.toLowerCase().includes(cal.toLowerCase())).length);
    await page.fill('.ref-pane-ammo .ref-filter', '');
  });

  test('the ammunition table sorts by a column inside each calibre, both ways and back', async () => {
    const cal = ammo.rows.map((r) => r.caliber).find((c, _, all) => all.filter((x) => x === c).length >= 3);
    await page.selectOption('.ref-cal', cal);
    const pens = () => page.locator('.ref-round .ref-pen').allTextContents().then((t) => t.map(Number));
    const dataOrder = await pens();
    const pen = page.locator('button.ref-sort[data-key="pen"]');
    await pen.click();
    assert.deepEqual(await pens(), dataOrder.slice().sort((a, b) => b - a), 'largest first');
    assert.equal(await page.locator('th:has(button.ref-sort[data-key="pen"])').getAttribute('aria-sort'), 'descending');
    await pen.click();
    assert.deepEqual(await pens(), dataOrder.slice().sort((a, b) => a - b), 'smallest first');
    await pen.click();
    assert.deepEqual(await pens(), dataOrder, 'back to the data order');
    await page.locator('button.ref-sort[data-key="name"]').click();
    const names = await page.locator('.ref-round .ref-round-name').evaluateAll((tds) => tds.map((td) => td.firstChild.textContent.toLowerCase()));
    assert.deepEqual(names, names.slice().sort());
    await page.locator('button.ref-sort[data-key="name"]').click();
    await page.locator('button.ref-sort[data-key="name"]').click();
    await page.selectOption('.ref-cal', '');
  });

  test('a pinned calibre is stored and comes first; unpinning puts it back', async () => {
    const firstCal = ammo.rows[0].caliber;
    const cal = ammo.rows[ammo.rows.length - 1].caliber;
    assert.notEqual(firstCal, cal);
    await page.click(`.ref-pin[data-caliber="${cal}"]`);
    await page.waitForSelector(`.ref-pin.on[data-caliber="${cal}"]`);
    assert.deepEqual((await h.api('get_ammo')).pins, [cal]);
    assert.equal(await page.locator('.ref-cal-row').first().getAttribute('data-caliber'), cal);
    assert.match(await page.locator('.ref-cal option').nth(1).textContent(), new RegExp(`^\u2605 ${cal.replace(/[.]/g, '\\.')}`));

    await page.click(`.ref-pin[data-caliber="${cal}"]`);
    await page.waitForSelector(`.ref-pin:not(.on)[data-caliber="${cal}"]`);
    assert.deepEqual((await h.api('get_ammo')).pins, []);
    assert.equal(await page.locator('.ref-cal-row').first().getAttribute('data-caliber'), firstCal);
  });

  test('a boss shows its total and the body diagram coloured by health', async () => {
    const bosses = await h.api('get_bosses');
    const boss = bosses.find((b) => Object.keys(b.health || {}).length >= 7) || bosses[0];
    await page.click('.ref-tab[data-tab=bosses]');
    await page.fill('.ref-pane-bosses .ref-filter', boss.name);
    await page.click(`.ref-pane-bosses .ref-item[data-name="${boss.name}"]`);
    const values = Object.values(boss.health).filter((v) => v);
    const max = Math.max(...values);
    assert.equal(await page.textContent('.ref-pane-bosses .ref-total'), String(values.reduce((a, b) => a + b, 0)));
    const parts = await page.locator('.ref-pane-bosses .ref-part').evaluateAll((p) => p.map((x) => [x.dataset.part, x.dataset.fill]));
    assert.deepEqual(parts, ['Head', 'RightArm', 'LeftArm', 'Chest', 'Stomach', 'RightLeg', 'LeftLeg']
      .map((code) => [code, partFill(boss.health[code], max)]));
    const labels = await page.locator('.ref-pane-bosses .ref-hp').allTextContents();
    assert.deepEqual(labels, ['Head', 'RightArm', 'LeftArm', 'Chest', 'Stomach', 'RightLeg', 'LeftLeg']
      .map((code) => (boss.health[code] ? String(boss.health[code]) : '-')));
    // Every health number stays inside its part, the narrow legs included.
    const spills = await page.locator('.ref-pane-bosses .ref-part').evaluateAll((parts) => parts.map((p) => {
      const box = p.getBoundingClientRect();
      const text = p.nextElementSibling.getBoundingClientRect();
      return text.left >= box.left - 0.5 && text.right <= box.right + 0.5 ? null : p.dataset.part;
    }).filter(Boolean));
    assert.deepEqual(spills, []);
    const spawnMaps = await page.locator('.ref-pane-bosses .ref-spawn-map').count();
    assert.equal(spawnMaps, (boss.spawns || []).length);
  });

  test('a map lists its bosses and opens the interactive map', async () => {
    const maps = await h.api('get_maps');
    const map = maps.find((m) => m.bosses.length && m.normalizedName);
    await page.click('.ref-tab[data-tab=maps]');
    await page.click(`.ref-pane-maps .ref-item[data-name="${map.name}"]`);
    assert.equal(await page.locator('.ref-pane-maps .ref-map-boss').count(), map.bosses.length);
    const first = map.bosses[0];
    const text = await page.locator('.ref-pane-maps .ref-map-boss').first().textContent();
    assert.ok(text.includes(first.name) && text.includes(`${Math.round(first.chance * 100)}% spawn`), text);
    await page.click('.ref-pane-maps .ref-open-map');
    const urls = await waitFor(async () => {
      const u = (await h.sim('state')).opened_urls;
      return u.some((x) => x.endsWith(`/map/${map.normalizedName}`)) ? u : null;
    }, { what: 'the map page opened' });
    assert.ok(urls.length >= 1);
    const quiet = maps.find((m) => !m.bosses.length);
    if (quiet) {
      await page.click(`.ref-pane-maps .ref-item[data-name="${quiet.name}"]`);
      await page.waitForSelector('.ref-pane-maps >> text="No boss on this map"');
    }
  });

  test('the hideout lists each station by level with its requirements', async () => {
    const stations = await h.api('get_hideout');
    const station = stations.find((s) => s.levels.length >= 2 && s.levels.some((l) => l.stations.length)) || stations[0];
    await page.click('.ref-tab[data-tab=hideout]');
    await page.click(`.ref-pane-hideout .ref-item[data-name="${station.name}"]`);
    const levels = page.locator('.ref-pane-hideout .ref-level');
    assert.equal(await levels.count(), station.levels.length);
    for (let i = 0; i < station.levels.length; i++) {
      const lv = station.levels[i];
      const block = levels.nth(i);
      assert.match(await block.locator('.ref-level-head').textContent(), new RegExp(`^Level ${lv.level}`));
      assert.equal(await block.locator('.ref-req').count(), lv.items.length + lv.stations.length);
      assert.equal(await block.locator('.ref-req-station').count(), lv.stations.length);
    }
    // Arrow keys step through the stations.
    await page.focus(`.ref-pane-hideout .ref-item[data-name="${station.name}"]`);
    await page.keyboard.press('ArrowDown');
    const next = stations[stations.indexOf(station) + 1];
    if (next) await page.waitForSelector(`.ref-pane-hideout .ref-detail .ref-title >> text="${next.name}"`);
    assertNoPageErrors(page);
  });
});
