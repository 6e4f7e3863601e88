// The pages' end-to-end fixture: the demo game-data service and a headless harness against it, each
// on a free loopback port, with a configuration folder of their own; and chromium driven by
// playwright-core. One harness per spec file, one browser per spec file:
//
//   import { startHarness, launch, openPage, assertNoPageErrors, waitFor } from './harness.mjs';
//   const h = await startHarness({ env: { RYX_SIM_DISPLAYS: '[...]' } });
//   const browser = await launch();
//   const page = await openPage(browser, h, 'palette.html', { width: 560, height: 660 });
//   await h.api('get_optics');  await h.sim('state');  await h.sim('hotkey', { combo: 'f10' });
//   assertNoPageErrors(page);  await browser.close();  await h.stop();
//
// RYX_HARNESS_BIN and RYX_DEMO_BIN point at other builds of the two programs; without them the
// build in build/harness-run is used (and made when missing, as scripts/run does).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BUILD = join(ROOT, 'build', 'harness-run');
const HARNESS_BIN = process.env.RYX_HARNESS_BIN || join(BUILD, 'src', 'app', 'ryx-harness');
const DEMO_BIN = process.env.RYX_DEMO_BIN || join(BUILD, 'tools', 'ryx-demo-services');
// The game's process as the default configuration knows it: hotkeys act only while it is in front
// (h.sim('foreground', { exe: GAME_EXE })).
export const GAME_EXE = 'C:\\Games\\VeldranGame.exe';
const READY_TIMEOUT_MS = 60_000;
const STOP_TIMEOUT_MS = 8_000;

// Children still running when the test process ends (a failed test, an interrupt) go with it.
const live = new Set();
const killAll = () => {
  for (const child of live) child.kill('SIGKILL');
};
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    killAll();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

function ensureBuilt() {
  if (process.env.RYX_HARNESS_BIN || process.env.RYX_DEMO_BIN) return;
  if (existsSync(HARNESS_BIN) && existsSync(DEMO_BIN)) return;
  const quiet = { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] };
  if (!existsSync(join(BUILD, 'CMakeCache.txt'))) {
    const r = spawnSync('cmake', ['-S', ROOT, '-B', BUILD, '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
      '-DRYX_BUILD_TESTS=OFF', '-DRYX_BUILD_BENCH=OFF'], quiet);
    if (r.status !== 0) throw new Error('configuring build/harness-run failed');
  }
  const jobs = String(availableParallelism());
  const r = spawnSync('cmake', ['--build', BUILD, '--target', 'ryx-harness', 'ryx-demo-services', '-j', jobs], quiet);
  if (r.status !== 0) throw new Error('building ryx-harness and ryx-demo-services failed');
}

// Starts a program and waits for its first line naming its address; gives { child, url, log() }.
function startProgram(bin, args, env, name) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(bin, args, { cwd: ROOT, env, stdio: ['ignore', 'pipe', 'pipe'] });
    live.add(child);
    let out = '';
    let err = '';
    let done = false;
    const log = () => `${name} stdout:\n${out}\n${name} stderr:\n${err}`;
    const fail = (why) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${name} ${why}\n${log()}`));
    };
    const timer = setTimeout(() => fail('printed no address in time'), READY_TIMEOUT_MS);
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m && !done) {
        done = true;
        clearTimeout(timer);
        resolvePromise({ child, url: m[1], log });
      }
    });
    child.stderr.on('data', (chunk) => {
      err += chunk;
    });
    child.on('error', (e) => fail(`could not start: ${e.message}`));
    child.on('exit', (code, signal) => {
      live.delete(child);
      fail(`ended before it was ready (${signal || code})`);
    });
  });
}

function waitExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((res) => {
    const timer = setTimeout(() => res(false), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      res(true);
    });
  });
}

async function endProgram(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if (!(await waitExit(child, STOP_TIMEOUT_MS))) {
    child.kill('SIGKILL');
    await waitExit(child, STOP_TIMEOUT_MS);
  }
}

export class HttpError extends Error {
  constructor(what, status, body) {
    super(`${what}: HTTP ${status} ${typeof body === 'string' ? body : JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

async function request(url, method, body, what) {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let value = text;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    // not JSON: the text as it came
  }
  if (!response.ok) throw new HttpError(what, response.status, value);
  return value;
}

// Polls fn until it gives a truthy value (which it returns) or the time is up (then the last
// value or error goes into the failure). For what the engine does at its own pace: fades, loads.
export async function waitFor(fn, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      const detail = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out waiting for ${what} (last: ${detail})`);
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Every service address pointed at the demo services at `url`, as scripts/run does.
export function demoWorldEnv(url) {
  return {
    RYX_DUMP_BASE: url,
    RYX_DEV_URL: `${url}/graphql`,
    RYX_MARKET_BASE: `${url}/market/api/v1/`,
    RYX_ICON_HOST: url,
    RYX_WIKI_API: `${url}/wiki/api.php`,
    RYX_WIKI_DOMAIN: 'wiki.veldran.example',
    RYX_FEEDBACK_URL: `${url}/feedback/`,
    RYX_MANIFEST_URL: `${url}/update/manifest.json`,
    RYX_GITHUB_API: `${url}/github`,
    RYX_DATA_SITE: `${url}/site`,
  };
}

// The demo service and a harness against it. Options:
//   env      extra environment for the harness (RYX_SIM_DISPLAYS, ...)
//   config   an object written as RyxHelper/config.json before the start
//   demo     false: no demo service (default true)
//   small    true: the demo service's small data set
//   world    true: every service, not only the game data, is the demo's (demoWorldEnv)
export async function startHarness({ env = {}, config, demo = true, small = false, world = false } = {}) {
  ensureBuilt();
  const appdata = mkdtempSync(join(tmpdir(), 'ryx-e2e-'));
  if (config !== undefined) {
    mkdirSync(join(appdata, 'RyxHelper'), { recursive: true });
    writeFileSync(join(appdata, 'RyxHelper', 'config.json'), JSON.stringify(config, null, 2));
  }
  let demoProc = null;
  let harnessProc = null;
  try {
    if (demo) {
      demoProc = await startProgram(DEMO_BIN, ['--port', '0', ...(small ? ['--small'] : [])], process.env,
        'ryx-demo-services');
    }
    const harnessEnv = {
      ...process.env,
      APPDATA: appdata,
      RYX_UI_DIR: join(ROOT, 'ui'),
      ...(demoProc ? (world ? demoWorldEnv(demoProc.url) : { RYX_DUMP_BASE: demoProc.url }) : {}),
      ...env,
    };
    harnessProc = await startProgram(HARNESS_BIN, ['--port', '0'], harnessEnv, 'ryx-harness');
  } catch (e) {
    if (demoProc) await endProgram(demoProc.child);
    rmSync(appdata, { recursive: true, force: true });
    throw e;
  }
  const url = harnessProc.url;
  let stopped = false;
  return {
    url,
    demoUrl: demoProc ? demoProc.url : null,
    appdata,
    // The address of a page: h.page('palette.html') -> http://127.0.0.1:PORT/ui/palette.html
    page: (name = 'app.html') => `${url}/ui/${name.replace(/^\/+/, '')}`,
    // An operation's JSON result; an HttpError (status, body.error) when it fails.
    api: (op, ...args) => request(`${url}/api/${encodeURIComponent(op)}`, 'POST', args, op),
    // GET /sim/<path> without a body, POST with one: h.sim('state'), h.sim('hotkey', {combo: 'f10'}).
    sim: (path, body) => request(`${url}/sim/${path}`, body === undefined ? 'GET' : 'POST', body, `sim/${path}`),
    // Waits until the engine has nothing queued or running.
    idle: (timeout = 10_000) => waitFor(async () => (await request(`${url}/sim/idle`, 'GET')).idle,
      { timeout, what: 'the engine to be idle' }),
    log: () => `${demoProc ? demoProc.log() : ''}\n${harnessProc.log()}`,
    async stop() {
      if (stopped) return;
      stopped = true;
      try {
        await request(`${url}/sim/quit`, 'POST', {}, 'sim/quit');
      } catch {
        // gone already: the signal below finds it ended
      }
      if (!(await waitExit(harnessProc.child, STOP_TIMEOUT_MS))) await endProgram(harnessProc.child);
      if (demoProc) await endProgram(demoProc.child);
      rmSync(appdata, { recursive: true, force: true });
    },
  };
}

// Headless chromium from the Debian package.
export async function launch(options = {}) {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: process.env.RYX_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    ...options,
  });
}

const ERRORS = Symbol('pageErrors');

// Collects the page's console errors, uncaught errors and failed requests; assertNoPageErrors
// fails the test on any.
export function watchErrors(page) {
  if (page[ERRORS]) return page[ERRORS];
  const errors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()} ${r.failure()?.errorText || ''}`));
  page[ERRORS] = errors;
  return errors;
}

export function assertNoPageErrors(page) {
  const errors = page[ERRORS] || [];
  assert.deepEqual(errors, [], `the page reported errors:\n${errors.join('\n')}`);
}

// A transparent 1x1 PNG: what off-machine images (item icons, portraits from the data) load as,
// the machine having no internet.
const BLANK_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

// A new page (its own context) of the given size at h.page(name), watched for errors, loaded.
// Images from off the machine get a blank stand-in; any other request off the machine counts as
// a page error (the pages fetch nothing at run time).
export async function openPage(browser, h, name, { width = 1220, height = 820 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await context.route((u) => u.hostname !== '127.0.0.1', (route) => {
    const req = route.request();
    if (req.resourceType() === 'image') return route.fulfill({ status: 200, contentType: 'image/png', body: BLANK_PNG });
    errors.push(`request off the machine: ${req.url()}`);
    return route.fulfill({ status: 204, body: '' });
  });
  // Each page has its context to itself: closing the page ends both.
  page.once('close', () => context.close().catch(() => {}));
  try {
    await page.goto(h.page(name));
  } catch (e) {
    e.message += `\n${h.log().slice(-4000)}`;
    throw e;
  }
  return page;
}
