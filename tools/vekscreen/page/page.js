// The machine's screen in a browser, drawn exactly as `vekscreen png` draws it: a text screen
// with the 8x16 font, each cell's look (foreground, background, underline) as the program sends
// it; the 256-colour screen through its colour table. The page is either live (`vekscreen
// serve`: updates arrive as server-sent events, typed keys go back as POSTs when the server
// takes them) or a recording (`vekscreen record FILE.html`: the updates are in the page,
// deflated, with their times). Updates are parsed as page_screen.h describes them.
'use strict';
(() => {
  const root = document.getElementById('vek');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const textLayer = document.getElementById('text');
  const statusLine = document.getElementById('status');

  const fromBase64 = (text) => {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  const font = fromBase64(root.dataset.font);  // 256 glyphs of 16 rows, bit 7 leftmost
  const characters = Array.from(new TextDecoder().decode(fromBase64(root.dataset.cp437)));

  const kText = 1, kGraphics = 2;

  // The screen as the updates so far leave it.
  class Screen {
    constructor() { this.reset(0, 0, 0); }
    reset(kind, columns, rows) {
      this.kind = kind;
      this.columns = columns;
      this.rows = rows;
      this.looks = new Uint8Array(256 * 7);
      this.colours = new Uint8Array(256 * 3);
      this.cells = new Uint8Array(columns * rows * 2);
      this.pixels = new Uint8Array(kind === kGraphics ? 320 * 200 : 0);
    }
    apply(update) {
      let i = 0;
      const take16 = () => { const v = update[i] | update[i + 1] << 8; i += 2; return v; };
      const copy = (target, at, count) => {
        if (i + count > update.length || at + count > target.length) throw new Error('bad update');
        target.set(update.subarray(i, i + count), at);
        i += count;
      };
      while (i < update.length) {
        const tag = String.fromCharCode(update[i++]);
        if (tag === 'M') {
          this.reset(update[i], update[i + 1], update[i + 2]);
          i += 3;
        } else if (tag === 'L') {
          copy(this.looks, 0, 256 * 7);
        } else if (tag === 'P') {
          copy(this.colours, 0, 256 * 3);
        } else if (tag === 'C') {
          const first = take16(), count = take16();
          copy(this.cells, first * 2, count * 2);
        } else if (tag === 'F') {
          const first = take16(), count = take16();
          copy(this.pixels, first, count);
        } else {
          throw new Error('bad update part ' + tag);
        }
      }
    }
    width() { return this.kind === kText ? this.columns * 8 : this.kind === kGraphics ? 320 : 640; }
    height() { return this.kind === kText ? this.rows * 16 : this.kind === kGraphics ? 200 : 400; }
    // The picture, as png draws it at its own size.
    image() {
      const image = context.createImageData(this.width(), this.height());
      const out = image.data;
      out.fill(255);
      if (this.kind === kGraphics) {
        for (let p = 0; p < 320 * 200; ++p) {
          const c = this.pixels[p] * 3;
          out[p * 4] = this.colours[c];
          out[p * 4 + 1] = this.colours[c + 1];
          out[p * 4 + 2] = this.colours[c + 2];
        }
      } else if (this.kind === kText) {
        this.drawCells(out);
      } else {
        for (let p = 0; p < out.length; p += 4) out[p] = out[p + 1] = out[p + 2] = 0;
      }
      return image;
    }
    drawCells(out) {
      const width = this.columns * 8;
      for (let row = 0; row < this.rows; ++row) {
        for (let column = 0; column < this.columns; ++column) {
          const cell = (row * this.columns + column) * 2;
          const code = this.cells[cell], look = this.cells[cell + 1] * 7;
          const underline = this.looks[look + 6] !== 0;
          for (let y = 0; y < 16; ++y) {
            const bits = underline && y === 14 ? 0xFF : font[code * 16 + y];
            let p = ((row * 16 + y) * width + column * 8) * 4;
            for (let x = 0; x < 8; ++x, p += 4) {
              const c = (bits << x & 0x80) ? look : look + 3;
              out[p] = this.looks[c];
              out[p + 1] = this.looks[c + 1];
              out[p + 2] = this.looks[c + 2];
            }
          }
        }
      }
    }
    rowText(row) {
      let text = '';
      for (let column = 0; column < this.columns; ++column) {
        text += characters[this.cells[(row * this.columns + column) * 2]];
      }
      return text;
    }
  }

  // The largest whole-number scale at which the screen fits the window beside the controls.
  const fitScale = (screen) => {
    const below = document.getElementById('controls').offsetHeight + statusLine.offsetHeight;
    const across = Math.floor(window.innerWidth / screen.width());
    const down = Math.floor((window.innerHeight - below) / screen.height());
    return Math.max(1, Math.min(across, down));
  };

  let shownRows = [];
  let shownScale = 0;
  const measure = document.createElement('canvas').getContext('2d');

  // The rows as text over the picture, in cells of the picture's size: selectable, read by a
  // screen reader (only the rows that changed are announced).
  const showText = (screen, scale) => {
    const rows = screen.kind === kText ? screen.rows : 0;
    if (scale !== shownScale || rows !== shownRows.length) {
      shownScale = scale;
      const size = 14 * scale;
      measure.font = size + 'px monospace';
      const advance = measure.measureText('M').width;
      textLayer.style.fontSize = size + 'px';
      textLayer.style.letterSpacing = (8 * scale - advance) + 'px';
      textLayer.replaceChildren();
      shownRows = [];
      for (let row = 0; row < rows; ++row) {
        const line = document.createElement('div');
        line.style.height = line.style.lineHeight = 16 * scale + 'px';
        textLayer.appendChild(line);
        shownRows.push(null);
      }
    }
    for (let row = 0; row < rows; ++row) {
      const text = screen.rowText(row);
      if (text !== shownRows[row]) {
        textLayer.children[row].textContent = text;
        shownRows[row] = text;
      }
    }
  };

  const show = (screen) => {
    const width = screen.width(), height = screen.height();
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    context.putImageData(screen.image(), 0, 0);
    const scale = fitScale(screen);
    canvas.style.width = textLayer.style.width = width * scale + 'px';
    canvas.style.height = textLayer.style.height = height * scale + 'px';
    showText(screen, scale);
  };

  // ---- live: vekscreen serve ----

  const keyNames = {
    Enter: 'Enter', Escape: 'Esc', Backspace: 'Backspace', Tab: 'Tab', ArrowUp: 'Up',
    ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End',
    PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del', Clear: 'Center',
  };
  // The name `vekscreen key` takes for a key the browser reports, or null.
  const keyName = (event) => {
    const { key } = event;
    if (/^F([1-9]|1[0-2])$/.test(key)) {
      const prefix = event.altKey ? 'Alt-' : event.ctrlKey ? 'Ctrl-' : event.shiftKey ? 'Shift-' : '';
      return prefix + key;
    }
    if (key === 'Tab' && event.shiftKey) return 'Shift-Tab';
    if (event.ctrlKey && ['Left', 'Right', 'Home', 'End', 'PgUp', 'PgDn'].includes(keyNames[key])) {
      return 'Ctrl-' + keyNames[key];
    }
    if (keyNames[key]) return keyNames[key];
    if (key.length !== 1) return null;
    if (event.altKey && /^[a-z0-9]$/i.test(key)) return 'Alt-' + key.toUpperCase();
    if (event.ctrlKey && /^[a-z]$/i.test(key)) return 'Ctrl-' + key.toUpperCase();
    if (event.ctrlKey || event.altKey || event.metaKey) return null;
    return key;
  };

  const startLive = () => {
    const screen = new Screen();
    window.vekLive = { updates: 0, shownAt: 0 };
    const events = new EventSource('events' + location.search);
    events.onmessage = (event) => {
      screen.apply(fromBase64(event.data));
      show(screen);
      window.vekLive.updates += 1;
      window.vekLive.shownAt = Date.now();
      statusLine.textContent = '';
    };
    events.onerror = () => { statusLine.textContent = 'The connection to vekscreen serve is lost; trying again.'; };
    window.addEventListener('resize', () => show(screen));
    if (root.dataset.keys !== '1') return;
    let sending = Promise.resolve();
    document.addEventListener('keydown', (event) => {
      const name = keyName(event);
      if (name === null) return;
      event.preventDefault();
      // One POST after the other, so the keys arrive in the order they were typed.
      sending = sending.then(() => fetch('keys' + location.search, {
        method: 'POST', body: name, headers: { 'Content-Type': 'text/plain' },
        credentials: 'omit', cache: 'no-store',
      })).then((response) => {
        statusLine.textContent = response.ok ? '' : 'A key was refused: ' + response.status;
      }, () => { statusLine.textContent = 'A key could not be sent.'; });
    });
  };

  // ---- a recording: vekscreen record FILE.html ----

  // The frames, each a time in milliseconds, the update's length and the update, then the
  // recording's length in milliseconds (32-bit numbers).
  const readFrames = (bytes) => {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const frames = [];
    const end = bytes.length - 4;
    for (let i = 0; i + 8 <= end;) {
      const time = view.getUint32(i, true), length = view.getUint32(i + 4, true);
      frames.push({ time, update: bytes.subarray(i + 8, i + 8 + length) });
      i += 8 + length;
    }
    return { length: view.getUint32(end, true), frames };
  };

  const inflate = async (bytes) => {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  };

  const clockText = (ms) => (ms / 1000).toFixed(1) + ' s';

  const startRecording = async () => {
    const { length: end, frames } = readFrames(await inflate(fromBase64(root.dataset.frames)));
    const controls = document.getElementById('controls');
    const button = document.getElementById('play');
    const seek = document.getElementById('seek');
    const speed = document.getElementById('speed');
    const clock = document.getElementById('clock');
    controls.hidden = false;
    seek.max = String(end);
    let screen = new Screen(), shown = -1, position = 0, playing = false, timer = 0, startedAt = 0;

    // Frame `k` on the canvas: the updates after the one shown, or all from the start.
    const showFrame = (k) => {
      if (k === shown) return;
      if (k < shown) { screen = new Screen(); shown = -1; }
      for (let i = shown + 1; i <= k; ++i) screen.apply(frames[i].update);
      shown = k;
      show(screen);
    };
    const frameAt = (ms) => {
      let k = 0;
      while (k + 1 < frames.length && frames[k + 1].time <= ms) ++k;
      return k;
    };
    const moveTo = (ms) => {
      position = Math.min(ms, end);
      if (frames.length) showFrame(frameAt(position));
      seek.value = String(position);
      clock.textContent = clockText(position) + ' / ' + clockText(end);
    };
    const pause = () => { playing = false; clearTimeout(timer); button.textContent = 'Play'; };
    const tick = () => {
      moveTo((performance.now() - startedAt) * Number(speed.value));
      if (position >= end) { pause(); return; }
      const next = shown + 1 < frames.length ? frames[shown + 1].time : end;
      timer = setTimeout(tick, Math.max(1, (next - position) / Number(speed.value)));
    };
    const play = () => {
      if (position >= end) moveTo(0);
      playing = true;
      button.textContent = 'Pause';
      startedAt = performance.now() - position / Number(speed.value);
      tick();
    };
    button.addEventListener('click', () => (playing ? pause() : play()));
    seek.addEventListener('input', () => { const was = playing; pause(); moveTo(Number(seek.value)); if (was) play(); });
    speed.addEventListener('change', () => { if (playing) { pause(); play(); } });
    window.addEventListener('resize', () => show(screen));
    // For a test (and a curious reader): the frames' times, and any frame on demand.
    window.vekRecording = {
      times: frames.map((frame) => frame.time),
      showFrame: (k) => { pause(); moveTo(frames[k].time); showFrame(k); },
      playing: () => playing,
    };
    play();
  };

  if (root.dataset.mode === 'recording') {
    startRecording().catch((error) => { statusLine.textContent = 'The recording cannot be played: ' + error.message; });
  } else {
    startLive();
  }
})();
