// The JavaScript implementation's side of the round trips, as Peer.java:
//   node peer.js describe      stdin: one base64 histogram
//   node peer.js record L H D  stdin: "value count" lines to record
//   node peer.js table L H D   the same, printing the percentile distribution
// Both print count, min, max and percentiles as this implementation answers
// them, and the histogram encoded again.  hdr-histogram-js comes from
// NODE_PATH.
'use strict';
const hdr = require('hdr-histogram-js');

const input = require('fs').readFileSync(0, 'utf8');
const [command, ...rest] = process.argv.slice(2);
let h;
if (command === 'describe') {
  h = hdr.decodeFromCompressedBase64(input.trim(), 64, false);
} else if (command === 'record' || command === 'table') {
  const [lowest, highest, digits] = rest.map(Number);
  h = hdr.build({ lowestDiscernibleValue: lowest, highestTrackableValue: highest,
                  numberOfSignificantValueDigits: digits, bitBucketSize: 64, useWebAssembly: false });
  for (const line of input.split('\n')) {
    const f = line.trim().split(' ');
    if (f.length === 2) h.recordValueWithCount(Number(f[0]), Number(f[1]));
  }
} else {
  throw new Error(`unknown command ${command}`);
}
if (command === 'table') {
  process.stdout.write(h.outputPercentileDistribution(5, 1));
  process.exit(0);
}
const out = [`total ${h.totalCount}`,
             `min ${h.lowestEquivalentValue(h.minNonZeroValue)}`,
             `max ${h.highestEquivalentValue(h.maxValue)}`];
for (const p of [50, 90, 99, 99.9, 100]) out.push(`p${Number.isInteger(p) ? p.toFixed(1) : p} ${h.getValueAtPercentile(p)}`);
out.push(`encoded ${hdr.encodeIntoCompressedBase64(h)}`);
process.stdout.write(out.join('\n') + '\n');
