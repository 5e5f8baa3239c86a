// One case of xterm.js (with its image addon, as VS Code's integrated terminal has it) in headless
// chromium: a page with the terminal at COLUMNS x ROWS, a pty of its own (pty_relay.py) that
// carries the bytes both ways, so xterm.js itself answers the program's queries, and then:
//   - for each PICTURE.ppm in turn, screenshots of the terminal until it shows it (tests/real/
//     screen.py picture, 99.9 % of its pixels within 4 levels) at the scale that fits its text
//     area, then a key (Enter, typed on the page); with --symbols, xterm.js without the image
//     addon (VS Code's terminal as it starts), the picture in block symbols in its cells;
//   - the command's end, and the terminal's screen text against EXPECTED-TEXT (trailing blanks
//     and blank lines left out).
// Each failed check prints a line `FAIL: ...`; exit 1 when any did (3: chromium crashed). The case's files: OUT.png (the
// last screenshot), OUT.off.png (the pixels that were off), OUT.bytes (what the command wrote),
// OUT.answers (what the terminal sent it, with the time since the start), OUT.text (the screen
// after the key).
//   node xtermjs.js --columns C --rows R [--pty-pixels] [--symbols] --picture PICTURE.ppm[,...]
//     --expected-text FILE --out OUT -- COMMAND...
'use strict';
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('../browser/lib.js');

const modules = path.join(__dirname, '../browser/node_modules/@xterm');
const screenPy = path.join(__dirname, 'screen.py');

function parseArguments(argv) {
  const options = { ptyPixels: false, symbols: false };
  for (let i = 0; i < argv.length; i++) {
    const word = argv[i];
    if (word === '--') { options.command = argv.slice(i + 1); break; }
    if (word === '--pty-pixels') { options.ptyPixels = true; continue; }
    if (word === '--symbols') { options.symbols = true; continue; }
    const name = word.replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase());
    options[name] = argv[++i];
  }
  for (const needed of ['columns', 'rows', 'picture', 'expectedText', 'out', 'command']) {
    if (options[needed] === undefined) throw new Error(`xtermjs.js: --${needed} is missing`);
  }
  return options;
}

// The page: xterm.js in DejaVu Sans Mono, with the image addon at its defaults when `images`.
// Returns the text area's size in pixels and the cell's.
async function openTerminal(page, columns, rows, images) {
  await page.setContent('<!DOCTYPE html><body style="margin:0;background:#000"><div id="t"></div></body>');
  await page.addStyleTag({ path: path.join(modules, 'xterm/css/xterm.css') });
  await page.addScriptTag({ path: path.join(modules, 'xterm/lib/xterm.js') });
  await page.addScriptTag({ path: path.join(modules, 'addon-image/lib/addon-image.js') });
  return page.evaluate(async ([cols, rows, images]) => {
    await document.fonts.load('15px "DejaVu Sans Mono"');
    const term = new window.Terminal({ cols, rows, fontFamily: '"DejaVu Sans Mono"', fontSize: 15 });
    if (images) term.loadAddon(new window.ImageAddon.ImageAddon());
    term.open(document.getElementById('t'));
    term.focus();
    window.term = term;
    window.writes = 0;
    term.onData((data) => window.toPty(data, false));
    term.onBinary((data) => window.toPty(data, true));
    const css = term._core._renderService.dimensions.css;
    return { cell: css.cell, area: css.canvas };
  }, [columns, rows, images]);
}

// The command on a pty of its own, its output written to the terminal in order, and the
// terminal's answers and keys written back.
function startCommand(page, options, pixels, bytesFile) {
  const child = spawn('python3', [path.join(__dirname, 'pty_relay.py'), options.columns, options.rows,
    String(pixels.width), String(pixels.height), '--', ...options.command], { stdio: ['pipe', 'pipe', 'inherit'] });
  child.ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const log = fs.openSync(bytesFile, 'w');
  let chain = Promise.resolve();
  child.stdout.on('data', (data) => {
    fs.writeSync(log, data);
    const text = data.toString('base64');
    chain = chain.then(() => page.evaluate((b64) => new Promise((resolve) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      window.term.write(bytes, resolve);
    }), text)).catch((error) => { child.lost = child.lost || error; });
  });
  child.written = () => child.ended.then(() => chain).finally(() => fs.closeSync(log));
  return child;
}

// The scale the picture must be shown at: the largest whole number at which 320x200 fits the
// text area with its last row free (the image addon takes sixels up to 4096x4096 pixels).
function fittingScale(area, rows) {
  const usable = Math.floor(area.height / rows) * (rows - 1);
  return Math.max(1, Math.min(Math.floor(area.width / 320), Math.floor(usable / 200), 8));
}

// Screenshots until the terminal shows the picture (tests/real/screen.py: `picture`, 99.9 % of
// its pixels within 4 levels, or with --symbols `symbols` in the terminal's cells), or 15 seconds
// pass; the last result.
async function awaitPicture(page, options, picture) {
  const png = `${options.out}.png`;
  const ppm = `${options.out}.ppm`;
  const off = `${options.out}.off.ppm`;
  const check = options.symbols ? ['symbols', ppm, picture, options.columns, options.rows]
    : ['picture', ppm, picture, '--min', '99.9', '--diff', off];
  const deadline = Date.now() + 15000;
  for (;;) {
    await page.locator('.xterm-screen').screenshot({ path: png });
    execFileSync('convert', [png, `ppm:${ppm}`]);
    try {
      const line = execFileSync('python3', [screenPy, ...check]).toString().trim();
      fs.rmSync(off, { force: true });
      return { ok: true, line };
    } catch (error) {
      if (Date.now() > deadline) {
        if (fs.existsSync(off)) execFileSync('convert', [off, `${options.out}.off.png`]);
        return { ok: false, line: String(error.stdout).trim() };
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

// Each picture in turn, each ended by a key (Enter, typed on the page); the failures.
async function showPictures(page, options, area) {
  const failures = [];
  for (const picture of options.picture.split(',')) {
    const result = await awaitPicture(page, options, picture);
    console.log(result.line);
    const shown = Number((/ at scale (\d+)/.exec(result.line) || [])[1]);
    const scale = fittingScale(area, Number(options.rows));
    if (!result.ok) failures.push(`the terminal does not show ${path.basename(picture)}: ${result.line}`);
    else if (!options.symbols && shown !== scale) failures.push(`a text area of ${area.width}x${area.height} shows ${path.basename(picture)} at scale ${shown}, not ${scale}`);
    await page.keyboard.press('Enter');
  }
  return failures;
}

// The screen's rows as text, trailing blanks and blank lines left out.
function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const lines = [];
    for (let y = 0; y < window.term.rows; y++) lines.push(buffer.getLine(buffer.baseY + y).translateToString(true));
    return lines.filter((line) => line !== '').join('\n');
  });
}

async function runCase(options) {
  const failures = [];
  const browser = await launchBrowser();
  const started = Date.now();
  let child = null;
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1200 }, deviceScaleFactor: 1 });
    const answers = fs.openSync(`${options.out}.answers`, 'w');
    await page.exposeFunction('toPty', (data, binary) => {
      const bytes = Buffer.from(data, binary ? 'latin1' : 'utf8');
      fs.writeSync(answers, `${Date.now() - started} ms: ${JSON.stringify(data)}\n`);
      if (child) child.stdin.write(bytes);
    });
    const { cell, area } = await openTerminal(page, Number(options.columns), Number(options.rows), !options.symbols);
    const pixels = options.ptyPixels ? { width: Math.round(area.width), height: Math.round(area.height) } : { width: 0, height: 0 };
    console.log(`cells of ${cell.width}x${cell.height}, a text area of ${area.width}x${area.height}, the pty told ${pixels.width}x${pixels.height}`);
    child = startCommand(page, options, pixels, `${options.out}.bytes`);
    browser.on('disconnected', () => { child.lost = child.lost || new Error('chromium ended'); });
    failures.push(...await showPictures(page, options, area));
    const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 10000));
    const status = await Promise.race([child.ended, timeout]);
    if (status === 'timeout') {
      child.kill();
      failures.push('the command did not end within 10 s of the key');
    } else {
      await child.written();
      if (status !== 0) failures.push(`the command exited ${status}`);
    }
    if (child.lost) throw new Error(`the output could not be written to the page: ${child.lost.message}`);
    const text = await screenText(page);
    fs.writeFileSync(`${options.out}.text`, `${text}\n`);
    const expected = fs.readFileSync(options.expectedText, 'utf8').replace(/\n+$/, '');
    if (text !== expected) failures.push(`the screen after the key is not the machine file's: [${text}] against [${expected}]`);
  } finally {
    // A case that failed half way leaves no vek behind (the pty's end hangs it up).
    if (child && child.exitCode === null) child.kill();
    await browser.close();
  }
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  return failures.length === 0 ? 0 : 1;
}

// Exit 3 when chromium itself crashed or ended during the case (seen twice with the whole real
// stage and the other stages at once, load 35 to 45): no check ran to its end.
runCase(parseArguments(process.argv.slice(2))).then((code) => process.exit(code), (error) => {
  console.log(`FAIL: ${error.stack}`);
  process.exit(/Target crashed|has been closed|chromium ended/.test(error.message) ? 3 : 1);
});
