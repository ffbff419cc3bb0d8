// Demos across the page and the desktop builds: the shipped demo plays in
// sync in the page, and a game recorded in the page with the game's keys
// plays in sync on Linux, where each key's picture is the page's, and on
// Windows under Wine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browserSuite, differingShare, FramePatience, keepFrames, openGame, percent, playOnWindows, readPageFile, readPpm,
         recordOnWindows, runNative, sleep, startX, state, Temp, waitFor, windowsHere } from './web_support.mjs';

const suite = browserSuite();

test('the shipped demo plays in sync in the page, and the page says so', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const page = await openGame(suite.browser, suite.site.url, { query: '?demo=Colonnade.qdm' });
  const s = await waitFor('the end of the demo', async () => {
    const v = await state(page);
    return !v.running && v;
  }, 240000, 1000);
  assert.match(s.messages, /Demos\/Colonnade\.qdm: \d+ ticks played, in sync/);
  assert.doesNotMatch(s.messages, /out of sync/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a game recorded on Windows plays in sync in the page', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const noWindows = await windowsHere();
  if (noWindows) return t.skip(noWindows);
  const x = await startX(640, 480);
  let demo;
  try {
    demo = await recordOnWindows(x.display, ['c', 'Up', 'v', 'Right', 'w', 'Up']);
  } finally {
    x.close();
  }
  const page = await openGame(suite.browser, suite.site.url, { files: { '/opened/windows.qdm': demo },
                                                               args: ['--play', '/opened/windows.qdm'] });
  const s = await waitFor('the end of the demo', async () => { const v = await state(page); return !v.running && v; },
                          120000, 500);
  assert.match(s.messages, /windows\.qdm: \d+ ticks played, in sync/);
  t.diagnostic(s.messages.trim());
  await page.close();
});

// The keys pressed while recording: Hold is how long one is held down,
// Changes whether its frame differs from the one before it, Limit the share
// of pixels that may differ from Linux's frame (0.04 without one).
const Steps = [
  // First, where the floor and the ceiling fill most of the picture: new
  // colours seen through the reflective floor may stay close to the old.
  { name: 'new colours (Space)', key: 'Space', changes: true },
  { name: 'walking forward (Up)', key: 'ArrowUp', hold: 1200, changes: true },
  { name: 'stepping sideways (Left)', key: 'ArrowLeft', hold: 600, changes: true },
  { name: 'third person (V)', key: 'KeyV', changes: true },
  // From above, each pixel covers many texels of the floor's and the tops'
  // textures, and which one it samples flips with the slightest difference.
  { name: 'top view (V)', key: 'KeyV', changes: true, limit: 0.10 },
  { name: 'first person again (V)', key: 'KeyV', changes: true },
  { name: 'fog off (F)', key: 'KeyF', changes: true },
  // The map's lines of one pixel land a pixel apart where the two renderers round differently.
  { name: 'overhead map (M)', key: 'KeyM', changes: true, limit: 0.06 },
  { name: 'map off, reflective floor (M, W)', keys: ['KeyM', 'KeyW'], changes: true },
  { name: 'plain textures (B)', key: 'KeyB', changes: true },
  // The bots' next mode shows in how they move, which the demo's check values compare.
  { name: 'bots chase (C)', key: 'KeyC', changes: false },
];
const After = 15;  // ticks after a key at which its frame is compared

test('a game recorded in the page plays in sync on Linux and Windows, each key drawing what it draws on Linux', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const width = 640, height = 480;
  const rec = await openGame(suite.browser, suite.site.url, { width, height, args: ['--record', '/recordings/recording.qdm'],
                                                  env: { QUANDOR_TEST_CLOCK_SEED: '314159' } });
  await waitFor('a second of play', async () => (await state(rec)).framesPresented > 30, FramePatience);
  const ticks = [];
  for (const step of Steps) {
    // The frame before the key is pressed, and the last one before it has
    // been let go, so that a page slow to take keys still compares after them.
    const before = (await state(rec)).framesPresented;
    for (const key of step.keys || [step.key]) {
      await rec.keyboard.down(key);
      const held = (await state(rec)).framesPresented;
      await sleep(step.hold || 60);
      // Held for as many frames as that time gives on an idle machine,
      // however slowly a loaded one draws them.
      if (step.hold) {
        await waitFor('the key held', async () => (await state(rec)).framesPresented >= held + Math.round(step.hold / 34),
                      FramePatience);
      }
      await rec.keyboard.up(key);
    }
    const after = (await state(rec)).framesPresented;
    ticks.push([before, after]);
    await sleep(900);
    await waitFor('the frames after the key', async () => (await state(rec)).framesPresented > after + After + 2,
                FramePatience);
  }
  await rec.keyboard.press('Escape');
  await waitFor('the end of the recording', async () => !(await state(rec)).running);
  const demo = await readPageFile(rec, '/recordings/recording.qdm');
  assert.ok(demo && demo.length > 100, 'no recording');
  assert.match((await state(rec)).messages, /recording\.qdm: \d+ ticks recorded/);
  assert.ok(await rec.$('#recording'), 'no link to download the recording');
  await rec.close();

  const wanted = [];
  for (const [before, after] of ticks) wanted.push(before - 1, after + After);
  const list = wanted.join(',');

  // On Linux, under an X server of the page's size.
  const dir = fs.mkdtempSync(path.join(Temp, 'linux-'));
  const file = path.join(dir, 'recording.qdm');
  fs.writeFileSync(file, demo);
  const x = await startX(width, height);
  let linux, windows = null;
  try {
    linux = await runNative(x.display, ['--timedemo', file], { QUANDOR_TEST_FRAMES: dir + ':' + list });
    // And on Windows, where the test command has cross-built it and Wine is here.
    const noWindows = await windowsHere();
    if (!noWindows)
      windows = await playOnWindows(x.display, demo);
    else
      t.diagnostic('Windows: not played, ' + noWindows);
  } finally {
    x.close();
  }
  t.diagnostic('Linux: ' + linux.output.trim());
  assert.equal(linux.code, 0, linux.output);
  assert.match(linux.output, /in sync/);
  if (windows) {
    t.diagnostic('Windows: ' + windows.line);
    assert.equal(windows.code, 0, windows.line);
    assert.match(windows.line, /^timedemo recording\.qdm: .* fps, in sync/);
  }

  // The same demo in the page, for its frames.
  const play = await openGame(suite.browser, suite.site.url, { width, height, files: { '/opened/recording.qdm': demo },
    args: ['--timedemo', '/opened/recording.qdm'], env: { QUANDOR_TEST_FRAMES: '/tmp:' + list } });
  const s = await waitFor('the end of the playback', async () => { const v = await state(play); return !v.running && v; },
                          120000, 500);
  assert.match(s.messages, /in sync/);
  const shares = [];
  const frame = async t => readPpm(await readPageFile(play, `/tmp/frame-${t}.ppm`));
  for (let i = 0; i < Steps.length; ++i) {
    const step = Steps[i], [before, after] = ticks[i], at = after + After;
    const page = await frame(at);
    const there = readPpm(fs.readFileSync(path.join(dir, `frame-${at}.ppm`)));
    const share = differingShare(page, there, 8);
    keepFrames(step.name, page, there);
    t.diagnostic(`${step.name}, tick ${at}: ${percent(share)} of pixels differ from Linux by more than 8 levels`);
    shares.push([step, share]);
    if (step.changes) {
      const moved = differingShare(await frame(before - 1), page, 8);
      assert.ok(moved > 0.05, `${step.name}: the picture hardly changed (${percent(moved)})`);
    }
  }
  await play.close();
  for (const [step, share] of shares)
    assert.ok(share < (step.limit || 0.04), `${step.name}: the page's frame differs from Linux's in ${percent(share)}`);
});
