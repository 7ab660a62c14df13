// A test peer on libwebrtc: joins a room of the test media server as a
// client does (the signalling, a publisher and a subscriber connection),
// publishes a microphone fed with samples the caller makes and subscribes to
// every other microphone, handing their decoded samples to the caller. The
// benchmark's baseline, and a second voice in a room for a person checking
// the client by hand:
//   node peer.mjs URL TOKEN [--tone HZ] [--seconds N]
import * as lk from '@livekit/protocol';
import wrtc from '@roamhq/wrtc';
import WebSocket from 'ws';

const { RTCPeerConnection, nonstandard } = wrtc;

export async function joinRoom(url, token, { onSamples = () => {}, timeoutMs = 10000 } = {}) {
  const ws = new WebSocket(`${url}/rtc?access_token=${encodeURIComponent(token)}&protocol=16&auto_subscribe=0`);
  ws.binaryType = 'nodebuffer';
  const send = (kase, value) => {
    if (ws.readyState === 1) ws.send(Buffer.from(new lk.SignalRequest({ message: { case: kase, value } }).toBinary()));
  };
  const publisher = new RTCPeerConnection({ iceServers: [] });
  const subscriber = new RTCPeerConnection({ iceServers: [] });
  const trickle = (target) => (e) => {
    if (!e.candidate) return;
    send('trickle', new lk.TrickleRequest({
      candidateInit: JSON.stringify({ candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex }),
      target,
    }));
  };
  publisher.onicecandidate = trickle(lk.SignalTarget.PUBLISHER);
  subscriber.onicecandidate = trickle(lk.SignalTarget.SUBSCRIBER);
  const sinks = [];
  subscriber.ontrack = (e) => {
    const sink = new nonstandard.RTCAudioSink(e.track);
    sink.ondata = (data) => onSamples(data.samples, data.sampleRate);
    sinks.push(sink);
  };
  const subscribed = new Set();
  const published = new Map();
  let answered = null;
  let joined;
  const join = new Promise((resolve, reject) => {
    joined = resolve;
    setTimeout(() => reject(new Error('join timed out')), timeoutMs).unref();
    ws.on('error', reject);
  });
  let self = '';
  const subscribeAll = (participants) => {
    for (const p of participants) {
      if (p.sid === self) continue;
      const tracks = p.tracks.filter((t) => t.source === lk.TrackSource.MICROPHONE && !subscribed.has(t.sid));
      if (!tracks.length) continue;
      for (const t of tracks) subscribed.add(t.sid);
      send('subscription', new lk.UpdateSubscription({ trackSids: tracks.map((t) => t.sid), subscribe: true }));
    }
  };
  let queue = Promise.resolve();
  ws.on('message', (data) => {
    const { case: kase, value } = lk.SignalResponse.fromBinary(new Uint8Array(data)).message;
    queue = queue.then(async () => {
      if (kase === 'join') {
        self = value.participant.sid;
        subscribeAll(value.otherParticipants);
        joined();
      } else if (kase === 'offer') {
        await subscriber.setRemoteDescription({ type: 'offer', sdp: value.sdp });
        const answer = await subscriber.createAnswer();
        await subscriber.setLocalDescription(answer);
        send('answer', new lk.SessionDescription({ type: 'answer', sdp: subscriber.localDescription.sdp }));
      } else if (kase === 'answer') {
        await publisher.setRemoteDescription({ type: 'answer', sdp: value.sdp });
        answered?.();
      } else if (kase === 'trickle') {
        const init = JSON.parse(value.candidateInit);
        const pc = value.target === lk.SignalTarget.SUBSCRIBER ? subscriber : publisher;
        await pc.addIceCandidate(init).catch(() => {});
      } else if (kase === 'update') {
        subscribeAll(value.participants);
      } else if (kase === 'trackPublished') {
        published.get(value.cid)?.(value.track);
      }
    }).catch(() => {});
  });
  await join;

  async function publishMicrophone() {
    const source = new nonstandard.RTCAudioSource();
    const track = source.createTrack();
    const cid = track.id;
    const info = new Promise((resolve) => published.set(cid, resolve));
    send('addTrack', new lk.AddTrackRequest({ cid, name: 'microphone', type: lk.TrackType.AUDIO, source: lk.TrackSource.MICROPHONE, disableDtx: true }));
    await info;
    const transceiver = publisher.addTransceiver(track, { direction: 'sendonly' });
    const offer = await publisher.createOffer();
    await publisher.setLocalDescription(offer);
    const done = new Promise((resolve) => (answered = resolve));
    send('offer', new lk.SessionDescription({ type: 'offer', sdp: publisher.localDescription.sdp, midToTrackId: { [transceiver.mid]: cid } }));
    await done;
    return source;
  }

  function close() {
    send('leave', new lk.LeaveRequest({}));
    for (const sink of sinks) sink.stop();
    publisher.close();
    subscriber.close();
    ws.close();
  }
  return { publishMicrophone, close };
}

// 10 ms of a tone (or silence) at 48 kHz mono.
export function toneFrame(hz, frame, amplitude = 8000) {
  const samples = new Int16Array(480);
  for (let i = 0; i < 480; ++i) samples[i] = hz ? Math.round(amplitude * Math.sin((2 * Math.PI * hz * (frame * 480 + i)) / 48000)) : 0;
  return { samples, sampleRate: 48000, bitsPerSample: 16, channelCount: 1, numberOfFrames: 480 };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [url, token] = process.argv.slice(2);
  const tone = Number(process.argv[process.argv.indexOf('--tone') + 1]) || 660;
  const seconds = Number(process.argv[process.argv.indexOf('--seconds') + 1]) || 60;
  if (!url || !token) {
    process.stderr.write('usage: node peer.mjs URL TOKEN [--tone HZ] [--seconds N]\n');
    process.exit(2);
  }
  let heard = 0;
  const room = await joinRoom(url, token, { onSamples: (s) => (heard += s.length) });
  const source = await room.publishMicrophone();
  let frame = 0;
  const feed = setInterval(() => source.onData(toneFrame(tone, frame++)), 10);
  const report = setInterval(() => process.stdout.write(`peer: heard ${heard} samples\n`), 1000);
  setTimeout(() => {
    clearInterval(feed);
    clearInterval(report);
    room.close();
    process.exit(0);
  }, seconds * 1000);
}
