// vekscreen serve: the time from a run's end to the live page showing it (chromium, headless;
// 100 runs of `vek MSG`), and the server's CPU over 10 s idle without viewers, idle with 50
// viewers, and with 50 viewers while a run changes the screen ten times a second.
//   VEK_BIN=build node bench/serve.js     (after tests/browser/install)
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const { launchBrowser, Machine, serve } = require('../tests/browser/lib.js');

const ticks = (pid) => {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const hertz = Number(execFileSync('getconf', ['CLK_TCK']).toString());

async function cpuOver(pid, seconds, during = async () => {}) {
  const before = ticks(pid), started = Date.now();
  const work = during(seconds);
  await sleep(seconds * 1000);
  await work;
  return (100 * (ticks(pid) - before) / hertz) / ((Date.now() - started) / 1000);
}

async function latencies(machine, server) {
  const browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url.href);
  await page.waitForFunction(() => window.vekLive && window.vekLive.updates > 0);
  const times = [];
  for (let i = 0; i < 100; ++i) {
    const text = `RUN ${i}`;
    machine.vek('MSG', text);
    const ended = Date.now();
    await page.waitForFunction((t) => document.getElementById('text').textContent.includes(t), text, { polling: 'raf' });
    times.push(await page.evaluate(() => window.vekLive.shownAt) - ended);
    await sleep(30 + Math.random() * 50);
  }
  await browser.close();
  times.sort((a, b) => a - b);
  return { median: times[50], worst: times[99] };
}

function viewers(server, count) {
  const requests = [];
  for (let i = 0; i < count; ++i) {
    requests.push(http.get({ host: server.url.hostname, port: server.url.port, path: `/events${server.url.search}` },
      (response) => response.on('data', () => {})));
  }
  return () => requests.forEach((request) => request.destroy());
}

(async () => {
  const machine = new Machine();
  const server = await serve(machine);
  try {
    const { median, worst } = await latencies(machine, server);
    console.log(`run's end to the page showing it, 100 runs: median ${median} ms, worst ${worst} ms`);
    await sleep(1000);
    console.log(`CPU idle, no viewer: ${(await cpuOver(server.pid, 10)).toFixed(2)} %`);
    const close = viewers(server, 50);
    await sleep(1000);
    console.log(`CPU idle, 50 viewers: ${(await cpuOver(server.pid, 10)).toFixed(2)} %`);
    const changing = await cpuOver(server.pid, 10, async (seconds) => {
      for (let i = 0; i < seconds * 10; ++i) {
        machine.vek('MSG', `Change ${i}`);
        await sleep(100);
      }
    });
    console.log(`CPU, 50 viewers, ten changes a second: ${changing.toFixed(2)} %`);
    close();
  } finally {
    server.kill('SIGTERM');
    await server.ended;
    machine.remove();
  }
})();
