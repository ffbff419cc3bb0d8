// The browser tests' harness: the built page served on 127.0.0.1, Debian's
// chromium driven by puppeteer-core, the Linux program under a private Xvfb
// for comparison, and frames compared pixel by pixel. Every file goes into
// one temporary folder of the test, HOME and the caches included.
import { createRequire } from 'node:module';
import { after, before } from 'node:test';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const Root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const Site = process.env.QUANDOR_WEB_SITE || path.join(Root, 'build-web');
export const Native = process.env.QUANDOR_NATIVE || path.join(Root, 'build-test', 'quandor');
// The Windows program that the test command cross-builds, when it is there.
export const WindowsExe = process.env.QUANDOR_WINDOWS_EXE || path.join(path.dirname(Native), 'windows', 'quandor.exe');
const Driver = process.env.QUANDOR_WEB_DRIVER || path.join(Root, 'build-web-test');
const Chromium = process.env.QUANDOR_CHROMIUM || '/usr/bin/chromium';

export const Temp = fs.mkdtempSync(path.join(os.tmpdir(), 'quandor-web-'));
const children = new Set();
function cleanUp() {
  for (const c of children) {
    try { c.kill('SIGKILL'); } catch (e) { /* gone */ }
  }
  children.clear();
  fs.rmSync(Temp, { recursive: true, force: true });
}
process.on('exit', cleanUp);
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => { cleanUp(); process.exit(130); });

const privateEnv = {
  ...process.env,
  HOME: Temp,
  XDG_CACHE_HOME: path.join(Temp, 'cache'),
  XDG_CONFIG_HOME: path.join(Temp, 'config'),
  XDG_DATA_HOME: path.join(Temp, 'data'),
  XDG_STATE_HOME: path.join(Temp, 'state'),
  // Chromium's and Wine's own temporary folders too.
  TMPDIR: path.join(Temp, 'tmp'),
};
fs.mkdirSync(privateEnv.TMPDIR);

export const sleep = ms => new Promise(r => setTimeout(r, ms));

// How long a count of frames is waited for: software WebGL beside a build
// on two cores has drawn 60 frames in over 20 s.
export const FramePatience = 120000;

// Waits for Check to give a true value, polling; throws with What after Ms.
export async function waitFor(What, Check, Ms = 20000, Every = 100) {
  const end = Date.now() + Ms;
  for (;;) {
    const v = await Check();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + What);
    await sleep(Every);
  }
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.txt': 'text/plain' };

// Serves the page's folder on the first free port of 18400-18499.
export async function serveSite() {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(Site, path.normalize(name));
    if (!file.startsWith(Site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  for (let port = 18400; port < 18500; ++port) {
    const ok = await new Promise(resolve => {
      server.once('error', () => resolve(false));
      server.listen(port, '127.0.0.1', () => resolve(true));
    });
    if (ok) return { url: `http://127.0.0.1:${port}/`, close: () => new Promise(r => server.close(r)) };
  }
  throw new Error('no free port in 18400-18499');
}

// Chromium headless with SwiftShader's WebGL; null with the reason when it
// cannot start here.
export async function launchBrowser() {
  let puppeteer;
  try {
    puppeteer = createRequire(path.join(Driver, 'package.json'))('puppeteer-core');
  } catch (e) {
    return { browser: null, why: 'puppeteer-core is not installed in ' + Driver + ' (scripts/build-web.sh test)' };
  }
  if (!fs.existsSync(Chromium)) return { browser: null, why: Chromium + ' is missing' };
  try {
    const browser = await puppeteer.launch({
      executablePath: Chromium,
      headless: true,
      userDataDir: path.join(Temp, 'profile-' + process.pid + '-' + Math.random().toString(36).slice(2)),
      env: privateEnv,
      args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
             '--no-first-run', '--no-default-browser-check', '--disable-background-timer-throttling',
             '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
    });
    if (browser.process()) children.add(browser.process());
    return { browser, why: '' };
  } catch (e) {
    return { browser: null, why: 'chromium cannot start: ' + e.message.split('\n')[0] };
  }
}

// The page served and a browser for the tests of one file: its Site, its
// Browser, and Why when there is no browser here.
export function browserSuite() {
  const suite = { site: null, browser: null, why: '' };
  before(async () => {
    suite.site = await serveSite();
    Object.assign(suite, await launchBrowser());
  });
  after(async () => {
    if (suite.browser) await suite.browser.close();
    if (suite.site) await suite.site.close();
  });
  return suite;
}

// A page of the game: Env, Files (path to text or bytes) and Args as the
// page's test settings; waits for its first frame unless NoWait.
export async function openGame(browser, url, { width = 640, height = 480, env = {}, files = {}, args, query = '',
                                               noWait = false } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.evaluateOnNewDocument((env, files, args) => {
    window.quandorEnv = env;
    window.quandorFiles = files;
    if (args) window.quandorArgs = args;
  }, env, Object.fromEntries(Object.entries(files).map(([k, v]) => [k, typeof v === 'string' ? v : Array.from(v)])),
  args || null);
  await page.goto(url + 'index.html' + query);
  page.errors = errors;
  if (!noWait)
    await waitFor('the first frame', () => page.evaluate(() => window.QuandorPage && QuandorPage.state().framesPresented > 0));
  return page;
}

export const state = page => page.evaluate(() => QuandorPage.state());

export async function readPageFile(page, file) {
  const d = await page.evaluate(f => QuandorPage.readFile(f), file);
  return d ? Buffer.from(d) : null;
}

// A private X server for the Linux program; Close ends it. Its display
// number is picked at random from a wide range, as the other tests' are: a
// server ending on a number just taken again removes the new server's
// socket file. A number in use ends Xvfb at once, and another is tried.
export async function startX(width, height) {
  for (let attempt = 0; attempt < 20; ++attempt) {
    const wanted = String(1000 + Math.floor(Math.random() * 29000));
    const x = spawn('Xvfb', [':' + wanted, '-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
                    { stdio: ['ignore', 'pipe', 'ignore'] });
    children.add(x);
    let out = '';
    const display = await new Promise(resolve => {
      x.stdout.on('data', d => {
        out += d;
        if (out.includes('\n')) resolve(':' + out.trim());
      });
      x.on('exit', () => resolve(null));
    });
    if (display === ':' + wanted) return { display, close: () => { x.kill(); children.delete(x); } };
    x.kill();
    children.delete(x);
  }
  throw new Error('Xvfb did not start');
}

// Runs the Linux program on Display with Args and Env, in the repository's
// folder; resolves with its status and output, killing it after Ms.
export function runNative(display, args, env = {}, Ms = 120000) {
  return new Promise(resolve => {
    const p = spawn(Native, args, { cwd: Root, env: { ...privateEnv, DISPLAY: display, ...env },
                                    stdio: ['ignore', 'pipe', 'pipe'] });
    children.add(p);
    let output = '';
    p.stdout.on('data', d => { output += d; });
    p.stderr.on('data', d => { output += d; });
    const timer = setTimeout(() => p.kill('SIGKILL'), Ms);
    p.on('exit', (code, signal) => {
      clearTimeout(timer);
      children.delete(p);
      resolve({ code, signal, output });
    });
  });
}

// Starts the Linux program and hands back the process, for runs that the
// test ends itself.
export function startNative(display, args, env = {}) {
  const p = spawn(Native, args, { cwd: Root, env: { ...privateEnv, DISPLAY: display, ...env }, stdio: 'ignore' });
  children.add(p);
  return { process: p, stop: () => { p.kill('SIGKILL'); children.delete(p); } };
}

// A binary PPM (P6) as width, height and RGB bytes.
export function readPpm(bytes) {
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (bytes[at] === 0x20 || bytes[at] === 0x0a || bytes[at] === 0x0d || bytes[at] === 0x09) ++at;
    let s = '';
    while (at < bytes.length && !(bytes[at] === 0x20 || bytes[at] === 0x0a || bytes[at] === 0x0d || bytes[at] === 0x09))
      s += String.fromCharCode(bytes[at++]);
    fields.push(s);
  }
  ++at;
  if (fields[0] !== 'P6') throw new Error('not a binary PPM');
  return { width: +fields[1], height: +fields[2], rgb: bytes.subarray(at) };
}

// The share of pixels (0-1) where some channel differs by more than Tolerance.
export function differingShare(a, b, tolerance = 8) {
  if (a.width !== b.width || a.height !== b.height) throw new Error('frames of different sizes');
  const n = a.width * a.height;
  let differ = 0;
  for (let i = 0; i < n; ++i) {
    const j = 3 * i;
    if (Math.abs(a.rgb[j] - b.rgb[j]) > tolerance || Math.abs(a.rgb[j + 1] - b.rgb[j + 1]) > tolerance ||
        Math.abs(a.rgb[j + 2] - b.rgb[j + 2]) > tolerance)
      ++differ;
  }
  return differ / n;
}

export const percent = x => (100 * x).toFixed(2) + '%';

// Keeps a pair of frames as PPM files in the folder that QUANDOR_WEB_KEEP
// names, to look at after a run.
export function keepFrames(name, page, linux) {
  const dir = process.env.QUANDOR_WEB_KEEP;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  const write = (f, p) => fs.writeFileSync(path.join(dir, f),
    Buffer.concat([Buffer.from(`P6\n${p.width} ${p.height}\n255\n`), Buffer.from(p.rgb)]));
  const base = name.replace(/[^A-Za-z0-9]+/g, '-');
  write(base + '-page.ppm', page);
  write(base + '-linux.ppm', linux);
}

// Runs Command (a list) to its end, killing it after Ms; resolves with its
// status and output. A Wine program leaves its server and services holding
// the output pipes: the end counts, with what came within a second after it.
export function run(command, { cwd = Temp, env = {}, Ms = 300000 } = {}) {
  return new Promise(resolve => {
    const p = spawn(command[0], command.slice(1), { cwd, env: { ...privateEnv, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    children.add(p);
    let output = '';
    let done = false;
    p.stdout.on('data', d => { output += d; });
    p.stderr.on('data', d => { output += d; });
    const end = code => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      children.delete(p);
      resolve({ code, output });
    };
    const timer = setTimeout(() => { output += `\n(killed after ${Ms} ms)`; p.kill('SIGKILL'); }, Ms);
    p.on('error', e => { output += e.message; end(-1); });
    p.on('close', code => end(code));
    p.on('exit', code => setTimeout(() => end(code), 1000));
  });
}

// Runs Body(dir, env) with a Wine prefix made for it on Display and the
// Windows program copied into Dir; afterwards the prefix goes, with its
// server and the server's socket folder.
export async function withWine(display, body) {
  const dir = fs.mkdtempSync(path.join(Temp, 'wine-'));
  const prefix = path.join(dir, 'prefix');
  const home = path.join(prefix, 'home');
  fs.mkdirSync(home, { recursive: true });
  const env = { DISPLAY: display, WINEPREFIX: prefix, WINEDEBUG: '-all', LIBGL_ALWAYS_SOFTWARE: '1', HOME: home,
                XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share'),
                XDG_CACHE_HOME: path.join(home, '.cache'), LC_ALL: 'C.UTF-8' };
  fs.copyFileSync(WindowsExe, path.join(dir, 'quandor.exe'));
  try {
    // Without Mono and Gecko: nothing is fetched, no installer asks.
    const boot = await run(['wineboot', '-i'], { cwd: dir, env: { ...env, WINEDLLOVERRIDES: 'mscoree,mshtml=' } });
    if (boot.code !== 0) throw new Error('wineboot: ' + boot.output);
    return await body(dir, env);
  } finally {
    await run(['wineserver', '-k'], { env });
    await run(['wineserver', '-w'], { env });
    // The server's socket folder is named by the prefix's device and inode.
    try {
      const st = fs.statSync(prefix);
      const name = `server-${st.dev.toString(16)}-${st.ino.toString(16)}`;
      for (const base of new Set([os.tmpdir(), '/tmp'])) {
        for (const e of fs.readdirSync(base)) {
          const folder = path.join(base, e);
          if (!(e.startsWith('.wine-') || e.startsWith('wine-')) || !fs.existsSync(path.join(folder, name))) continue;
          fs.rmSync(path.join(folder, name), { recursive: true, force: true });
          // Wine's folder of its own for this server, when nothing else is in it.
          if (e.startsWith('wine-') && fs.readdirSync(folder).length === 0) fs.rmdirSync(folder);
        }
      }
    } catch (e) { /* nothing left */ }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Whether the Windows program and Wine are here; else why not.
export async function windowsHere() {
  if (!fs.existsSync(WindowsExe)) return 'no ' + WindowsExe;
  if ((await run(['wine', '--version'])).code !== 0) return 'no Wine';
  return '';
}

// Plays Demo (bytes) with the Windows program's --timedemo under Wine on
// Display; resolves with the status and the timedemo's line.
export function playOnWindows(display, demo) {
  return withWine(display, async (dir, env) => {
    fs.writeFileSync(path.join(dir, 'recording.qdm'), demo);
    const r = await run(['wine', 'cmd', '/c', 'quandor.exe --timedemo recording.qdm > timedemo.txt'], { cwd: dir, env });
    const file = path.join(dir, 'timedemo.txt');
    return { code: r.code, line: fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim() : r.output };
  });
}

// Records a game on the Windows program under Wine on Display: the keys
// (xdotool's names) pressed in turn a second apart, then Esc; resolves with
// the demo's bytes.
export function recordOnWindows(display, keys) {
  return withWine(display, async (dir, env) => {
    fs.cpSync(path.join(Root, 'Maps'), path.join(dir, 'Maps'), { recursive: true });
    const game = run(['wine', 'quandor.exe', '--record', 'windows.qdm'], { cwd: dir, env: { ...env, QUANDOR_TEST_CLOCK_SEED: '161803' } });
    // The window is up when its name is.
    await waitFor('the Windows program\'s window', async () =>
      (await run(['xdotool', 'search', '--name', 'Quandor'], { env: { DISPLAY: display } })).code === 0, 60000, 500);
    await sleep(2000);
    for (const k of keys) {
      await run(['xdotool', 'key', k], { env: { DISPLAY: display } });
      await sleep(1000);
    }
    await run(['xdotool', 'key', 'Escape'], { env: { DISPLAY: display } });
    const r = await game;
    if (r.code !== 0) throw new Error('the Windows program: ' + r.output);
    return fs.readFileSync(path.join(dir, 'windows.qdm'));
  });
}
