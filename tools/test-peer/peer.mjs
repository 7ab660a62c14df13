// An independent call peer on libwebrtc (@roamhq/wrtc) for the call engine's
// interop tests and benchmark. It speaks the service's call signals as JSON
// lines: commands on standard input, events on standard output.
//
//   node peer.mjs --id 11 [--tone 660] [--video] [--policy relay]
//
// In:  {"cmd":"call","to":"9"}              connect to a user (it offers)
//      {"cmd":"signal","from":"9","type":"offer"|"answer"|"ice",...}
//      {"cmd":"restart","to":"9"}           an ICE restart towards a user
//      {"cmd":"report"}                     what it receives, per user
//      {"cmd":"tone","on":true|false}       the tone on or off (--silent starts off)
//      {"cmd":"arm"}                        the next loud audio is told as "onset"
//      {"cmd":"watch","screens":["id"],"saveData":false}
//                                           the screens it watches, told to every peer
//      {"cmd":"quit"}
// Out: {"event":"signal","to":"9","type":...,"sdp"|"candidate"}
//      {"event":"ice","peer":"9","state":"connected"}
//      {"event":"report","peers":{"9":{...}}}
//      {"event":"onset","peer":"9"}         loud audio after an "arm"
//
// Perfect negotiation with a real rollback; the politer side is the smaller
// numeric id (the byte order of the ids breaks a tie), as the client's. Every
// description it sends carries its sources attribute; it answers the
// "kivora" data channel.
import { createRequire } from 'node:module';
import readline from 'node:readline';

const require = createRequire(import.meta.url);
const wrtc = require('@roamhq/wrtc');
const { RTCPeerConnection, MediaStream, nonstandard } = wrtc;

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const selfId = option('id', '11');
const toneHz = Number(option('tone', '660'));
const policy = option('policy', 'all');
const withVideo = args.includes('--video');
let toneOn = !args.includes('--silent');
let armed = false;
// Its screen demand: the remote screen track ids it watches.
let watching = [];
let saveData = false;

const out = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

// Signed whole numbers compare by value, anything else reads as zero; equal
// numbers fall back to the byte order of the text.
function idNumber(text) {
  return /^-?\d+$/.test(text) ? BigInt(text) : 0n;
}
function politeTowards(a, b) {
  const x = idNumber(a);
  const y = idNumber(b);
  if (x !== y) return x < y;
  return Buffer.compare(Buffer.from(a), Buffer.from(b)) < 0;
}

// The tone: 10 ms frames of 48 kHz mono PCM16.
const rate = 48000;
const frame = rate / 100;
const source = new nonstandard.RTCAudioSource();
const micTrack = source.createTrack();
const micStream = new MediaStream([micTrack]);
let phase = 0;
const toneTimer = setInterval(() => {
  const samples = new Int16Array(frame);
  for (let i = 0; i < frame; ++i) {
    samples[i] = toneOn ? Math.round(Math.sin(phase) * 0.4 * 32767) : 0;
    phase += (2 * Math.PI * toneHz) / rate;
  }
  phase %= 2 * Math.PI;
  source.onData({ samples, sampleRate: rate, bitsPerSample: 16, channelCount: 1, numberOfFrames: frame });
}, 10);

let videoSource = null;
let videoTrack = null;
let videoTimer = null;
if (withVideo) {
  videoSource = new nonstandard.RTCVideoSource();
  videoTrack = videoSource.createTrack();
  const width = 320;
  const height = 180;
  const data = new Uint8ClampedArray(width * height * 1.5);
  let shade = 0;
  videoTimer = setInterval(() => {
    data.fill((shade += 3) % 255, 0, width * height);
    data.fill(128, width * height);
    videoSource.onFrame({ width, height, data });
  }, 33);
}

function ownSources() {
  return {
    screen_watch_protocol: 1,
    screen_watch: watching,
    screen_save_data: saveData,
    media_sources: videoTrack ? { [videoTrack.id]: 'camera' } : {},
    microphone_tracks: [micTrack.id],
  };
}

function sourcesLine() {
  return `a=x-kivora-sources:${Buffer.from(JSON.stringify(ownSources())).toString('base64url')}`;
}

function withSources(sdp) {
  const lines = sdp.split('\r\n');
  const media = lines.findIndex((l) => l.startsWith('m='));
  lines.splice(media < 0 ? lines.length : media, 0, sourcesLine());
  return lines.join('\r\n');
}

function announcedIn(sdp) {
  const line = sdp.split(/\r?\n/).find((l) => l.startsWith('a=x-kivora-sources:'));
  if (!line) return null;
  try {
    return JSON.parse(Buffer.from(line.slice('a=x-kivora-sources:'.length), 'base64url').toString());
  } catch {
    return null;
  }
}

// The strongest frequency between 100 and 2000 Hz of the last 100 ms, by
// Goertzel in 10 Hz steps, and the level of that stretch.
function toneOf(samples) {
  const n = samples.length;
  if (n === 0) return { hz: 0, level: 0 };
  let energy = 0;
  for (const s of samples) energy += s * s;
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

const peers = new Map();

// The track id each section's a=msid names, by mid: what a peer announces
// its tracks by (a receiver's own track id is made up locally).
function msidByMid(sdp) {
  const out = {};
  let mid = null;
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith('m=')) mid = null;
    else if (line.startsWith('a=mid:')) mid = line.slice(6);
    else if (line.startsWith('a=msid:') && mid !== null) out[mid] = line.slice(7).split(' ')[1] || '';
  }
  return out;
}

class Peer {
  constructor(remote, offering = false) {
    this.remote = remote;
    this.polite = politeTowards(selfId, remote);
    this.makingOffer = false;
    this.ignoreOffer = false;
    // An answer being applied: the state still reads have-local-offer, yet
    // an offer that comes meanwhile follows it and collides with nothing.
    this.isSettingRemoteAnswerPending = false;
    this.remoteTracks = [];
    this.received = new Map();
    this.announced = null;
    this.channelOpen = false;
    this.previews = 0;
    this.pc = new RTCPeerConnection({ iceServers: [], iceTransportPolicy: policy });
    this.pc.addTrack(micTrack, micStream);
    if (videoTrack) this.pc.addTrack(videoTrack, micStream);
    this.pc.onnegotiationneeded = () => this.negotiate();
    // The side that calls opens the channel before its first offer.
    if (offering) this.bindChannel(this.pc.createDataChannel('kivora', { ordered: true, protocol: 'sctp' }));
    this.pc.onicecandidate = ({ candidate }) => {
      if (!candidate || !candidate.candidate) return;
      out({
        event: 'signal',
        to: remote,
        type: 'ice',
        candidate: { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex },
      });
    };
    this.pc.oniceconnectionstatechange = () => out({ event: 'ice', peer: remote, state: this.pc.iceConnectionState });
    this.pc.ondatachannel = ({ channel }) => {
      if (channel.label === 'kivora') this.bindChannel(channel);
    };
    this.pc.ontrack = ({ track, transceiver }) => {
      const entry = { id: track.id, kind: track.kind, mid: transceiver ? transceiver.mid : null, frames: 0, width: 0 };
      this.remoteTracks.push(entry);
      if (track.kind === 'audio') {
        const sink = new nonstandard.RTCAudioSink(track);
        const kept = [];
        this.received.set(track.id, kept);
        sink.ondata = ({ samples, channelCount }) => {
          entry.frames += 1;
          entry.heardAt = Date.now();
          const step = channelCount || 1;
          let energy = 0;
          for (let i = 0; i < samples.length; i += step) {
            kept.push(samples[i] / 32768);
            energy += (samples[i] / 32768) ** 2;
          }
          if (armed && Math.sqrt(energy / (samples.length / step)) > 0.05) {
            armed = false;
            out({ event: 'onset', peer: remote });
          }
          if (kept.length > frame * 10) kept.splice(0, kept.length - frame * 10);
        };
        entry.sink = sink;
      } else {
        const sink = new nonstandard.RTCVideoSink(track);
        sink.onframe = ({ frame: picture }) => {
          entry.frames += 1;
          entry.width = picture.width;
        };
        entry.sink = sink;
      }
    };
  }

  bindChannel(channel) {
    this.channel = channel;
    const announce = () => {
      this.channelOpen = true;
      // A channel that closed meanwhile takes nothing; one that closes
      // while the sources go out (the call torn down right after it
      // opened) throws from the send, which must not end the process.
      if (channel.readyState !== 'open') return;
      try {
        channel.send(JSON.stringify(ownSources()));
      } catch {
        // The peer is going: nothing to announce.
      }
    };
    channel.onopen = announce;
    channel.onmessage = ({ data }) => {
      if (typeof data !== 'string') {
        this.previews += 1;
        return;
      }
      try {
        const message = JSON.parse(data);
        if (message && message.media_sources) this.channelAnnounced = message;
      } catch {
        // Not ours to read.
      }
    };
    if (channel.readyState === 'open') announce();
  }

  async negotiate() {
    try {
      this.makingOffer = true;
      const offer = await this.pc.createOffer();
      if (this.pc.signalingState !== 'stable') return;
      await this.pc.setLocalDescription(offer);
      // A colliding offer that came meanwhile rolled this one back (the
      // polite side): it is gone and not sent.
      if (this.pc.signalingState !== 'have-local-offer' || !this.pc.localDescription) return;
      out({ event: 'signal', to: this.remote, type: 'offer', sdp: withSources(this.pc.localDescription.sdp) });
    } catch (e) {
      out({ event: 'error', peer: this.remote, message: String(e && e.message) });
    } finally {
      this.makingOffer = false;
    }
  }

  async restart() {
    this.pc.restartIce();
  }

  async signal(message) {
    try {
      if (message.type === 'offer' || message.type === 'answer') {
        const readyForOffer =
          !this.makingOffer && (this.pc.signalingState === 'stable' || this.isSettingRemoteAnswerPending);
        const collision = message.type === 'offer' && !readyForOffer;
        this.ignoreOffer = !this.polite && collision;
        if (this.ignoreOffer) {
          out({ event: 'glare', peer: this.remote, ignored: true });
          return;
        }
        if (collision) {
          out({ event: 'glare', peer: this.remote, ignored: false });
          // An offer still being made has set nothing yet (negotiate() drops
          // it once the state moved on), and this binding refuses a rollback
          // in stable: the remote offer would then be lost.
          if (this.pc.signalingState === 'have-local-offer') await this.pc.setLocalDescription({ type: 'rollback' });
        }
        const announced = announcedIn(message.sdp);
        if (announced) this.announced = announced;
        this.isSettingRemoteAnswerPending = message.type === 'answer';
        try {
          await this.pc.setRemoteDescription({ type: message.type, sdp: message.sdp });
        } finally {
          this.isSettingRemoteAnswerPending = false;
        }
        if (message.type === 'offer') {
          out({ event: 'offer-received', peer: this.remote });
          const answer = await this.pc.createAnswer();
          await this.pc.setLocalDescription(answer);
          out({ event: 'signal', to: this.remote, type: 'answer', sdp: withSources(this.pc.localDescription.sdp) });
        }
      } else if (message.type === 'ice' && message.candidate) {
        try {
          await this.pc.addIceCandidate(message.candidate);
        } catch (e) {
          if (!this.ignoreOffer) out({ event: 'error', peer: this.remote, message: String(e && e.message) });
        }
      } else if (message.type === 'bye') {
        this.close();
        peers.delete(this.remote);
      }
    } catch (e) {
      out({ event: 'error', peer: this.remote, message: String(e && e.message) });
    }
  }

  // Sends its current sources on the channel (its demand among them).
  announce() {
    if (this.channel && this.channel.readyState === 'open') this.channel.send(JSON.stringify(ownSources()));
  }

  async report() {
    const stats = await this.pc.getStats();
    const inbound = { audio: 0, video: 0 };
    // Received bytes by the receiving track's id, and by mid where the
    // statistics name no track.
    const byTrack = {};
    const byMid = {};
    let pairId = null;
    stats.forEach((s) => {
      if (s.type !== 'inbound-rtp') return;
      const track = s.trackIdentifier || (s.trackId && stats.get(s.trackId) ? stats.get(s.trackId).trackIdentifier : null);
      if (track) byTrack[track] = (byTrack[track] || 0) + (s.bytesReceived || 0);
      if (s.mid !== undefined) byMid[s.mid] = (byMid[s.mid] || 0) + (s.bytesReceived || 0);
    });
    // What it sends, and the key frames the other side asked of it.
    const outbound = [];
    stats.forEach((s) => {
      if (s.type !== 'outbound-rtp') return;
      outbound.push({
        kind: s.kind || s.mediaType,
        mid: s.mid === undefined ? null : s.mid,
        bytes: s.bytesSent || 0,
        framesEncoded: s.framesEncoded || 0,
        keyFramesEncoded: s.keyFramesEncoded || 0,
        pli: s.pliCount || 0,
        fir: s.firCount || 0,
        nack: s.nackCount || 0,
        limitation: s.qualityLimitationReason || null,
      });
    });
    stats.forEach((s) => {
      if (s.type === 'inbound-rtp') inbound[s.kind || s.mediaType] += s.bytesReceived || 0;
      if (s.type === 'transport' && s.selectedCandidatePairId) pairId = s.selectedCandidatePairId;
    });
    // The credentials the selected pair checks the other side with.
    const pair = pairId ? stats.get(pairId) : null;
    const remoteCandidate = pair ? stats.get(pair.remoteCandidateId) : null;
    const ufragOf = (description) => {
      const found = description && description.sdp.match(/^a=ice-ufrag:(.+)$/m);
      return found ? found[1].trim() : null;
    };
    const msids = this.pc.remoteDescription ? msidByMid(this.pc.remoteDescription.sdp) : {};
    const now = Date.now();
    const tracks = this.remoteTracks.map((t) => {
      const bytes = byTrack[t.id] !== undefined ? byTrack[t.id] : byMid[t.mid] || 0;
      // Bits per second since the previous report.
      const bitrate = t.lastAt && now > t.lastAt ? ((bytes - t.lastBytes) * 8000) / (now - t.lastAt) : 0;
      t.lastAt = now;
      t.lastBytes = bytes;
      const row = { id: t.id, msid: msids[t.mid] || null, kind: t.kind, mid: t.mid, frames: t.frames, bytes, bitrate };
      // What it hears now: a track whose audio stopped coming hears nothing.
      const fresh = t.heardAt !== undefined && now - t.heardAt <= 200;
      if (t.kind === 'audio')
        Object.assign(row, fresh ? toneOf((this.received.get(t.id) || []).slice(-frame * 10)) : { hz: 0, level: 0 });
      else row.width = t.width;
      return row;
    });
    return {
      ice: this.pc.iceConnectionState,
      remoteUfrag: ufragOf(this.pc.remoteDescription),
      localUfrag: ufragOf(this.pc.localDescription),
      pairId: pairId,
      pairState: (pair && pair.state) || null,
      pairRequestsReceived: (pair && pair.requestsReceived) || 0,
      pairResponsesReceived: (pair && pair.responsesReceived) || 0,
      pairRemote: remoteCandidate ? remoteCandidate.candidateType + ' ' + remoteCandidate.port : null,
      signaling: this.pc.signalingState,
      bytes: inbound,
      outbound,
      tracks,
      announced: this.announced,
      channel: this.channelOpen,
      previews: this.previews,
      channelAnnounced: this.channelAnnounced || null,
      sections: (this.pc.remoteDescription ? this.pc.remoteDescription.sdp.match(/^m=\w+/gm) || [] : []).map((m) =>
        m.slice(2),
      ),
    };
  }

  close() {
    for (const t of this.remoteTracks) if (t.sink) t.sink.stop();
    this.pc.close();
  }
}

function peerFor(remote, offering = false) {
  if (!peers.has(remote)) peers.set(remote, new Peer(remote, offering));
  return peers.get(remote);
}

function quit() {
  clearInterval(toneTimer);
  if (videoTimer) clearInterval(videoTimer);
  for (const peer of peers.values()) peer.close();
  micTrack.stop();
  if (videoTrack) videoTrack.stop();
  // The binding keeps threads that hold the process open otherwise.
  process.exit(0);
}

const input = readline.createInterface({ input: process.stdin });
input.on('line', async (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    return;
  }
  if (command.cmd === 'call') {
    peerFor(String(command.to), true);
  } else if (command.cmd === 'signal') {
    await peerFor(String(command.from)).signal(command);
  } else if (command.cmd === 'restart') {
    const peer = peers.get(String(command.to));
    if (peer) await peer.restart();
  } else if (command.cmd === 'report') {
    const report = {};
    for (const [id, peer] of peers) report[id] = await peer.report();
    out({ event: 'report', peers: report });
  } else if (command.cmd === 'tone') {
    toneOn = Boolean(command.on);
  } else if (command.cmd === 'arm') {
    armed = true;
  } else if (command.cmd === 'watch') {
    watching = (command.screens || []).map(String);
    saveData = Boolean(command.saveData);
    for (const peer of peers.values()) peer.announce();
  } else if (command.cmd === 'quit') {
    quit();
  }
});
input.on('close', quit);
out({ event: 'ready', id: selfId, microphone: micTrack.id });
