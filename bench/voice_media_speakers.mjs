// Speakers for bench_voice_media's listener: libwebrtc peers that each join
// the room with its token and play a tone of their own (300 Hz, 350 Hz ...),
// in a process of their own, so the bench's process holds the listener
// alone. Prints "ready" once every microphone is published; runs until its
// standard input closes.
//   node voice_media_speakers.mjs URL TOKEN...
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { joinRoom, toneFrame } = await import(pathToFileURL(join(here, '..', 'tools', 'test-sfu', 'peer.mjs')));

const [url, ...tokens] = process.argv.slice(2);
const speakers = [];
for (const [i, token] of tokens.entries()) {
  const room = await joinRoom(url, token);
  const source = await room.publishMicrophone();
  speakers.push({ room, source, hz: 300 + 50 * i });
}
let frame = 0;
const feed = setInterval(() => {
  for (const s of speakers) s.source.onData(toneFrame(s.hz, frame));
  ++frame;
}, 10);
process.stdout.write('ready\n');
const stop = () => {
  clearInterval(feed);
  for (const s of speakers) s.room.close();
  process.exit(0);
};
process.stdin.on('end', stop);
process.stdin.on('close', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
