// Writes the README's screenshot of the live page: the demo's first screen (its lines up to the
// first delay) served by `vekscreen serve` and shown in chromium, the whole window.
//   node tests/browser/page_screenshot.js OUT.png   (VEK_BIN names the build, as for the tests)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser, Machine, serve } = require('./lib.js');

async function pageScreenshot(out) {
  const machine = new Machine();
  const show = fs.readFileSync(path.join(__dirname, '../../examples/presentation.sh'), 'utf8');
  for (const line of show.split('\n')) {
    if (line.startsWith('vek DLY')) break;
    if (line.startsWith('vek ')) machine.vek(...line.slice(4).split(/\s+/));
  }
  const server = await serve(machine);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 680, height: 440 } });
    await page.goto(server.url.href);
    await page.waitForFunction(() => window.vekLive && window.vekLive.updates > 0);
    await page.screenshot({ path: out });
  } finally {
    await browser.close();
    server.kill('SIGTERM');
    await server.ended;
    machine.remove();
  }
}

module.exports = { pageScreenshot };
if (require.main === module) {
  pageScreenshot(path.resolve(process.argv[2])).catch((error) => { console.error(error); process.exit(1); });
}
