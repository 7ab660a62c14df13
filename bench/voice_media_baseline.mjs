// The baseline of bench_voice_media: two libwebrtc peers through the same
// test media server, one speaking in bursts, the other listening. Prints the
// time from a burst leaving the speaker's capture to its first samples at
// the listener's playback, one line per burst: "burst_ms=N".
//   node voice_media_baseline.mjs URL TOKEN_SPEAKER TOKEN_LISTENER BURSTS
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { joinRoom, toneFrame } = await import(pathToFileURL(join(here, '..', 'tools', 'test-sfu', 'peer.mjs')));

const [url, speakerToken, listenerToken, burstsArg] = process.argv.slice(2);
const bursts = Math.max(1, Number(burstsArg) || 10);
let onsetAt = null;
const latencies = [];
const listener = await joinRoom(url, listenerToken, {
  onSamples: (samples) => {
    if (onsetAt === null) return;
    let sum = 0;
    for (let i = 0; i < samples.length; ++i) sum += (samples[i] / 32768) ** 2;
    if (Math.sqrt(sum / samples.length) > 0.02) {
      latencies.push(performance.now() - onsetAt);
      onsetAt = null;
    }
  },
});
const speaker = await joinRoom(url, speakerToken);
const source = await speaker.publishMicrophone();
let frame = 0;
let speaking = false;
const feed = setInterval(() => source.onData(toneFrame(speaking ? 440 : 0, frame++)), 10);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
await sleep(1500);
for (let i = 0; i < bursts; ++i) {
  speaking = false;
  await sleep(400);
  onsetAt = performance.now();
  speaking = true;
  const started = performance.now();
  while (onsetAt !== null && performance.now() - started < 3000) await sleep(1);
  if (onsetAt !== null) onsetAt = null;
}
for (const ms of latencies) process.stdout.write(`burst_ms=${ms.toFixed(2)}\n`);
clearInterval(feed);
speaker.close();
listener.close();
process.exit(0);
