// The main window's navigation: from every section to every other, exactly the chosen section is
// shown, at the top of the window; and every section fits the smallest main window without a
// horizontal scroll.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoPageErrors, launch, openPage, startHarness } from './harness.mjs';

let h;
let browser;
let page;
let ids;

before(async () => {
  h = await startHarness();
  browser = await launch();
  page = await openPage(browser, h, 'app.html', { width: 1280, height: 800 });
  await page.locator('#nav a').first().waitFor();
  ids = await page.locator('#nav a').evaluateAll((links) => links.map((a) => a.dataset.id));
});

after(async () => {
  if (browser) await browser.close();
  if (h) await h.stop();
});

// The sections a person can see: laid out, and the one the middle of the window shows.
function visibleSections() {
  return page.evaluate(() => {
    const main = document.getElementById('main').getBoundingClientRect();
    const shown = [...document.querySelectorAll('#main > section')].filter((s) => s.getClientRects().length > 0);
    const at = document.elementFromPoint(main.left + main.width / 2, main.top + 30);
    return { shown: shown.map((s) => s.id), top: at && at.closest('#main > section')?.id, scroll: document.getElementById('main').scrollTop };
  });
}

test('every section reached from every other is the only one shown, from its top', async () => {
  assert.ok(ids.length >= 8, `sections: ${ids}`);
  for (const from of ids) {
    for (const to of ids) {
      if (from === to) continue;
      await page.locator(`#nav a[data-id="${from}"]`).click();
      await page.evaluate(() => { document.getElementById('main').scrollTop = 400; });
      await page.locator(`#nav a[data-id="${to}"]`).click();
      // The switch follows the address's hashchange, a moment after the click.
      await page.locator(`#nav a.active[data-id="${to}"]`).waitFor();
      const v = await visibleSections();
      assert.deepEqual(v.shown, [`section-${to}`], `${from} -> ${to}`);
      assert.equal(v.top, `section-${to}`, `${from} -> ${to}: the section on top`);
      assert.equal(v.scroll, 0, `${from} -> ${to}: opened at its top`);
    }
  }
  assertNoPageErrors(page);
});

test('every section fits 980x640 without a horizontal scroll', async () => {
  const small = await openPage(browser, h, 'app.html', { width: 980, height: 640 });
  await small.locator('#nav a').first().waitFor();
  for (const id of ids) {
    await small.locator(`#nav a[data-id="${id}"]`).click();
    await small.locator(`#nav a.active[data-id="${id}"]`).waitFor();
    // Sections fill in from the engine; give each its first answers.
    await small.waitForTimeout(400);
    const overflow = await small.evaluate(() => {
      const main = document.getElementById('main');
      return {
        page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        main: main.scrollWidth - main.clientWidth,
      };
    });
    assert.ok(overflow.page <= 0, `${id}: the page scrolls sideways by ${overflow.page}px`);
    assert.ok(overflow.main <= 0, `${id}: the section scrolls sideways by ${overflow.main}px`);
  }
  assertNoPageErrors(small);
  await small.close();
});
