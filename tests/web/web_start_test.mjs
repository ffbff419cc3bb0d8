// The page starts and draws the shipped map as the Linux build does, F10
// and mouse look use the browser's full-screen and pointer lock, and a map
// that cannot be played shows its message in the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browserSuite, differingShare, FramePatience, openGame, percent, readPageFile, readPpm, Root, sleep,
         startNative, startX, state, Temp, waitFor } from './web_support.mjs';

const suite = browserSuite();

const Seed = '271828';

test('the page draws the shipped map as the Linux build draws its first frame', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const width = 800, height = 600;
  const page = await openGame(suite.browser, suite.site.url, { width, height,
    env: { QUANDOR_TEST_CLOCK_SEED: Seed, QUANDOR_TEST_FRAMES: '/tmp:1' } });
  const web = readPpm(await waitFor('the page\'s first frame', () => readPageFile(page, '/tmp/frame-1.ppm')));
  assert.deepEqual(page.errors, []);
  await page.close();

  const x = await startX(width, height);
  const dir = fs.mkdtempSync(path.join(Temp, 'native-'));
  const game = startNative(x.display, [], { QUANDOR_TEST_CLOCK_SEED: Seed, QUANDOR_TEST_FRAMES: dir + ':1' });
  const file = path.join(dir, 'frame-1.ppm');
  try {
    await waitFor('the Linux build\'s first frame', () => fs.existsSync(file) && fs.statSync(file).size >= width * height * 3);
    await sleep(200);
  } finally {
    game.stop();
    x.close();
  }
  const linux = readPpm(fs.readFileSync(file));
  const share = differingShare(web, linux, 8);
  t.diagnostic(`first frame ${width}x${height}: ${percent(share)} of pixels differ by more than 8 levels of 255`);
  assert.ok(share < 0.02, 'the page\'s first frame differs from the Linux build\'s in ' + percent(share));
});

test('F10 switches to a window in the page and back to the browser\'s full-screen', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const page = await openGame(suite.browser, suite.site.url);
  let s = await state(page);
  assert.equal(s.maximised, true);
  assert.equal(s.looking, true);
  await page.keyboard.press('F10');
  s = await waitFor('the window', async () => { const v = await state(page); return !v.maximised && v; });
  assert.equal(s.looking, false);
  const box = await page.evaluate(() => [canvas.width, canvas.height]);
  assert.deepEqual(box, [365, 315]);
  const frames = s.framesPresented;
  await waitFor('frames in the window', async () => (await state(page)).framesPresented > frames + 5,
                FramePatience);
  await page.keyboard.press('F10');
  s = await waitFor('full-screen', async () => { const v = await state(page); return v.maximised && v.fullscreen && v; });
  assert.equal(s.looking, true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a click locks the pointer for mouse look, and motion turns the view', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const page = await openGame(suite.browser, suite.site.url, { env: { QUANDOR_TEST_CLOCK_SEED: Seed } });
  // Bots stand still (C four times: chase, follow, idle, still), so only the turn changes the picture.
  for (let i = 0; i < 4; ++i) await page.keyboard.press('KeyC');
  await page.mouse.click(320, 240);
  await waitFor('the pointer lock', async () => (await state(page)).pointerLocked);
  // Two seconds of play, for the start's easing of the eye to settle.
  const frames = async n => {
    const end = (await state(page)).framesPresented + n;
    await waitFor(n + ' frames', async () => (await state(page)).framesPresented >= end, FramePatience);
  };
  await frames(60);
  const before = await page.screenshot();
  await frames(10);
  const still = await page.screenshot();
  // Headless chromium's locked pointer reports each synthetic move as a jump
  // there and back, so the motion is given as the browser would give it.
  for (let i = 1; i <= 10; ++i) {
    await page.evaluate(() => document.dispatchEvent(new MouseEvent('mousemove', { movementX: 12, movementY: 2 })));
    await sleep(30);
  }
  await frames(10);
  const turned = await page.screenshot();
  assert.ok(Buffer.from(before).equals(Buffer.from(still)), 'the picture changed with nothing moving');
  assert.ok(!Buffer.from(before).equals(Buffer.from(turned)), 'the view did not turn');
  await page.close();
});

test('a map that cannot be played shows its message in the page', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const cases = [
    { args: ['/opened/Nowhere.txt'], files: {}, text: '/opened/Nowhere.txt: No such file or directory' },
    { args: ['/opened'], files: { '/opened/x.txt': '@' }, text: '/opened: Is a directory' },
  ];
  for (const c of cases) {
    const page = await openGame(suite.browser, suite.site.url, { args: c.args, files: c.files, noWait: true });
    const s = await waitFor('the message', async () => {
      const v = await page.evaluate(() => window.QuandorPage && QuandorPage.state());
      return v && v.box && v;
    });
    assert.equal(s.box, c.text, c.args[0]);
    assert.equal(s.framesPresented, 0);
    await page.close();
  }
  const page = await openGame(suite.browser, suite.site.url, { query: '?map=Nope.txt', noWait: true });
  const s = await waitFor('the message', async () => {
    const v = await page.evaluate(() => window.QuandorPage && QuandorPage.state());
    return v && v.messages && v;
  });
  assert.match(s.messages, /No shipped map is called "Nope.txt"/);
  await page.close();
});

test('a map from the file picker and a demo dropped on the page are played', async t => {
  if (!suite.browser) return t.skip(suite.why);
  const page = await openGame(suite.browser, suite.site.url);
  const picker = await page.$('#file');
  await picker.uploadFile(path.join(Root, 'Maps', 'Small.txt'));
  let s = await waitFor('the picked map', async () => {
    const v = await state(page);
    return v.running && v.args[0] === '/opened/Small.txt' && v;
  });
  const frames = s.framesPresented;
  await waitFor('frames of the picked map', async () => (await state(page)).framesPresented > frames + 10,
                FramePatience);
  assert.equal(s.box, '');

  // A drop of the shipped demo's bytes under a name of the user's.
  const demo = Array.from(fs.readFileSync(path.join(Root, 'Demos', 'Colonnade.qdm')));
  await page.evaluate(bytes => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], 'mine.qdm'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, demo);
  s = await waitFor('the dropped demo', async () => {
    const v = await state(page);
    return v.running && v.args.join(' ') === '--play /opened/mine.qdm' && v;
  });
  await sleep(2000);
  s = await state(page);
  assert.equal(s.running, true);
  assert.doesNotMatch(s.messages, /out of sync|cannot|refused/);
  assert.deepEqual(page.errors, []);
  await page.close();
});
