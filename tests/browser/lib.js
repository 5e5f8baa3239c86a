// What the browser tests share: the built programs on a machine file of their own, `vekscreen
// serve` started and stopped, Debian's chromium started headless, and pictures compared pixel
// for pixel (ImageMagick's compare).
'use strict';
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const bin = path.resolve(process.env.VEK_BIN || path.join(__dirname, '../../build'));

// The chromium to start: VEK_CHROMIUM, else the one on PATH. Never one downloaded.
function chromiumPath() {
  if (process.env.VEK_CHROMIUM) return process.env.VEK_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (tests/browser/install installs Debian\'s)');
}

// A headless chromium with a fresh profile (playwright makes one for each launch). The sandbox
// is left on unless this runs as root, where chromium refuses to start with it.
async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    chromiumSandbox: process.geteuid() !== 0,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A scratch directory with a machine file powered on by `initArguments`.
class Machine {
  constructor(initArguments = []) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vek-browser-'));
    this.file = path.join(this.dir, 'machine');
    this.env = { ...process.env, VEK_DISPLAY: this.file, PATH: `${bin}:${process.env.PATH}` };
    this.vekscreen('init', ...initArguments);
  }
  vek(...words) { return execFileSync(path.join(bin, 'vek'), words, { env: this.env, cwd: this.dir, stdio: ['ignore', 'ignore', 'pipe'] }); }
  vekscreen(...words) { return execFileSync(path.join(bin, 'vekscreen'), words, { env: this.env, cwd: this.dir, stdio: ['ignore', 'pipe', 'pipe'] }); }
  // `vek WORDS` started and left running (a wait for a key), with a promise of its end.
  start(...words) {
    const child = spawn(path.join(bin, 'vek'), words, { env: this.env, cwd: this.dir, stdio: ['ignore', 'ignore', 'inherit'] });
    child.ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return child;
  }
  // `vekscreen png` of the screen now, at `scale`, as a file.
  png(scale, name = 'expected.png') {
    const file = path.join(this.dir, name);
    this.vekscreen('png', '--force', '--scale', String(scale), file);
    return file;
  }
  copyPicture(name) {
    for (const ext of ['PIC', 'PAL']) {
      fs.copyFileSync(path.join(bin, 'examples', `SUNSET.${ext}`), path.join(this.dir, `${name}.${ext}`));
    }
  }
  remove() { fs.rmSync(this.dir, { recursive: true, force: true }); }
}

// `vekscreen serve ARGUMENTS` on `machine`, once it has printed its URL.
async function serve(machine, ...words) {
  const child = spawn(path.join(bin, 'vekscreen'), ['serve', ...words], { env: machine.env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (data) => { child.stderrText += data; });
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    child.on('exit', (code) => reject(new Error(`serve ended (${code}): ${child.stderrText}`)));
  });
  child.url = new URL(url);
  return child;
}

// How many pixels differ between two pictures of the same size (ImageMagick); -1 for sizes
// that differ.
function differingPixels(a, b) {
  const size = (file) => execFileSync('identify', ['-format', '%w %h', file]).toString();
  if (size(a) !== size(b)) return -1;
  try {
    execFileSync('compare', ['-metric', 'AE', a, b, 'null:'], { stdio: ['ignore', 'ignore', 'pipe'] });
    return 0;
  } catch (error) {
    return Number(String(error.stderr).trim().split(/\s/)[0]);
  }
}

// The canvas of `page` as the browser shows it, and the scale it is shown at.
async function screenOf(page, file) {
  const canvas = page.locator('#screen');
  await canvas.screenshot({ path: file });
  const scale = await canvas.evaluate((c) => c.clientWidth / c.width);
  return scale;
}

// Waits until the page shows what `vekscreen png` shows (pixel for pixel), or `timeoutMs`
// passes; returns the differing pixels of the last look (0 when it matched).
async function waitForSameScreen(page, machine, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  const shot = path.join(machine.dir, 'page.png');
  for (;;) {
    const scale = await screenOf(page, shot);
    const differing = Number.isInteger(scale) ? differingPixels(shot, machine.png(scale)) : -1;
    if (differing === 0 || Date.now() > deadline) return differing;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

module.exports = { bin, launchBrowser, Machine, serve, differingPixels, screenOf, waitForSameScreen };
