// The web page in headless Chromium: its canvas, pixel for pixel, against
// the renderer's pictures of the same screens on the test host (the menu,
// article 3 at its top, the menu back on it, the credits), the fades drawn as frames, no timer
// while the reader waits for a key, the keys
// taken from the browser, the end and a fresh start, and a page that asks
// for nothing but its own files and logs no error. Then the page in windows
// from a phone's to a desktop's: the screen inside the window, never a
// sideways scroll, whole device pixels where they fit, the keys beside or
// below.
//
//   node page_test.mjs PAGE_DIR REFERENCE_TOOL
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import puppeteer from "puppeteer-core";

const [pageDir, referenceTool] = process.argv.slice(2);
assert.ok(pageDir && referenceTool, "usage: node page_test.mjs PAGE_DIR REFERENCE_TOOL");

const PageFiles = {
  "/": ["index.html", "text/html; charset=utf-8"],
  "/index.html": ["index.html", "text/html; charset=utf-8"],
  "/quillmoor.js": ["quillmoor.js", "text/javascript"],
  "/quillmoor.wasm": ["quillmoor.wasm", "application/wasm"],
};
// How long a screen may take to come: a bound on a hung page, never a
// measure of speed.
const ScreenTimeoutMs = 30000;

function ReadPam(file) {
  const bytes = fs.readFileSync(file);
  const end = bytes.indexOf("ENDHDR\n");
  const header = bytes.subarray(0, end).toString("latin1");
  const field = (name) => Number(new RegExp(`${name} (\\d+)`).exec(header)[1]);
  return { width: field("WIDTH"), height: field("HEIGHT"), rgba: bytes.subarray(end + 7) };
}

function FindOnPath(name) {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${name} is not on PATH (make test installs Debian's chromium)`);
}

function Serve(folder) {
  const server = http.createServer((request, response) => {
    const file = PageFiles[new URL(request.url, "http://page").pathname];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": file[1], "Cache-Control": "no-store" });
    response.end(fs.readFileSync(path.join(folder, file[0])));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Every frame the page draws, by a hash of its pixels; and whether the page
// kept each key it took from the browser.
function WatchPage() {
  window.qmFrames = [];
  window.qmKeys = [];
  window.qmTimers = 0;
  const setTimer = window.setTimeout;
  window.setTimeout = function (...rest) {
    ++window.qmTimers;
    return setTimer.apply(this, rest);
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    let hash = 2166136261;
    for (const byte of image.data) hash = Math.imul(hash ^ byte, 16777619);
    window.qmFrames.push({ hash: hash >>> 0, at: performance.now() });
    return put.call(this, image, ...rest);
  };
  window.addEventListener("keydown", (event) => {
    window.qmKeys.push({ key: event.key, kept: event.defaultPrevented });
  });
}

let server;
let browser;
let origin;
let userData;
const reference = {};

before(async () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "quillmoor-web-"));
  execFileSync(referenceTool, [out], { stdio: "inherit" });
  for (const name of ["menu", "article", "back", "credits"])
    reference[name] = ReadPam(path.join(out, `${name}.pam`));
  fs.rmSync(out, { recursive: true });
  for (const file of new Set(Object.values(PageFiles).map((f) => f[0])))
    assert.ok(fs.existsSync(path.join(pageDir, file)), `${pageDir}/${file} is missing: make web`);

  server = await Serve(pageDir);
  origin = `http://127.0.0.1:${server.address().port}`;
  userData = fs.mkdtempSync(path.join(os.tmpdir(), "quillmoor-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({
    executablePath: FindOnPath("chromium"), headless: true, userDataDir: userData, args,
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (userData) fs.rmSync(userData, { recursive: true, force: true });
});

const Desktop = { width: 1280, height: 800, deviceScaleFactor: 1 };

async function OpenPage(prepare, viewport = Desktop) {
  const page = await browser.newPage();
  const record = { requests: [], errors: [] };
  page.on("request", (request) => record.requests.push(request.url()));
  page.on("console", (message) => {
    if (message.type() === "error") record.errors.push(message.text());
  });
  page.on("pageerror", (error) => record.errors.push(String(error)));
  await page.evaluateOnNewDocument(prepare);
  await page.setViewport(viewport);
  await page.goto(`${origin}/`);
  return { page, record };
}

// The canvas against an image: its size and the count and place of the
// first pixel that differs, counted in the page.
function CompareCanvas(page, image) {
  return page.evaluate(
    (width, height, encoded) => {
      const canvas = document.getElementById("screen");
      const state = document.body.dataset.state;
      if (canvas.width !== width || canvas.height !== height)
        return { state, differing: -1, size: `${canvas.width} x ${canvas.height}` };
      const got = canvas.getContext("2d").getImageData(0, 0, width, height).data;
      const want = atob(encoded);
      let differing = 0;
      let first = -1;
      for (let i = 0; i < got.length; ++i) {
        if (got[i] !== want.charCodeAt(i)) {
          if (first < 0) first = i >> 2;
          ++differing;
        }
      }
      return { state, differing, first: first < 0 ? null : [first % width, Math.floor(first / width)] };
    },
    image.width, image.height, Buffer.from(image.rgba).toString("base64"));
}

// What the window shows of the canvas against an image, at one device
// pixel for each of its pixels: a screenshot, decoded in the page, read at
// the canvas's place (a box that starts between two device pixels is drawn
// from one of them).
async function CompareShown(page, image) {
  const shot = await page.screenshot({ encoding: "base64", captureBeyondViewport: false });
  return page.evaluate(
    async (png, width, height, encoded) => {
      // From bytes, so that the page asks for nothing to read it.
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const picture = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const surface = new OffscreenCanvas(picture.width, picture.height).getContext("2d");
      surface.drawImage(picture, 0, 0);
      const got = surface.getImageData(0, 0, picture.width, picture.height).data;
      const want = atob(encoded);
      const box = document.getElementById("screen").getBoundingClientRect();
      const ratio = window.devicePixelRatio;
      if (Math.abs(box.width * ratio - width) > 0.01 || Math.abs(box.height * ratio - height) > 0.01)
        return { differing: -1, shown: `${box.width * ratio} x ${box.height * ratio}` };
      let best = null;
      for (const left of new Set([Math.floor(box.left * ratio), Math.ceil(box.left * ratio)])) {
        for (const top of new Set([Math.floor(box.top * ratio), Math.ceil(box.top * ratio)])) {
          let differing = 0;
          for (let y = 0; y < height; ++y) {
            for (let x = 0; x < width; ++x) {
              const at = ((top + y) * picture.width + left + x) * 4;
              const from = (y * width + x) * 4;
              for (let c = 0; c < 3; ++c) differing += got[at + c] !== want.charCodeAt(from + c);
            }
          }
          if (!best || differing < best.differing) best = { differing, left, top };
        }
      }
      return best;
    },
    shot, image.width, image.height, Buffer.from(image.rgba).toString("base64"));
}

// Waits until the page is in state with image on its canvas.
async function WaitForScreen(page, state, image, what) {
  const deadline = Date.now() + ScreenTimeoutMs;
  for (;;) {
    const seen = await CompareCanvas(page, image);
    if (seen.state === state && seen.differing === 0) return;
    if (Date.now() > deadline)
      assert.fail(`${what}: the canvas never showed it in state ${state}; last seen ` +
                  JSON.stringify(seen));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test("a run: the menu, article 3, the credits, all as the test host draws them", async (t) => {
  const { page, record } = await OpenPage(WatchPage);

  await t.test("the menu, once it waits for a key", async () => {
    await WaitForScreen(page, "keys", reference.menu, "the menu");
  });

  await t.test("the window shows the canvas as it is, one pixel for one", async () => {
    const shown = await CompareShown(page, reference.menu);
    assert.equal(shown.differing, 0, JSON.stringify(shown));
  });

  await t.test("waiting for a key at the menu, the page sets no timer", async () => {
    const before = await page.evaluate(() => window.qmTimers);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const after = await page.evaluate(() => window.qmTimers);
    assert.equal(after - before, 0, `${after - before} timers in a second`);
  });

  await t.test("the fade to the menu is drawn as frames of its own", async () => {
    const frames = await page.evaluate(() => window.qmFrames);
    const distinct = new Set(frames.map((f) => f.hash)).size;
    const loaded = await page.evaluate(
        () => performance.getEntriesByType("navigation")[0].loadEventEnd);
    // Figures for the README, not asserted: time is the machine's.
    t.diagnostic(`after navigation start: load event ${loaded.toFixed(0)} ms, first frame ` +
                 `${frames[0].at.toFixed(0)} ms, the menu waits for a key at ` +
                 `${frames.at(-1).at.toFixed(0)} ms; ${frames.length} frames, ${distinct} distinct`);
    assert.ok(distinct >= 8, `only ${distinct} distinct frames before the menu`);
  });

  await t.test("Down, Down, Enter: article 3 at its top", async () => {
    await page.click("#screen");
    for (const key of ["ArrowDown", "ArrowDown", "Enter"]) await page.keyboard.press(key);
    await WaitForScreen(page, "keys", reference.article, "article 3");
  });

  await t.test("Esc, Esc: the credits stay, with exit code 0", async () => {
    await page.keyboard.press("Escape");
    await WaitForScreen(page, "keys", reference.back, "the menu, back on article 3");
    await page.keyboard.press("Escape");
    await WaitForScreen(page, "ended", reference.credits, "the credits");
    assert.equal(await page.$eval("#exit-code", (e) => e.textContent), "0");
    assert.equal(await page.$eval("#ended", (e) => e.hidden), false);
  });

  await t.test("the page kept every key it took, so none scrolled it", async () => {
    const keys = await page.evaluate(() => window.qmKeys);
    assert.deepEqual(keys.map((k) => k.key),
                     ["ArrowDown", "ArrowDown", "Enter", "Escape", "Escape"]);
    assert.ok(keys.every((k) => k.kept), JSON.stringify(keys));
  });

  await t.test("Start again runs afresh; the Ctrl-C button breaks, code 255", async () => {
    await page.click("#restart");
    await WaitForScreen(page, "keys", reference.menu, "the menu after Start again");
    await page.click("button[data-ctrl='1']");
    await page.waitForFunction(() => document.body.dataset.state === "ended",
                               { timeout: ScreenTimeoutMs });
    assert.equal(await page.$eval("#exit-code", (e) => e.textContent), "255");
  });

  await t.test("nothing asked for beyond the page's own files; no console error", () => {
    const foreign = record.requests.filter((url) => !url.startsWith(`${origin}/`));
    assert.deepEqual(foreign, []);
    assert.deepEqual(record.errors, []);
  });
  await page.close();
});

test("without WebAssembly the page says so", async () => {
  const { page } = await OpenPage(() => {
    delete window.WebAssembly;
  });
  await page.waitForFunction(() => document.body.dataset.state === "no-wasm",
                             { timeout: ScreenTimeoutMs });
  assert.match(await page.$eval("#status", (e) => e.textContent), /WebAssembly/);
  await page.close();
});

// Windows the page must fit. fit: "whole" where the window holds the
// screen's 720 x 400 device pixels (a whole number of them for each pixel,
// drawn unsmoothed), "width" where it does not and the screen shrinks to the
// window's width; keys: where the key table goes.
const Windows = [
  { name: "320 x 568, the narrowest promised", width: 320, height: 568, ratio: 1,
    fit: "width", keys: "below" },
  { name: "390 x 844, a phone at 1 device pixel a pixel", width: 390, height: 844, ratio: 1,
    fit: "width", keys: "below" },
  { name: "390 x 844, a phone at 3 device pixels a pixel", width: 390, height: 844, ratio: 3,
    fit: "whole", keys: "below" },
  { name: "768 x 1024, a tablet", width: 768, height: 1024, ratio: 1, fit: "whole", keys: "below" },
  { name: "1280 x 800, a desktop", width: 1280, height: 800, ratio: 1, fit: "whole", keys: "beside" },
];

function Layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
               height: r.height };
    };
    const view = document.documentElement;
    const main = document.querySelector("main");
    const style = getComputedStyle(main);
    window.scrollTo(10000, 0);
    const scrolledX = window.scrollX;
    window.scrollTo(0, 0);
    return {
      canvas: box(document.getElementById("screen")),
      keys: box(document.querySelector("aside")),
      viewWidth: view.clientWidth, viewHeight: view.clientHeight,
      scrollWidth: view.scrollWidth, scrolledX,
      room: main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      ratio: window.devicePixelRatio,
      smoothing: getComputedStyle(document.getElementById("screen")).imageRendering,
    };
  });
}

function CheckLayout(seen, window) {
  const { canvas, keys } = seen;
  const shown = JSON.stringify(seen);
  assert.equal(seen.ratio, window.ratio);
  assert.ok(canvas.left >= 0 && canvas.top >= 0 && canvas.right <= seen.viewWidth &&
            canvas.bottom <= seen.viewHeight, `the canvas leaves the window: ${shown}`);
  assert.ok(seen.scrollWidth <= seen.viewWidth && seen.scrolledX === 0,
            `the page scrolls sideways: ${shown}`);
  assert.ok(keys.left >= 0 && keys.right <= seen.viewWidth, `the keys leave the window: ${shown}`);
  const across = canvas.width * seen.ratio;
  const down = canvas.height * seen.ratio;
  if (window.fit === "whole") {
    const scale = Math.round(across / 720);
    assert.ok(scale >= 1 && Math.abs(across - 720 * scale) < 0.1 &&
              Math.abs(down - 400 * scale) < 0.1, `not whole device pixels: ${shown}`);
    assert.ok((scale + 1) * 720 / seen.ratio > seen.room ||
              (scale + 1) * 400 / seen.ratio > seen.viewHeight,
              `a larger whole scale fits: ${shown}`);
    assert.equal(seen.smoothing, "pixelated");
  } else {
    assert.ok(across < 720 && Math.abs(canvas.width - seen.room) <= 1,
              `not shrunk to the window's width: ${shown}`);
    assert.ok(Math.abs(across / down - 720 / 400) < 0.02, `not the screen's shape: ${shown}`);
    assert.equal(seen.smoothing, "auto");
  }
  if (window.keys === "below")
    assert.ok(keys.top >= canvas.bottom, `the keys are not below the screen: ${shown}`);
  else
    assert.ok(keys.left >= canvas.right && keys.top < canvas.bottom,
              `the keys are not beside the screen: ${shown}`);
}

const AsViewport = (w) => ({ width: w.width, height: w.height, deviceScaleFactor: w.ratio });

test("the page fits every window it opens in", async (t) => {
  for (const window of Windows) {
    await t.test(window.name, async () => {
      const { page, record } = await OpenPage(() => {}, AsViewport(window));
      await WaitForScreen(page, "keys", reference.menu, `the menu in ${window.name}`);
      const seen = await Layout(page);
      t.diagnostic(`${window.name}: the canvas ${seen.canvas.width} x ` +
                   `${seen.canvas.height.toFixed(2)} CSS pixels at ` +
                   `(${seen.canvas.left}, ${seen.canvas.top}), the keys at ` +
                   `(${seen.keys.left}, ${seen.keys.top.toFixed(1)})`);
      CheckLayout(seen, window);
      assert.deepEqual(record.errors, []);
      await page.close();
    });
  }
});

// From the desktop's window to the others, each a change of size (the
// browser's emulation tells the page nothing of a change of ratio alone).
test("the page fits again as its window changes", async (t) => {
  const { page } = await OpenPage(() => {});
  for (const index of [2, 3, 1, 0, 4]) {
    const window = Windows[index];
    await t.test(window.name, async () => {
      await page.setViewport(AsViewport(window));
      await page.waitForFunction(() => new Promise((done) => requestAnimationFrame(() => done(true))));
      CheckLayout(await Layout(page), window);
    });
  }
  await page.close();
});
