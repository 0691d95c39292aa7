// The output of decimate --edits holds the pictures the edits ask for: the
// moved drop's frame is gone and its group's others are there, the stretch
// made video keeps all its frames, each output picture is the source frame
// the log says it is.
//   node check_decimated.mjs INPUT.y4m OUTPUT.y4m EDITS LOG.csv
import fs from "node:fs";

const [input, output, editsPath, logPath] = process.argv.slice(2);

function frames(file) {
  const data = fs.readFileSync(file);
  const headerEnd = data.indexOf(10);
  const header = data.subarray(0, headerEnd).toString();
  const w = +header.match(/ W(\d+)/)[1], h = +header.match(/ H(\d+)/)[1];
  const size = w * h * 3 / 2;
  const list = [];
  for (let at = headerEnd + 1; at < data.length;) {
    const line = data.indexOf(10, at);
    list.push(data.subarray(line + 1, line + 1 + size));
    at = line + 1 + size;
  }
  return list;
}

const source = frames(input), out = frames(output);
const rows = fs.readFileSync(logPath, "utf8").trim().split("\n");
const names = rows[0].split(",");
const written = rows.slice(1).map(r => r.split(",")).filter(f => f[names.indexOf("keep")] === "1").map(f => +f[0]);
const edits = fs.readFileSync(editsPath, "utf8");
const drop = +edits.match(/^drop (\d+)$/m)[1];
const [vFirst, vLast] = edits.match(/^video (\d+)-(\d+)$/m).slice(1).map(Number);
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); console.log((ok ? "ok: " : "FAILED: ") + what); };

check(out.length === written.length, out.length + " pictures written, as the log says");
check(!written.includes(drop), "the moved drop, frame " + drop + ", is not written");
const group = drop - drop % 5;
check([0, 1, 2, 3, 4].map(p => group + p).filter(f => f !== drop).every(f => written.includes(f)),
      "the other frames of its group are written");
let video = true;
for (let f = vFirst; f <= vLast; ++f) video = video && written.includes(f);
check(video, "every frame of video " + vFirst + "-" + vLast + " is written");

// Each picture is its source frame: closer to it than to any other frame.
function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i += 7) sum += Math.abs(a[i] - b[i]);
  return sum / (a.length / 7);
}
let same = 0;
out.forEach((picture, i) => {
  const n = written[i];
  const own = meanDifference(picture, source[n]);
  const others = [n - 1, n + 1].filter(m => m >= 0 && m < source.length && meanDifference(source[m], source[n]) > 1)
    .map(m => meanDifference(picture, source[m]));
  if (own < 1 && others.every(d => d > own)) ++same;
});
check(same === out.length, same + " of " + out.length + " pictures are their source frames");
if (failures.length) process.exit(1);
