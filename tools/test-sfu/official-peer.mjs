// A participant on the official media-server client for Node
// (@livekit/rtc-node, its native core and libwebrtc inside the package):
// the other side of the rooms' interop tests and of the benchmark, and a
// second voice in a room for a person checking the client by hand. It joins
// a room, publishes a microphone fed with a tone or silence, subscribes to
// what others publish and tells what it hears, speaking JSON lines:
// commands on standard input, events on standard output.
//
//   node official-peer.mjs --url URL --token TOKEN [--tone HZ] [--no-publish]
//                          [--no-auto-subscribe]
//
// In:  {"cmd":"tone","hz":440}          the microphone plays 440 Hz (0: silence)
//      {"cmd":"mute"} {"cmd":"unmute"}   mutes the microphone's publication
//      {"cmd":"publish"}                 publishes the microphone (after --no-publish)
//      {"cmd":"subscribe","identity":"ana","on":true}
//                                        subscribes to someone's tracks ("*": everyone's)
//      {"cmd":"data","payload":"text","topic":"t","reliable":true,"to":["ana"]}
//      {"cmd":"arm"}                     the next loud audio is told as "onset"
//      {"cmd":"report"}                  what it knows and hears, per participant
//      {"cmd":"leave"}                   leaves the room and ends
// Out: {"event":"joined","identity","sid","room"}
//      {"event":"published","sid"}       the microphone is published
//      {"event":"participant","identity","state":"joined"|"left"}
//      {"event":"track","identity","sid","source","kind","muted"}   published
//      {"event":"subscribed","identity","sid","source"}
//      {"event":"unpublished","identity","sid"}
//      {"event":"mute","identity","sid","muted"}
//      {"event":"speakers","identities":[...]}
//      {"event":"quality","identity","quality"}
//      {"event":"data","from","topic","payload"}
//      {"event":"onset","identity","ms"}  loud audio after an "arm", ms after it
//      {"event":"report","self","participants":{identity:{sid,speaking,quality,
//         tracks:[{sid,source,kind,muted,subscribed}],heard:{hz,level,samples}}}}
//      {"event":"disconnected","reason"} {"event":"error","message"}
// "hz" is the strongest frequency of the last 100 ms between 100 and 2000 Hz
// (Goertzel in 10 Hz steps), "level" that stretch's RMS (full scale 1).
import readline from 'node:readline';
import { createRequire } from 'node:module';

// The client logs to standard output, where our events go: only its
// warnings, as in production.
process.env.NODE_ENV = 'production';
const {
  AudioFrame,
  AudioSource,
  AudioStream,
  ConnectionQuality,
  DisconnectReason,
  LocalAudioTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
} = await import('@livekit/rtc-node');

const require = createRequire(import.meta.url);
const ffi = require('@livekit/rtc-ffi-bindings');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const url = option('url', '');
const token = option('token', '');
if (!url || !token) {
  process.stderr.write('usage: node official-peer.mjs --url URL --token TOKEN [--tone HZ] [--no-publish] [--no-auto-subscribe]\n');
  process.exit(2);
}
let toneHz = Number(option('tone', '660')) || 0;
const autoSubscribe = !args.includes('--no-auto-subscribe');

const rate = 48000;
const frameSamples = 480; // 10 ms
const out = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);
// Whoever reads our events went away: so do we.
process.stdout.on('error', () => process.exit(0));

const sourceName = (source) =>
  ({
    [TrackSource.SOURCE_MICROPHONE]: 'microphone',
    [TrackSource.SOURCE_CAMERA]: 'camera',
    [TrackSource.SOURCE_SCREENSHARE]: 'screen_share',
    [TrackSource.SOURCE_SCREENSHARE_AUDIO]: 'screen_share_audio',
  })[source] ?? 'unknown';
const kindName = (kind) => (kind === TrackKind.KIND_AUDIO ? 'audio' : kind === TrackKind.KIND_VIDEO ? 'video' : 'unknown');
const qualityName = (q) => (ConnectionQuality[q] ?? 'QUALITY_UNKNOWN').replace('QUALITY_', '').toLowerCase();

// The strongest frequency between 100 and 2000 Hz, and the level.
function toneOf(samples) {
  const n = samples.length;
  if (n === 0) return { hz: 0, level: 0 };
  let energy = 0;
  for (let i = 0; i < n; ++i) energy += samples[i] * samples[i];
  let best = 0;
  let bestHz = 0;
  for (let hz = 100; hz <= 2000; hz += 10) {
    const k = 2 * Math.cos((2 * Math.PI * hz) / rate);
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < n; ++i) {
      const s0 = samples[i] + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const power = s1 * s1 + s2 * s2 - k * s1 * s2;
    if (power > best) {
      best = power;
      bestHz = hz;
    }
  }
  return { hz: bestHz, level: Math.sqrt(energy / n) };
}

// What one remote audio track delivered: the last 100 ms (as floats of full
// scale 1) and how many samples in all.
class Ear {
  constructor(identity, track) {
    this.identity = identity;
    this.window = new Float32Array(rate / 10);
    this.at = 0;
    this.filled = 0;
    this.samples = 0;
    this.stopped = false;
    this.reader = new AudioStream(track, { sampleRate: rate, numChannels: 1 }).getReader();
    this.read();
  }
  async read() {
    try {
      for (;;) {
        const { value: frame, done } = await this.reader.read();
        if (done || this.stopped) return;
        this.take(frame);
      }
    } catch (e) {
      if (!this.stopped) out({ event: 'error', message: `audio of ${this.identity}: ${e?.message ?? e}` });
    }
  }
  take(frame) {
    const data = frame.data;
    const channels = frame.channels || 1;
    let sum = 0;
    for (let i = 0; i < frame.samplesPerChannel; ++i) {
      const s = data[i * channels] / 32768;
      this.window[this.at] = s;
      this.at = (this.at + 1) % this.window.length;
      sum += s * s;
    }
    this.filled = Math.min(this.window.length, this.filled + frame.samplesPerChannel);
    this.samples += frame.samplesPerChannel;
    if (armedAt !== null && frame.samplesPerChannel > 0 && Math.sqrt(sum / frame.samplesPerChannel) > 0.02) {
      out({ event: 'onset', identity: this.identity, ms: performance.now() - armedAt });
      armedAt = null;
    }
  }
  heard() {
    const ordered = new Float32Array(this.filled);
    const start = (this.at - this.filled + this.window.length) % this.window.length;
    for (let i = 0; i < this.filled; ++i) ordered[i] = this.window[(start + i) % this.window.length];
    return { ...toneOf(ordered), samples: this.samples };
  }
  stop() {
    this.stopped = true;
    this.reader.cancel().catch(() => {});
  }
}

let armedAt = null;
const ears = new Map(); // track sid -> Ear
const speaking = new Set();
const quality = new Map();
const room = new Room();

const publicationInfo = (pub) => ({
  sid: pub.sid,
  source: sourceName(pub.source),
  kind: kindName(pub.kind),
  muted: !!pub.muted,
  subscribed: !!pub.subscribed,
});

room
  .on(RoomEvent.ParticipantConnected, (p) => out({ event: 'participant', identity: p.identity, state: 'joined' }))
  .on(RoomEvent.ParticipantDisconnected, (p) => out({ event: 'participant', identity: p.identity, state: 'left' }))
  .on(RoomEvent.TrackPublished, (pub, p) => out({ event: 'track', identity: p.identity, ...publicationInfo(pub) }))
  .on(RoomEvent.TrackUnpublished, (pub, p) => out({ event: 'unpublished', identity: p.identity, sid: pub.sid }))
  .on(RoomEvent.TrackSubscribed, (track, pub, p) => {
    if (track.kind === TrackKind.KIND_AUDIO) ears.set(pub.sid, new Ear(p.identity, track));
    out({ event: 'subscribed', identity: p.identity, sid: pub.sid, source: sourceName(pub.source) });
  })
  .on(RoomEvent.TrackUnsubscribed, (track, pub) => {
    ears.get(pub.sid)?.stop();
    ears.delete(pub.sid);
  })
  .on(RoomEvent.TrackMuted, (pub, p) => out({ event: 'mute', identity: p.identity, sid: pub.sid, muted: true }))
  .on(RoomEvent.TrackUnmuted, (pub, p) => out({ event: 'mute', identity: p.identity, sid: pub.sid, muted: false }))
  .on(RoomEvent.ActiveSpeakersChanged, (speakers) => {
    speaking.clear();
    for (const p of speakers) speaking.add(p.identity);
    out({ event: 'speakers', identities: [...speaking] });
  })
  .on(RoomEvent.ConnectionQualityChanged, (q, p) => {
    quality.set(p.identity, qualityName(q));
    out({ event: 'quality', identity: p.identity, quality: qualityName(q) });
  })
  .on(RoomEvent.DataReceived, (payload, p, kind, topic) =>
    out({ event: 'data', from: p?.identity ?? '', topic: topic ?? '', payload: Buffer.from(payload).toString('utf8') }))
  .on(RoomEvent.Disconnected, (reason) => {
    out({ event: 'disconnected', reason: DisconnectReason[reason] ?? String(reason) });
  });

try {
  await room.connect(url, token, { autoSubscribe, dynacast: false });
} catch (e) {
  out({ event: 'error', message: `connect: ${e?.message ?? e}` });
  process.exit(1);
}
out({ event: 'joined', identity: room.localParticipant.identity, sid: room.localParticipant.sid, room: room.name });
for (const p of room.remoteParticipants.values()) {
  out({ event: 'participant', identity: p.identity, state: 'joined' });
  for (const pub of p.trackPublications.values()) out({ event: 'track', identity: p.identity, ...publicationInfo(pub) });
}

// The microphone: 10 ms frames of the tone, paced by the clock (the source
// queues what runs ahead and blocks past its queue).
let microphone = null;
let feeding = false;
async function publish() {
  if (microphone) return;
  const source = new AudioSource(rate, 1, 200);
  const track = LocalAudioTrack.createAudioTrack('microphone', source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_MICROPHONE;
  options.dtx = false;
  const publication = await room.localParticipant.publishTrack(track, options);
  microphone = { source, track, publication };
  out({ event: 'published', sid: publication.sid });
  feeding = true;
  let frame = 0;
  const started = performance.now();
  (async () => {
    while (feeding) {
      const samples = new Int16Array(frameSamples);
      if (toneHz) {
        for (let i = 0; i < frameSamples; ++i)
          samples[i] = Math.round(8000 * Math.sin((2 * Math.PI * toneHz * (frame * frameSamples + i)) / rate));
      }
      await source.captureFrame(new AudioFrame(samples, rate, 1, frameSamples)).catch(() => {});
      ++frame;
      const due = started + frame * 10 - performance.now();
      if (due > 0) await new Promise((r) => setTimeout(r, due));
    }
  })();
}

// The client's own mute of a local track (what "track.mute()" does in its
// other languages): the publication reads muted and the server is told.
function setMuted(muted) {
  if (!microphone) return;
  globalThis._ffiClientInstance.request({
    message: { case: 'localTrackMute', value: new ffi.LocalTrackMuteRequest({ trackHandle: microphone.track.ffi_handle.handle, mute: muted }) },
  });
}

function subscribe(identity, on) {
  for (const p of room.remoteParticipants.values()) {
    if (identity !== '*' && p.identity !== identity) continue;
    for (const pub of p.trackPublications.values()) pub.setSubscribed(on);
  }
}

function report() {
  const participants = {};
  for (const p of room.remoteParticipants.values()) {
    const tracks = [...p.trackPublications.values()].map(publicationInfo);
    let heard = { hz: 0, level: 0, samples: 0 };
    for (const pub of p.trackPublications.values()) {
      const ear = ears.get(pub.sid);
      if (ear && pub.source === TrackSource.SOURCE_MICROPHONE) heard = ear.heard();
    }
    participants[p.identity] = {
      sid: p.sid,
      speaking: speaking.has(p.identity),
      quality: quality.get(p.identity) ?? '',
      tracks,
      heard,
    };
  }
  const self = room.localParticipant;
  out({
    event: 'report',
    self: {
      identity: self.identity,
      speaking: speaking.has(self.identity),
      tracks: [...self.trackPublications.values()].map(publicationInfo),
    },
    participants,
  });
}

let leaving = false;
async function leave(code = 0) {
  if (leaving) return;
  leaving = true;
  feeding = false;
  for (const ear of ears.values()) ear.stop();
  await room.disconnect().catch(() => {});
  process.exit(code);
}

if (!args.includes('--no-publish')) await publish();

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    out({ event: 'error', message: 'a line that is not JSON' });
    return;
  }
  (async () => {
    switch (command.cmd) {
      case 'tone':
        toneHz = Number(command.hz) || 0;
        return;
      case 'mute':
      case 'unmute':
        setMuted(command.cmd === 'mute');
        return;
      case 'publish':
        await publish();
        return;
      case 'subscribe':
        subscribe(String(command.identity ?? '*'), command.on !== false);
        return;
      case 'data':
        await room.localParticipant.publishData(Buffer.from(String(command.payload ?? ''), 'utf8'), {
          reliable: command.reliable !== false,
          topic: command.topic ?? undefined,
          destination_identities: Array.isArray(command.to) ? command.to : undefined,
        });
        return;
      case 'arm':
        armedAt = performance.now();
        return;
      case 'report':
        report();
        return;
      case 'leave':
      case 'quit':
        await leave(0);
        return;
      default:
        out({ event: 'error', message: `no command ${command.cmd}` });
    }
  })().catch((e) => out({ event: 'error', message: `${command.cmd}: ${e?.message ?? e}` }));
});
// Whoever started us holds our standard input: when it goes, so do we.
lines.on('close', () => leave(0));
process.on('SIGTERM', () => leave(0));
