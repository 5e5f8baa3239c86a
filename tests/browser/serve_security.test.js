// The rules of `vekscreen serve` against requests a browser page elsewhere (or a rebound DNS
// name) could make: the token, the Host header, the Origin of a key POST, keys without --keys,
// no cookies, the policy header, the warning for another address, and a viewer that stops
// reading while another keeps up.
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const http = require('node:http');
const os = require('node:os');
const { test } = require('node:test');
const { launchBrowser, Machine, serve, waitForSameScreen } = require('./lib.js');

// One request to the server at `url` (its path and query), with these headers replacing the
// usual ones; the status, headers and body.
function request(url, { method = 'GET', path = url.pathname + url.search, headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const outgoing = http.request({
      host: url.hostname, port: url.port, method, path,
      headers: { Host: url.host, ...headers },
    }, (response) => {
      let text = '';
      response.on('data', (data) => { text += data; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: text }));
    });
    outgoing.on('error', reject);
    if (body !== undefined) outgoing.write(body);
    outgoing.end();
  });
}

const keysWaiting = (machine) => JSON.parse(machine.vekscreen('state').toString()).keysWaiting;

async function withServer(words, body) {
  const machine = new Machine();
  const server = await serve(machine, ...words);
  try {
    await body(server, machine);
  } finally {
    server.kill('SIGTERM');
    assert.deepEqual(await server.ended, { code: 0, signal: null });
    machine.remove();
  }
}

test('every request needs the token and a Host that names the server', { timeout: 120000 }, async () => {
  await withServer(['--keys'], async (server) => {
    const url = server.url;
    const token = url.searchParams.get('token');
    assert.match(token, /^[0-9a-f]{32}$/);
    const wrong = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
    const cases = [
      ['the page with the token', { path: `/?token=${token}` }, 200],
      ['localhost instead of 127.0.0.1', { path: `/?token=${token}`, headers: { Host: `localhost:${url.port}` } }, 200],
      ['no token', { path: '/' }, 403],
      ['no token for the events', { path: '/events' }, 403],
      ['no token for the keys', { method: 'POST', path: '/keys', headers: { Origin: url.origin }, body: 'Enter' }, 403],
      ['a wrong token', { path: `/?token=${wrong}` }, 403],
      ['a token cut short', { path: `/?token=${token.slice(0, 31)}` }, 403],
      ['a wrong token before the token', { path: `/?token=${wrong}&token=${token}` }, 403],
      ['a wrong token after the token', { path: `/?token=${token}&token=${wrong}` }, 403],
      ['another host name (a rebound DNS name)', { path: `/?token=${token}`, headers: { Host: `evil.example:${url.port}` } }, 403],
      ['another port', { path: `/?token=${token}`, headers: { Host: `127.0.0.1:${Number(url.port) + 1}` } }, 403],
      ['no port', { path: `/?token=${token}`, headers: { Host: '127.0.0.1' } }, 403],
      ['an unknown path with the token', { path: `/other?token=${token}` }, 404],
    ];
    for (const [name, options, status] of cases) {
      const response = await request(url, options);
      assert.equal(response.status, status, name);
      assert.equal(response.headers['set-cookie'], undefined, `${name}: no cookie`);
      if (status === 403) assert.doesNotMatch(response.body, /<canvas/, `${name}: nothing of the page`);
    }
    const page = await request(url);
    assert.match(page.headers['content-security-policy'], /^default-src 'none'; script-src 'sha256-[A-Za-z0-9+/]+='; style-src 'sha256-/);
    assert.equal(page.headers['referrer-policy'], 'no-referrer');
  });
});

test('keys are taken only with --keys, with the token, from the served origin', { timeout: 120000 }, async () => {
  await withServer(['--keys'], async (server, machine) => {
    const url = server.url;
    const keys = (headers, body = 'Enter') => request(url, { method: 'POST', path: `/keys${url.search}`, headers, body });
    for (const [name, headers] of [['another origin', { Origin: 'http://evil.example' }],
      ['another port of this host', { Origin: `http://127.0.0.1:${Number(url.port) + 1}` }],
      ['an opaque origin', { Origin: 'null' }], ['no origin', {}],
      ['https instead of http', { Origin: `https://${url.host}` }]]) {
      assert.equal((await keys(headers)).status, 403, name);
    }
    assert.equal(keysWaiting(machine), 0, 'no key came through the refused requests');
    assert.equal((await keys({ Origin: url.origin }, 'Nowhere')).status, 400, 'an unknown key name');
    assert.equal((await keys({ Origin: url.origin }, 'a\nEnter\r\nF1')).status, 204);
    assert.equal(keysWaiting(machine), 3);
  });
  await withServer([], async (server, machine) => {
    const url = server.url;
    const response = await request(url, { method: 'POST', path: `/keys${url.search}`, headers: { Origin: url.origin }, body: 'Enter' });
    assert.equal(response.status, 403, 'no keys without --keys');
    assert.equal(keysWaiting(machine), 0);
  });
});

test('a page of another origin cannot send keys', { timeout: 120000 }, async () => {
  await withServer(['--keys'], async (server, machine) => {
    // A page elsewhere that knows the URL, token and all, posts as a form or a no-cors fetch.
    const other = http.createServer((_, response) => { response.end('<html><body>elsewhere</body></html>'); });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      await page.goto(`http://localhost:${other.address().port}/`);
      await page.evaluate(async (target) => {
        await fetch(target, { method: 'POST', mode: 'no-cors', body: 'Enter' }).catch(() => {});
      }, `${server.url.origin}/keys${server.url.search}`);
      assert.equal(keysWaiting(machine), 0);
    } finally {
      await browser.close();
      other.close();
    }
  });
});

test('--bind another address warns, a wildcard address is refused', { timeout: 120000 }, async () => {
  const machine = new Machine();
  try {
    // Mistakes in the command line: one line, exit 2, nothing served.
    for (const words of [['--bind', '0.0.0.0'], ['--bind', '::'], ['--bind', 'example.com'],
      ['--port', '0'], ['--port', '65536'], ['--port', 'http'], ['extra'], ['--idle', '1']]) {
      let failure = null;
      try { machine.vekscreen('serve', ...words); } catch (error) { failure = error; }
      assert.ok(failure, `${words.join(' ')} is refused`);
      assert.equal(failure.status, 2, words.join(' '));
      assert.match(failure.stderr.toString(), /^vekscreen: [^\n]*serve[^\n]*\n$/, words.join(' '));
    }
    // Each of the ending signals ends the server as a success.
    for (const signal of ['SIGINT', 'SIGHUP', 'SIGTERM']) {
      const loopback = await serve(machine, '--bind', '127.0.0.2');
      assert.equal((await request(loopback.url)).status, 200);
      loopback.kill(signal);
      assert.deepEqual(await loopback.ended, { code: 0, signal: null }, signal);
      assert.equal(loopback.stderrText, '', 'no warning on loopback');
    }
    const address = Object.values(os.networkInterfaces()).flat()
      .find((entry) => entry.family === 'IPv4' && !entry.internal);
    if (address) {
      const server = await serve(machine, '--bind', address.address);
      assert.equal(server.url.hostname, address.address);
      server.kill('SIGTERM');
      await server.ended;
      assert.match(server.stderrText, /^vekscreen: serve: warning: .* reachable from other machines/);
      assert.equal(server.stderrText.split('\n').length, 2, 'one line');
    }
  } finally {
    machine.remove();
  }
});

// A viewer that reads nothing (a receive buffer of 4 KiB that it never empties) while the screen
// changes fast and much: the page keeps up, and the server drops the silent viewer.
const kSilentViewer = `
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(("127.0.0.1", int(sys.argv[1])))
s.sendall(("GET " + sys.argv[2] + " HTTP/1.1\\r\\nHost: 127.0.0.1:" + sys.argv[1] + "\\r\\n\\r\\n").encode())
print("connected", flush=True)
sys.stdin.readline()
s.settimeout(8)
try:
    while s.recv(1 << 16):
        pass
    print("dropped")
except socket.timeout:
    print("still open")
except ConnectionResetError:
    print("dropped")
`;

test('a viewer that stops reading is dropped while another keeps up', { timeout: 120000 }, async () => {
  const machine = new Machine();
  machine.copyPicture('SUNSET');
  await (async () => {
    const server = await serve(machine);
    const browser = await launchBrowser();
    const silent = spawn('python3', ['-c', kSilentViewer, server.url.port, `/events${server.url.search}`], { stdio: ['pipe', 'pipe', 'inherit'] });
    let said = '';
    silent.stdout.on('data', (data) => { said += data; });
    try {
      const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
      await page.goto(server.url.href);
      await new Promise((resolve) => { const check = () => (said.includes('connected') ? resolve() : setTimeout(check, 20)); check(); });
      // The picture and text in turn: every change a whole screen of pixels for each viewer.
      const started = Date.now();
      while (Date.now() - started < 4000) {
        const picture = machine.start('PIC', 'SUNSET');
        machine.vekscreen('wait', '--key-wait', '--timeout', '5');
        await new Promise((resolve) => setTimeout(resolve, 25));
        machine.vekscreen('key', 'Enter');
        await picture.ended;
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
      machine.vek('MSG', 'The end of the flood');
      assert.equal(await waitForSameScreen(page, machine, 1000), 0, 'the page kept up');
      silent.stdin.write('\n');
      await new Promise((resolve) => silent.on('exit', resolve));
      assert.match(said, /dropped/, 'the silent viewer was dropped');
    } finally {
      silent.kill();
      await browser.close();
      server.kill('SIGTERM');
      assert.deepEqual(await server.ended, { code: 0, signal: null });
      machine.remove();
    }
  })();
});
