// A clerk's and a supervisor's round in headless Chromium, against a running rounds serve.
// Environment: ROUNDS_URL, IMAGE (a prepared and read image to upload), OUT (for what the test
// checks after: the district's counts, the billing file, screenshots), NODE_DIR, CHROMIUM.
'use strict';
const path = require('path');
const fs = require('fs');
const assert = require('assert');
const puppeteer = require(path.join(process.env.NODE_DIR, 'node_modules', 'puppeteer-core'));

const url = process.env.ROUNDS_URL, out = process.env.OUT, period = '2026-12';
const city = '3301020001', account = '0001010001';
const bandColour = [0xcf, 0xe3, 0xf7], lineColour = [0x1f, 0x4e, 0x9a];

async function submit(page, selector) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return response;
}

async function login(page, name, password) {
  await page.goto(url + '/');
  assert.match(page.url(), /\/login$/, 'no session: the login page');
  await page.type('input[name=name]', name);
  await page.type('input[name=password]', password);
  await submit(page, 'form button');
  assert.doesNotMatch(page.url(), /\/login$/, name + ' is logged in');
}

// The district page's counts, as the test compares them with rounds status.
async function district_counts(page, file) {
  await page.goto(`${url}/district?p=${period}&d=${city}`);
  const counts = await page.$$eval('main table:first-of-type tr',
                                   rows => rows.slice(1).map(r => [...r.cells].slice(0, 7).map(c => c.textContent)));
  fs.writeFileSync(path.join(out, file), JSON.stringify(counts));
}

async function logout(page) {
  await submit(page, 'nav form button');
}

// Pixels of the colour in a PNG, counted by the page's own canvas.
async function count_colour(page, png, colour) {
  return page.evaluate(async (data, [r, g, b]) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    let n = 0;
    for (let i = 0; i < pixels.length; i += 4)
      if (Math.abs(pixels[i] - r) <= 2 && Math.abs(pixels[i + 1] - g) <= 2 && Math.abs(pixels[i + 2] - b) <= 2) ++n;
    return n;
  }, png, colour);
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1200, height: 900});
    // Pixels are checked on data: images in the page; its policy forbids loading anything.
    await page.setBypassCSP(true);

    // The clerk collects the terminal's image.
    await login(page, process.env.CLERK, process.env.CLERK_PASSWORD);
    await page.goto(`${url}/collect?p=${period}`);
    await (await page.$('input[type=file]')).uploadFile(process.env.IMAGE);
    const collected = await submit(page, 'main form button');
    assert.equal(collected.status(), 200, await page.content());
    const brought = await page.$$eval('main table tr', rows => rows.slice(1).map(r => [...r.cells].map(c => c.textContent)));
    assert.ok(brought.length > 0, 'the upload shows its readings');
    const firstPlain = brought.findIndex(r => r[7] === '');
    assert.ok(firstPlain > 0 && brought.slice(firstPlain).every(r => r[7] === ''), 'flagged readings first: ' + JSON.stringify(brought));

    await page.goto(`${url}/period?p=${period}`);
    await page.screenshot({path: path.join(out, 'overview.png'), fullPage: true});

    await district_counts(page, 'district-counts-before.json');
    await page.screenshot({path: path.join(out, 'district.png'), fullPage: true});

    await page.goto(`${url}/meter?a=${account}`);
    const chart = await page.$('svg.chart');
    const png = await chart.screenshot({encoding: 'base64'});
    fs.writeFileSync(path.join(out, 'chart.png'), Buffer.from(png, 'base64'));
    await page.screenshot({path: path.join(out, 'meter.png'), fullPage: true});
    const band = await count_colour(page, png, bandColour), line = await count_colour(page, png, lineColour);
    assert.ok(band > 2000, `the plausible band is drawn (${band} pixels)`);
    assert.ok(line > 200, `the consumption line is drawn (${line} pixels)`);

    // The clerk may not decide the conflict.
    await page.goto(`${url}/conflicts?p=${period}`);
    await page.click('form.resolve input[value=T1]');
    await page.type('form.resolve input[name=reason]', 'looks right to me');
    const refused = await submit(page, 'form.resolve button');
    assert.equal(refused.status(), 403);
    await logout(page);

    // The supervisor does.
    await login(page, process.env.SUPERVISOR, process.env.SUPERVISOR_PASSWORD);
    await page.goto(`${url}/conflicts?p=${period}`);
    await page.click('form.resolve input[value=T1]');
    await page.type('form.resolve input[name=reason]', 'T1 read the meter first, T3 misread the dial');
    const decided = await submit(page, 'form.resolve button');
    assert.equal(decided.status(), 200);
    assert.ok((await page.content()).includes('T3 misread the dial'), 'the decision is shown');
    await district_counts(page, 'district-counts.json');

    // The billing file, downloaded as a person downloads it.
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: out, eventsEnabled: true});
    const done = new Promise(resolve => cdp.on('Browser.downloadProgress', e => e.state === 'completed' && resolve()));
    await page.goto(`${url}/period?p=${period}`);
    await page.click(`a[href="/billing.csv?p=${period}"]`);
    await done;
  } finally {
    await browser.close();
  }
}

main().catch(e => {
  console.error(e);
  process.exit(1);
});
