// Measured runs of the page in headless chromium (SwiftShader's WebGL):
// frames a second and the intervals between presented frames, for each size
// and view, after scripts/build-web.sh test. MEASURE_SECONDS (default 8)
// sets the length of each run, MEASURE_SIZES (e.g. "1280x720,1920x1080") the
// sizes.
//   node bench/measure_web.mjs
import { launchBrowser, openGame, serveSite, sleep, state } from '../tests/web/web_support.mjs';

const seconds = Number(process.env.MEASURE_SECONDS || 8);
const sizes = (process.env.MEASURE_SIZES || '1280x720,1920x1080').split(',').map(s => s.split('x').map(Number));
const cases = [
  ['first person', []],
  ['third person', ['KeyV']],
  ['top view', ['KeyV', 'KeyV']],
  ['first person, reflective floor', ['KeyW']],
  ['third person, reflective floor', ['KeyV', 'KeyW']],
  ['first person, overhead map', ['KeyM']],
];

const site = await serveSite();
const { browser, why } = await launchBrowser();
if (!browser) {
  console.error(why);
  process.exit(1);
}
try {
  console.log('| size | case | fps | interval p50 / p99 / max (ms) | batches / vertices a frame |');
  console.log('|---|---|---|---|---|');
  for (const [w, h] of sizes) {
    for (const [name, keys] of cases) {
      const page = await openGame(browser, site.url, { width: w, height: h, env: { QUANDOR_TEST_CLOCK_SEED: '5' } });
      for (const k of keys) {
        await page.keyboard.press(k);
        await sleep(100);
      }
      await sleep(3000);
      const counts = () => page.evaluate(() => [0, 1, 2].map(i => Module._WebGlCount(i)));
      const c0 = await counts();
      const a = await state(page);
      const t0 = Date.now();
      await sleep(seconds * 1000);
      const b = await state(page);
      const c1 = await counts();
      const frames = c1[2] - c0[2];
      const elapsed = (Date.now() - t0) / 1000;
      const times = await page.evaluate(() => QuandorPage.presentTimes());
      const n = b.framesPresented - a.framesPresented;
      const iv = times.slice(-n).map((t, i, all) => (i ? t - all[i - 1] : 0)).slice(1).sort((x, y) => x - y);
      const q = p => iv[Math.min(iv.length - 1, Math.floor(p * iv.length))].toFixed(1);
      console.log(`| ${w} x ${h} | ${name} | ${(n / elapsed).toFixed(2)} | ${q(0.5)} / ${q(0.99)} / ${iv[iv.length - 1].toFixed(1)} | ${Math.round((c1[0] - c0[0]) / frames)} / ${Math.round((c1[1] - c0[1]) / frames)} |`);
      await page.close();
    }
  }
} finally {
  await browser.close();
  await site.close();
}
