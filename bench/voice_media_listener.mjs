// The official media-server client for Node (@livekit/rtc-node) as
// bench_voice_media's reference, in a process of its own.
//
// Listener: joins the room, publishes nothing, subscribes to every
// microphone on command and reads each one's decoded audio as a client
// that plays it would, speaking JSON lines:
//   node voice_media_listener.mjs --url URL --token TOKEN
//   In:  {"cmd":"subscribe","on":true}   every remote microphone, or none
//        {"cmd":"cpu"}                   {"event":"cpu","ms":N} (process.cpuUsage)
//        {"cmd":"heard"}                 {"event":"heard","tones":[hz,...]} the
//                                        tone of each microphone heard loud now
//   Out: {"event":"ready","microphones":N} once joined
// Latency: a speaker and a listener of its own through the same server, the
// speaker in bursts; prints the time from a burst's first frame handed to
// the client to its first loud samples at the listener, "burst_ms=N":
//   node voice_media_listener.mjs --latency URL TOKEN_SPEAKER TOKEN_LISTENER BURSTS
import readline from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// Its logs would go to our standard output: warnings only, as in production.
process.env.NODE_ENV = 'production';
const here = dirname(fileURLToPath(import.meta.url));
const lk = await import(pathToFileURL(join(here, '..', 'tools', 'test-sfu', 'node_modules', '@livekit', 'rtc-node', 'dist', 'index.js')));
const { AudioFrame, AudioSource, AudioStream, LocalAudioTrack, Room, RoomEvent, TrackKind, TrackPublishOptions, TrackSource } = lk;

const rate = 48000;
const out = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

function goertzel(samples, hz) {
  const k = 2 * Math.cos((2 * Math.PI * hz) / rate);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < samples.length; ++i) {
    const s0 = samples[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency of 100 to 2000 Hz in 10 Hz steps, and the level.
function toneOf(samples) {
  let energy = 0;
  for (let i = 0; i < samples.length; ++i) energy += samples[i] * samples[i];
  let best = 0;
  let bestHz = 0;
  for (let hz = 100; hz <= 2000; hz += 10) {
    const power = goertzel(samples, hz);
    if (power > best) {
      best = power;
      bestHz = hz;
    }
  }
  return { hz: bestHz, level: Math.sqrt(energy / Math.max(1, samples.length)) };
}

// Reads a track's decoded audio and keeps its last 100 ms.
function listen(track, onFrame) {
  const window = new Float32Array(rate / 10);
  let at = 0;
  let stopped = false;
  const reader = new AudioStream(track, { sampleRate: rate, numChannels: 1 }).getReader();
  (async () => {
    try {
      for (;;) {
        const { value: frame, done } = await reader.read();
        if (done || stopped) return;
        for (let i = 0; i < frame.samplesPerChannel; ++i) {
          window[at] = frame.data[i] / 32768;
          at = (at + 1) % window.length;
        }
        onFrame?.(frame);
      }
    } catch {}
  })();
  return {
    last100ms: () => {
      const ordered = new Float32Array(window.length);
      for (let i = 0; i < window.length; ++i) ordered[i] = window[(at + i) % window.length];
      return ordered;
    },
    stop: () => {
      stopped = true;
      reader.cancel().catch(() => {});
    },
  };
}

async function listener(url, token) {
  const room = new Room();
  const ears = new Map();
  room.on(RoomEvent.TrackSubscribed, (track, pub) => {
    if (track.kind === TrackKind.KIND_AUDIO) ears.set(pub.sid, listen(track));
  });
  room.on(RoomEvent.TrackUnsubscribed, (track, pub) => {
    ears.get(pub.sid)?.stop();
    ears.delete(pub.sid);
  });
  await room.connect(url, token, { autoSubscribe: false, dynacast: false });
  const microphones = () =>
    [...room.remoteParticipants.values()].flatMap((p) =>
      [...p.trackPublications.values()].filter((pub) => pub.source === TrackSource.SOURCE_MICROPHONE));
  out({ event: 'ready', microphones: microphones().length });
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    let command;
    try {
      command = JSON.parse(line);
    } catch {
      return;
    }
    if (command.cmd === 'subscribe') {
      for (const pub of microphones()) pub.setSubscribed(command.on !== false);
    } else if (command.cmd === 'cpu') {
      const { user, system } = process.cpuUsage();
      out({ event: 'cpu', ms: (user + system) / 1000 });
    } else if (command.cmd === 'heard') {
      const tones = [];
      for (const ear of ears.values()) {
        const { hz, level } = toneOf(ear.last100ms());
        if (level > 0.05) tones.push(hz);
      }
      out({ event: 'heard', tones, microphones: microphones().length });
    }
  });
  const stop = async () => {
    for (const ear of ears.values()) ear.stop();
    await room.disconnect().catch(() => {});
    process.exit(0);
  };
  lines.on('close', stop);
  process.on('SIGTERM', stop);
}

async function latency(url, speakerToken, listenerToken, bursts) {
  let armedAt = null;
  const latencies = [];
  const ear = new Room();
  ear.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind !== TrackKind.KIND_AUDIO) return;
    listen(track, (frame) => {
      if (typeof armedAt !== 'number' || frame.samplesPerChannel === 0) return;
      let sum = 0;
      for (let i = 0; i < frame.samplesPerChannel; ++i) sum += (frame.data[i] / 32768) ** 2;
      if (Math.sqrt(sum / frame.samplesPerChannel) > 0.02) {
        latencies.push(performance.now() - armedAt);
        armedAt = null;
      }
    });
  });
  await ear.connect(url, listenerToken, { autoSubscribe: true, dynacast: false });
  const mouth = new Room();
  await mouth.connect(url, speakerToken, { autoSubscribe: false, dynacast: false });
  // A short queue: frames are handed over as they are due, as a capture
  // device hands them, not buffered ahead.
  const source = new AudioSource(rate, 1, 20);
  const track = LocalAudioTrack.createAudioTrack('microphone', source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_MICROPHONE;
  options.dtx = false;
  await mouth.localParticipant.publishTrack(track, options);
  let speaking = false;
  let frame = 0;
  let feeding = true;
  const started = performance.now();
  const feed = (async () => {
    while (feeding) {
      const samples = new Int16Array(480);
      const loud = speaking;
      if (loud) {
        for (let i = 0; i < 480; ++i) samples[i] = Math.round(8000 * Math.sin((2 * Math.PI * 440 * (frame * 480 + i)) / rate));
      }
      if (loud && armedAt === 'pending') armedAt = performance.now();
      await source.captureFrame(new AudioFrame(samples, rate, 1, 480)).catch(() => {});
      ++frame;
      const due = started + frame * 10 - performance.now();
      if (due > 0) await new Promise((r) => setTimeout(r, due));
    }
  })();
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  await sleep(1500);
  for (let i = 0; i < bursts; ++i) {
    speaking = false;
    await sleep(400);
    armedAt = 'pending';
    speaking = true;
    const t = performance.now();
    while (armedAt !== null && performance.now() - t < 3000) await sleep(1);
    armedAt = null;
  }
  feeding = false;
  await feed;
  for (const ms of latencies) process.stdout.write(`burst_ms=${ms.toFixed(2)}\n`);
  await mouth.disconnect().catch(() => {});
  await ear.disconnect().catch(() => {});
  process.exit(0);
}

const args = process.argv.slice(2);
if (args[0] === '--latency') {
  const [, url, speakerToken, listenerToken, burstsArg] = args;
  await latency(url, speakerToken, listenerToken, Math.max(1, Number(burstsArg) || 10));
} else {
  const option = (name) => {
    const at = args.indexOf(`--${name}`);
    return at >= 0 && at + 1 < args.length ? args[at + 1] : '';
  };
  const url = option('url');
  const token = option('token');
  if (!url || !token) {
    process.stderr.write('usage: node voice_media_listener.mjs --url URL --token TOKEN\n' +
      '       node voice_media_listener.mjs --latency URL TOKEN_SPEAKER TOKEN_LISTENER BURSTS\n');
    process.exit(2);
  }
  try {
    await listener(url, token);
  } catch (e) {
    process.stderr.write(`voice_media_listener: ${e?.message ?? e}\n`);
    process.exit(1);
  }
}
