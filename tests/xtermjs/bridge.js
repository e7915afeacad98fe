// Runs a command on a pty (pty_relay.py's) bridged to xterm.js in Chromium:
// the program's output goes to xterm.js, xterm.js's answers and keys back.
// Once the output has been quiet for a while it takes a screenshot
// (picture.png) with the cell geometry, types a key, waits for the program
// to end and records what the terminal was left with (after.png,
// result.json).
//   node bridge.js OUT_DIR COLS ROWS IMAGE(0|1) COMMAND
const { chromium } = require('playwright-core');
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const [outDir, cols, rows, image, command] = process.argv.slice(2);
const quietMs = 2000;

function sleep(ms) { return new Promise(r => setTimeout(r, ms)); }

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    // Root has no sandbox; WebGL in software.
    args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1200 } });
    await page.goto('file://' + path.join(__dirname, 'page.html') +
                    `?cols=${cols}&rows=${rows}&image=${image}`);
    await page.waitForFunction(() => window.term !== undefined);
    // A line at each step: the test that runs this takes silence for a hang.
    console.log('terminal up');
    // xterm.js answers from the first byte on: its answers have a way back
    // before the program starts.
    let toPty = () => {};
    await page.exposeFunction('toPty', s => toPty(s));
    await page.evaluate(() => {
      window.term.onData(s => window.toPty(unescape(encodeURIComponent(s))));
      window.term.onBinary(s => window.toPty(s));
    });
    const child = spawn('/usr/bin/python3',
                        [path.join(__dirname, 'pty_relay.py'), cols, rows, '/bin/sh', '-c', command],
                        { stdio: ['pipe', 'pipe', 'inherit'] });
    toPty = s => child.stdin.write(Buffer.from(s, 'binary'));
    let lastOutput = Date.now();
    let written = Promise.resolve();
    child.stdout.on('data', d => {
      lastOutput = Date.now();
      const bytes = Array.from(d);
      written = written.then(() => page.evaluate(b => new Promise(r => window.term.write(new Uint8Array(b), r)), bytes));
    });
    let exitStatus = null;
    const ended = new Promise(r => child.on('exit', code => { exitStatus = code; r(); }));
    while (Date.now() - lastOutput < quietMs) await sleep(100);
    await written;
    const geometry = await page.evaluate(() => {
      const d = window.term._core._renderService.dimensions.device;
      const r = window.term.element.querySelector('.xterm-screen').getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), cell_width: d.cell.width, cell_height: d.cell.height };
    });
    await page.screenshot({ path: path.join(outDir, 'picture.png') });
    console.log('picture taken');
    await page.focus('.xterm-helper-textarea');
    await page.keyboard.type('x');
    await Promise.race([ended, sleep(8000)]);
    console.log(exitStatus === null ? 'the program did not end' : 'the program ended');
    await sleep(500);
    await written;
    const state = await page.evaluate(() => {
      const b = window.term.buffer.active;
      const lines = [];
      for (let i = 0; i < b.length; ++i) lines.push(b.getLine(i).translateToString(true));
      return { buffer: b.type, cursor_hidden: window.term._core.coreService.isCursorHidden, lines };
    });
    await page.screenshot({ path: path.join(outDir, 'after.png') });
    fs.writeFileSync(path.join(outDir, 'result.json'),
                     JSON.stringify({ exit_status: exitStatus, ...geometry, ...state }, null, 1));
    if (exitStatus === null) child.kill('SIGKILL');
  } finally {
    await browser.close();
  }
})().catch(e => { console.error(e); process.exit(1); });
