// Drives the review page: the keys a reviewer uses, then the refusals.
//   node inspect_page_test.mjs ADDRESS CHROMIUM WORKDIR ARTEFACT-DIR
import puppeteer from "puppeteer-core";
import http from "node:http";
import fs from "node:fs";
import path from "node:path";

const [address, chromium, work, artefacts] = process.argv.slice(2);
const url = new URL(address);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); console.log((ok ? "ok: " : "FAILED: ") + what); };

// A request as another page or a rebound name would make it: any Host.
function rawGet(pathAndQuery, host) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: url.port, path: pathAndQuery, headers: { Host: host } },
      res => { res.resume(); resolve(res.statusCode); });
    req.on("error", reject);
    req.end();
  });
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + fs.mkdtempSync(path.join(work, "chromium-"))],
});
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  page.on("pageerror", e => failures.push("page error: " + e.message));
  await page.goto(address);
  await page.waitForSelector("body[data-ready='1']", { timeout: 60000 });
  check(await page.$$eval("#frames .frame", f => f.length) === 6, "group 0 shows its five frames and the next one");

  // The list of phase changes; the next suspect in it.
  const phase = await page.$eval("#list-phase .count", e => +e.textContent);
  check(phase > 0, "the cut in the cadence is a suspect (" + phase + ")");
  while (!(await page.$eval("#list-phase", e => e.classList.contains("active")))) await page.keyboard.press("]");
  await page.keyboard.press("j");
  await page.waitForFunction(() => /of \d+/.test(document.getElementById("status").textContent) ||
                                   /shown/.test(document.getElementById("status").textContent));
  await page.waitForFunction(() => !/…/.test(document.getElementById("status").textContent));
  const group = await page.evaluate(() => +document.getElementById("ginfo").textContent.match(/Group (\d+)/)[1]);
  check(group > 0, "j jumps to the suspect at group " + group);
  const groupMs = await page.evaluate(() => +document.body.dataset.groupMs);
  console.log("group shown in " + groupMs + " ms");

  // Move the drop to the group's second frame by key.
  const first = 5 * group;
  const oldDrop = await page.$$eval("#frames .frame.dropped", f => f.map(e => e.id));
  await page.keyboard.press("2");
  await page.waitForFunction(id => { const e = document.getElementById(id); return e && e.classList.contains("dropped"); },
                             { timeout: 10000 }, "frame-" + (first + 1));
  const newDrop = await page.$$eval("#frames .frame.dropped", f => f.map(e => e.id));
  check(newDrop.includes("frame-" + (first + 1)) && newDrop.filter(id => id !== "frame-" + (first + 1))
        .every(id => !oldDrop.includes(id) || id === "frame-" + (first - 1) || id === "frame-" + (first + 5)),
        "key 2 moves the drop to frame " + (first + 1) + " (was " + oldDrop + ", now " + newDrop + ")");
  const editMs = await page.evaluate(() => +document.body.dataset.editMs);
  console.log("edit decided again and shown in " + editMs + " ms");
  await page.screenshot({ path: path.join(artefacts, "group_view.png") });
  check((await page.$eval("#edits", e => e.textContent)).includes("drop " + (first + 1) + "page"),
        "the edit is listed with its source");

  // Groups 2..4 made video: x at group 2, two groups on, v.
  await page.waitForFunction(() => document.body.dataset.busy !== "1", { timeout: 10000 });
  await page.evaluate(() => go(2));
  await page.waitForFunction(() => /Group 2 /.test(document.getElementById("ginfo").textContent));
  await page.keyboard.press("x");
  for (let i = 0; i < 2; ++i) {
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction(n => new RegExp("Group " + n + " ").test(document.getElementById("ginfo").textContent), {}, 3 + i);
  }
  await page.keyboard.press("v");
  await page.waitForFunction(() => /video 10-24/.test(document.getElementById("edits").textContent), { timeout: 10000 });
  check(true, "v makes groups 2 to 4 video");

  await page.waitForFunction(() => document.body.dataset.busy !== "1", { timeout: 10000 });
  await page.keyboard.press("s");
  await page.waitForFunction(() => document.getElementById("unsaved").textContent === "", { timeout: 10000 });
  check(fs.existsSync(path.join(work, "clip.edits")), "s saves the edits file");
  fs.writeFileSync(path.join(work, "moved_drop"), String(first + 1));

  // Refusals: no token, a wrong one, a foreign Host.
  const noToken = await page.evaluate(() => fetch("/api/state").then(r => r.status));
  check(noToken === 403, "a request without the token is refused (" + noToken + ")");
  const badToken = await page.evaluate(() => fetch("/api/state?t=0123").then(r => r.status));
  check(badToken === 403, "a wrong token is refused (" + badToken + ")");
  const token = url.searchParams.get("t");
  check(await rawGet("/api/state?t=" + token, "evil.example:" + url.port) === 403, "a foreign Host is refused");
  check(await rawGet("/api/state?t=" + token, "127.0.0.1:" + url.port) === 200, "this server's Host is served");
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(failures.length + " failure(s)");
  process.exit(1);
}
