// The live page of `vekscreen serve` in chromium: what it shows is `vekscreen png` pixel for
// pixel after each run of a show, it follows the runs, and with --keys the keys typed on it
// reach a run that waits for one.
'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { launchBrowser, Machine, serve, waitForSameScreen } = require('./lib.js');

async function withPage(machine, serveWords, body, viewport = { width: 1280, height: 900 }) {
  const server = await serve(machine, ...serveWords);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport });
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
    await page.goto(server.url.href);
    await body(page, server);
    assert.deepEqual(problems, [], 'the page reported no error (a CSP refusal among them)');
  } finally {
    await browser.close();
    server.kill('SIGTERM');
    assert.deepEqual(await server.ended, { code: 0, signal: null });
    machine.remove();
  }
}

test('the page shows what png shows after each run of a show', { timeout: 120000 }, async () => {
  const machine = new Machine();
  machine.copyPicture('SUNSET');
  await withPage(machine, [], async (page) => {
    const steps = [
      ['the first screen', () => {}],
      ['a fill and a status line', () => { machine.vek('FILL'); machine.vek('STA', 'A status line'); }],
      ['a message box', () => machine.vek('MSG', 'Hello from the browser')],
      ['coloured text', () => { machine.vek('HOME'); for (let c = 1; c <= 7; ++c) machine.vek('CTXT', String(c), `colour ${c}`); }],
      ['a changed colour table entry', () => machine.vek('PAL', '1', '3F1F00')],
      ['the usage listing', () => machine.vek('HELP')],
    ];
    for (const [name, step] of steps) {
      step();
      assert.equal(await waitForSameScreen(page, machine), 0, name);
    }
    // The picture, while its run waits for a key; then the text screen again.
    const picture = machine.start('PIC', 'SUNSET');
    assert.equal(await waitForSameScreen(page, machine), 0, 'the 256-colour picture');
    assert.equal(await page.locator('#screen').evaluate((c) => c.clientWidth / c.width), 4,
      'the picture at the largest whole scale that fits 1280x900');
    machine.vekscreen('key', 'Enter');
    assert.equal(await picture.ended, 0);
    assert.equal(await waitForSameScreen(page, machine), 0, 'text after the picture');
    // The text layer: the rows as text, selectable.
    const rows = await page.locator('#text div').allTextContents();
    assert.equal(rows.length, 25);
    assert.equal(rows.join('\n'), machine.vekscreen('show').toString().replace(/\n$/, ''));
  });
});

// The 100 ms the page promises is measured by bench/serve.js; here each run must show well
// within a second, which no busy machine misses but a page that stopped following does.
test('the page follows run after run', { timeout: 120000 }, async () => {
  const machine = new Machine();
  await withPage(machine, [], async (page) => {
    await page.waitForFunction(() => window.vekLive && window.vekLive.updates > 0);
    for (let i = 0; i < 20; ++i) {
      machine.vek('MSG', `Run ${i}`);
      await page.waitForFunction((text) => document.getElementById('text').textContent.includes(text),
        `RUN ${i}`, { timeout: 1000 });
    }
    assert.equal(await waitForSameScreen(page, machine, 0), 0, 'the last run as png shows it');
  });
});

// The other screens a machine can be powered on with: the adapters' colour rules (the
// monochrome adapter's underline and reverse video among them) and the other text geometries.
test('the page shows each adapter and text size as png does', { timeout: 120000 }, async () => {
  for (const settings of [['--columns', '40'], ['--rows', '50'], ['--adapter', 'mono'],
    ['--adapter', 'ega', '--rows', '43'], ['--adapter', 'cga', '--columns', '40'], ['--adapter', 'mcga']]) {
    const machine = new Machine(settings);
    await withPage(machine, [], async (page) => {
      machine.vek('FILL');
      machine.vek('HOME');
      for (let c = 1; c <= 7; ++c) machine.vek('CTXT', String(c), `colour ${c}`);
      machine.vek('MSG', settings.join(' '));
      assert.equal(await waitForSameScreen(page, machine), 0, settings.join(' '));
    });
  }
});

test('with --keys the keys typed on the page reach a waiting run', { timeout: 120000 }, async () => {
  const machine = new Machine();
  await withPage(machine, ['--keys'], async (page) => {
    await page.waitForFunction(() => window.vekLive && window.vekLive.updates > 0);
    const wait = machine.start('KEY');
    // The run is waiting once the machine says so.
    machine.vekscreen('wait', '--key-wait', '--timeout', '5');
    await page.keyboard.press('x');
    assert.equal(await Promise.race([wait.ended, new Promise((r) => setTimeout(() => r('still waiting'), 3000))]), 0);
    // Named keys go as the names vekscreen key takes.
    const second = machine.start('KEY');
    machine.vekscreen('wait', '--key-wait', '--timeout', '5');
    await page.keyboard.press('F5');
    assert.equal(await Promise.race([second.ended, new Promise((r) => setTimeout(() => r('still waiting'), 3000))]), 0);
  });
});

test('the README\'s screenshot of the page is what the page shows now', { timeout: 120000 }, async () => {
  const { pageScreenshot } = require('./page_screenshot.js');
  const { differingPixels } = require('./lib.js');
  const file = require('node:path').join(require('node:os').tmpdir(), `vek-serve-${process.pid}.png`);
  try {
    await pageScreenshot(file);
    assert.equal(differingPixels(file, require('node:path').join(__dirname, '../../docs/serve.png')), 0,
      'docs/serve.png differs: scripts/screenshots writes it anew');
  } finally {
    require('node:fs').rmSync(file, { force: true });
  }
});
