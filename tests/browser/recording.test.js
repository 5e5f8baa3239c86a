// The HTML recording (`vekscreen play --record FILE.html`, `vekscreen record FILE.html`) opened
// in chromium from disk: each frame is the GIF recorder's frame of the same show, pixel for pixel
// and at the same time; it plays once and stays on the last frame, which is `vekscreen png` of
// the end; and it is smaller than the GIF.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { bin, launchBrowser, Machine, differingPixels } = require('./lib.js');

const presentation = path.join(__dirname, '../../examples/presentation.sh');

// The demo played headless into `file`, on a machine powered on afresh.
function playDemo(machine, file) {
  machine.vekscreen('init');
  execFileSync(path.join(bin, 'vekscreen'), ['play', '--key', 'Space', '--key-delay', '0.3', '--force', '--record', file, '--', presentation],
    { env: { ...machine.env, VEK_POLL_RATE: '50000' }, cwd: path.join(bin, 'examples'), stdio: ['ignore', 'ignore', 'inherit'] });
}

async function openRecording(browser, file, viewport) {
  const page = await browser.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto('file://' + file);
  await page.waitForFunction(() => window.vekRecording !== undefined);
  page.problems = problems;
  return page;
}

test('each frame of the HTML recording is the GIF recorder\'s frame of the same show', { timeout: 120000 }, async () => {
  const machine = new Machine();
  const browser = await launchBrowser();
  try {
    const gif = path.join(machine.dir, 'demo.gif'), html = path.join(machine.dir, 'demo.html');
    playDemo(machine, gif);
    playDemo(machine, html);
    // Timed by the show, the page holds nothing another play would not give again.
    const again = path.join(machine.dir, 'again.html');
    playDemo(machine, again);
    assert.ok(fs.readFileSync(html).equals(fs.readFileSync(again)), 'the same bytes at every play');
    assert.ok(fs.statSync(html).size < fs.statSync(gif).size,
      `the HTML recording (${fs.statSync(html).size} bytes) is smaller than the GIF (${fs.statSync(gif).size})`);
    // The GIF's frames whole (each drawn over the ones before), and their delays.
    execFileSync('convert', [gif, '-coalesce', path.join(machine.dir, 'gif-%03d.png')]);
    const delays = execFileSync('identify', ['-format', '%T\n', gif]).toString().trim().split('\n').map(Number);
    // At 700x480 a text screen shows at its own size and the picture at twice its size, as in
    // the GIF.
    const page = await openRecording(browser, html, { width: 700, height: 480 });
    const times = await page.evaluate(() => window.vekRecording.times);
    assert.equal(times.length, delays.length, 'as many frames as the GIF');
    let at = 0;
    for (let k = 0; k < times.length; ++k) {
      assert.equal(times[k], at * 10, `frame ${k} starts when the GIF's does`);
      at += delays[k];
      await page.evaluate((frame) => window.vekRecording.showFrame(frame), k);
      const shot = path.join(machine.dir, `html-${k}.png`);
      await page.locator('#screen').screenshot({ path: shot });
      const [width, height] = execFileSync('identify', ['-format', '%w %h', shot]).toString().split(' ');
      const expected = path.join(machine.dir, `gif-crop-${k}.png`);
      execFileSync('convert', [path.join(machine.dir, `gif-${String(k).padStart(3, '0')}.png`), '-crop', `${width}x${height}+0+0`, '+repage', expected]);
      assert.equal(differingPixels(shot, expected), 0, `frame ${k}`);
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    machine.remove();
  }
});

test('the HTML recording plays once and stays on the last frame, png of the end', { timeout: 120000 }, async () => {
  const machine = new Machine();
  machine.copyPicture('SUNSET');
  const browser = await launchBrowser();
  try {
    const html = path.join(machine.dir, 'show.html');
    fs.writeFileSync(path.join(machine.dir, 'show.sh'),
      'vek FILL\nvek MSG One\nvek KEY\nvek PIC SUNSET\nvek PAL 1 3F0000\nvek CTXT 1 the end\nvek KEY\n');
    execFileSync(path.join(bin, 'vekscreen'), ['play', '--key-delay', '0.2', '--record', html, '--', 'sh', 'show.sh'],
      { env: machine.env, cwd: machine.dir, stdio: ['ignore', 'ignore', 'inherit'] });
    const page = await openRecording(browser, html, { width: 1280, height: 900 });
    assert.equal(await page.evaluate(() => window.vekRecording.playing()), true, 'it plays once opened');
    await page.waitForFunction(() => !window.vekRecording.playing(), null, { timeout: 10000 });
    assert.equal(await page.locator('#play').textContent(), 'Play');
    const shot = path.join(machine.dir, 'last.png');
    await page.locator('#screen').screenshot({ path: shot });
    const scale = await page.locator('#screen').evaluate((c) => c.clientWidth / c.width);
    assert.equal(differingPixels(shot, machine.png(scale)), 0, 'the last frame is png of the end');
    // Still there a while later: it does not loop.
    await new Promise((resolve) => setTimeout(resolve, 700));
    await page.locator('#screen').screenshot({ path: shot });
    assert.equal(differingPixels(shot, machine.png(scale)), 0, 'it stays on the last frame');
    // Seeking back to the start shows the first screen again; the rows are text there too.
    await page.locator('#seek').fill('0');
    const rows = await page.locator('#text div').allTextContents();
    assert.match(rows[12], /ONE/);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    machine.remove();
  }
});

test('vekscreen record FILE.html records what the runs show, by the wall clock', { timeout: 120000 }, async () => {
  const machine = new Machine();
  const browser = await launchBrowser();
  try {
    const html = path.join(machine.dir, 'live.html');
    const { spawn } = require('node:child_process');
    const recorder = spawn(path.join(bin, 'vekscreen'), ['record', '--idle', '0.5', html], { env: machine.env, stdio: 'inherit' });
    const ended = new Promise((resolve) => recorder.on('exit', resolve));
    await new Promise((resolve) => setTimeout(resolve, 200));
    machine.vek('FILL');
    machine.vek('STA', 'Recorded live');
    assert.equal(await ended, 0);
    const page = await openRecording(browser, html, { width: 1280, height: 900 });
    await page.waitForFunction(() => !window.vekRecording.playing(), null, { timeout: 10000 });
    const shot = path.join(machine.dir, 'last.png');
    await page.locator('#screen').screenshot({ path: shot });
    assert.equal(differingPixels(shot, machine.png(2)), 0);
    assert.ok((await page.evaluate(() => window.vekRecording.times.length)) >= 2, 'the first screen and the last');
  } finally {
    await browser.close();
    machine.remove();
  }
});
