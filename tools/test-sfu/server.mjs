// The test media server: rooms of participants on 127.0.0.1 only, speaking
// the media server's signalling ("/rtc", protobuf frames over a WebSocket)
// with two peer connections per participant: the publisher (the client
// offers) and the subscriber (we offer). A published track is forwarded by
// adding it to the connections of the participants that subscribed to it
// (or, joined with auto_subscribe=1, to everyone's). Data packets are relayed
// stamped with their sender; speakers are reported from the level of each
// published microphone; a publisher learns whether anyone receives its video
// (dynacast); everyone learns the room's counts and connection qualities as
// people come and go, and who may no longer have a track they asked for.
//
// The access token comes in the "access_token" parameter or as the
// Authorization header's bearer token; "GET /rtc/validate" (and
// "/rtc/v1/validate") answers whether it would be let in (200 "success", or
// 401 and the reason). The signalling
// version is the client's "protocol", up to the one this server speaks. The
// single-connection signalling ("/rtc/v1", the join request in the URL) is
// refused with 404, the answer clients fall back to "/rtc" from.
//
//   node server.mjs --port 0 --secret-file FILE [--exit-with-stdin]
// prints "test-sfu listening on ws://127.0.0.1:PORT" and "admin-token T".
// The secret file holds the hex HS256 secret the development service signs
// access tokens with. Admin paths (header X-Test-Admin-Token):
//   GET  /_test/rooms             {room: [{identity, sid, tracks: [...],
//                                 subscribed, publisherExtensions,
//                                 receiving: {opus, packets, bytes}}]} (a
//                                 track: sid, source, muted, arrived,
//                                 packets, dtx, layers announced)
//   POST /_test/knobs             {"refuse_join", "delay_join_ms", "withhold"}
//   POST /_test/drop/:identity    closes that participant's signalling
//   POST /_test/revoke/:identity  {"source": "microphone"} withdraws a source
// KIVORA_TEST_SFU_DEBUG=1 prints what the connections do (never a
// candidate, SDP or token).
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { gunzipSync } from 'node:zlib';
import * as lk from '@livekit/protocol';
import wrtc from '@roamhq/wrtc';
import { WebSocketServer } from 'ws';

const { RTCPeerConnection, nonstandard } = wrtc;


function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(arg('port', '0'));
const secretFile = arg('secret-file', '');
if (!secretFile) {
  process.stderr.write('test-sfu: --secret-file is required\n');
  process.exit(2);
}
const secret = Buffer.from(readFileSync(secretFile, 'utf8').trim(), 'hex');
if (secret.length < 16) {
  process.stderr.write('test-sfu: the secret file holds no usable secret\n');
  process.exit(2);
}
const adminToken = randomBytes(18).toString('hex');

const debug = process.env.KIVORA_TEST_SFU_DEBUG ? (...a) => process.stderr.write(`test-sfu: ${a.join(' ')}\n`) : () => {};

const knobs = { refuseJoin: false, delayJoinMs: 0, withhold: new Set() };

// --- Access tokens -----------------------------------------------------------
function verifiedClaims(token) {
  const parts = String(token || '').split('.');
  if (parts.length !== 3) return null;
  const expected = createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  let header, claims;
  try {
    header = JSON.parse(Buffer.from(parts[0], 'base64url').toString('utf8'));
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return null;
  }
  if (header?.alg !== 'HS256' || typeof claims !== 'object' || !claims) return null;
  const now = Math.floor(Date.now() / 1000);
  if (typeof claims.exp !== 'number' || claims.exp < now) return null;
  if (typeof claims.nbf === 'number' && claims.nbf > now + 60) return null;
  if (typeof claims.sub !== 'string' || !claims.sub) return null;
  if (!claims.video?.roomJoin || typeof claims.video.room !== 'string' || !claims.video.room) return null;
  return claims;
}

// The signalling version this server speaks up to (the client announces its
// own in "protocol"), and the server version a join announces.
const serverProtocol = 16;
const serverVersion = '1.8.0';

// --- Rooms -------------------------------------------------------------------
const rooms = new Map(); // name -> { sid, participants: Map<identity, Participant> }
let counter = 0;
const newSid = (prefix) => `${prefix}_${(++counter).toString(36)}${randomBytes(3).toString('hex')}`;

const sourceNames = {
  microphone: lk.TrackSource.MICROPHONE,
  camera: lk.TrackSource.CAMERA,
  screen_share: lk.TrackSource.SCREEN_SHARE,
  screen_share_audio: lk.TrackSource.SCREEN_SHARE_AUDIO,
};

function roomOf(name) {
  let room = rooms.get(name);
  if (!room) {
    room = { name, sid: newSid('RM'), participants: new Map(), createdAt: Math.floor(Date.now() / 1000) };
    rooms.set(name, room);
  }
  return room;
}

function roomInfo(room) {
  const people = [...room.participants.values()];
  return new lk.Room({
    sid: room.sid,
    name: room.name,
    creationTime: BigInt(room.createdAt),
    emptyTimeout: 300,
    departureTimeout: 20,
    numParticipants: people.length,
    numPublishers: people.filter((p) => p.tracks.size > 0).length,
  });
}

// Whoever is in the room changed: everyone learns the room's new counts
// and the connection quality of everyone in it (always excellent on
// loopback).
function membershipChanged(room) {
  const update = new lk.RoomUpdate({ room: roomInfo(room) });
  const quality = new lk.ConnectionQualityUpdate({
    updates: [...room.participants.values()].map((o) =>
      new lk.ConnectionQualityInfo({ participantSid: o.sid, quality: lk.ConnectionQuality.EXCELLENT, score: 5 })),
  });
  for (const p of room.participants.values()) {
    send(p, 'roomUpdate', update);
    send(p, 'connectionQuality', quality);
  }
}

function send(p, kase, value) {
  if (p.ws.readyState !== 1) return;
  const response = new lk.SignalResponse({ message: { case: kase, value } });
  p.ws.send(Buffer.from(response.toBinary()));
}

function participantInfo(p) {
  return new lk.ParticipantInfo({
    sid: p.sid,
    identity: p.identity,
    name: p.name,
    state: p.left ? lk.ParticipantInfo_State.DISCONNECTED : lk.ParticipantInfo_State.ACTIVE,
    tracks: [...p.tracks.values()].filter((t) => t.info.mid !== undefined).map((t) => t.info),
    version: ++p.version,
    permission: p.permission,
    isPublisher: p.tracks.size > 0,
    joinedAt: BigInt(p.joinedAt),
    disconnectReason: p.left ? p.leaveReason : lk.DisconnectReason.UNKNOWN_REASON,
  });
}

function broadcastUpdate(room, about, { includeSelf = true } = {}) {
  const info = participantInfo(about);
  for (const other of room.participants.values()) {
    if (other === about && !includeSelf) continue;
    send(other, 'update', new lk.ParticipantUpdate({ participants: [info] }));
  }
}

// --- Negotiation of a subscriber connection --------------------------------
async function renegotiate(p) {
  if (p.left) return;
  if (p.subscriberBusy) {
    p.subscriberAgain = true;
    return;
  }
  p.subscriberBusy = true;
  try {
    // Whoever leaves meanwhile has a closed connection, which the bindings
    // must not be handed again: a closed one answers with InvalidStateError
    // at best, and reading its description can take the process down.
    const offer = await p.subscriber.createOffer();
    if (p.left) return;
    await p.subscriber.setLocalDescription(offer);
    if (p.left) return;
    const midToTrackId = {};
    for (const [sid, sub] of p.subscriptions) {
      const mid = sub.sender && p.subscriber.getTransceivers().find((t) => t.sender === sub.sender)?.mid;
      if (mid) midToTrackId[mid] = sid;
    }
    send(p, 'offer', new lk.SessionDescription({ type: 'offer', sdp: p.subscriber.localDescription.sdp, midToTrackId }));
  } catch (e) {
    p.subscriberBusy = false;
    if (!p.left) process.stderr.write(`test-sfu: subscriber offer failed: ${e?.name || 'Error'}\n`);
  }
}

async function onSubscriberAnswer(p, sdp) {
  if (p.left) return;
  try {
    await p.subscriber.setRemoteDescription({ type: 'answer', sdp });
  } catch (e) {
    process.stderr.write(`test-sfu: subscriber answer refused: ${e?.name || 'Error'}\n`);
  }
  p.subscriberBusy = false;
  if (p.subscriberAgain) {
    p.subscriberAgain = false;
    renegotiate(p);
  }
}

// --- Forwarding --------------------------------------------------------------
function publicationBySid(room, sid) {
  for (const owner of room.participants.values()) {
    const t = owner.tracks.get(sid);
    if (t) return { owner, track: t };
  }
  return null;
}

// Whether the publisher lets this subscriber have the track (its own
// subscription permission; everyone when it set none).
function permitted(subscriber, owner, track) {
  const rules = owner.subscriptionPermission;
  if (!rules || rules.allParticipants) return true;
  return rules.trackPermissions.some((r) =>
    (r.participantSid === subscriber.sid || r.participantIdentity === subscriber.identity) &&
    (r.allTracks || r.trackSids.includes(track.info.sid)));
}

function allowed(subscriber, owner, track) {
  return subscriber !== owner && subscriber.permission.canSubscribe && !knobs.withhold.has(track.info.sid) &&
    permitted(subscriber, owner, track) && !owner.left && track.info.mid !== undefined;
}

// Tells a subscriber when it may no longer (or again) have a track it asked
// for, as the server answers a publisher's permission change.
function tellPermission(p, owner, sid, track) {
  const now = allowed(p, owner, track);
  const sub = p.subscriptions.get(sid);
  if (!sub?.wanted || sub.allowed === now) return;
  if (sub.allowed !== undefined || !now) {
    send(p, 'subscriptionPermissionUpdate', new lk.SubscriptionPermissionUpdate({ participantSid: owner.sid, trackSid: sid, allowed: now }));
  }
  sub.allowed = now;
}

// A participant that joined with auto_subscribe=1 gets every track the
// others publish, save those it unsubscribed from.
function autoSubscribe(room, p) {
  if (!p.autoSubscribe) return;
  for (const owner of room.participants.values()) {
    if (owner === p) continue;
    for (const [sid, t] of owner.tracks) {
      if (t.media && !p.subscriptions.has(sid) && !p.declined.has(sid)) p.subscriptions.set(sid, { wanted: true, sender: null });
    }
  }
}

// Brings one subscriber's connection in line with what it asked for.
function syncSubscriptions(room, p) {
  let changed = false;
  autoSubscribe(room, p);
  for (const [sid, sub] of p.subscriptions) {
    const found = publicationBySid(room, sid);
    if (found) tellPermission(p, found.owner, sid, found.track);
    const want = sub.wanted && found && found.track.media && allowed(p, found.owner, found.track);
    if (want && !sub.sender) {
      // The stream id names the publisher and the track, as subscribers
      // read it from the a=msid line.
      const stream = new wrtc.MediaStream({ id: `${found.owner.sid}|${sid}` });
      sub.sender = p.subscriber.addTrack(found.track.media, stream);
      if (found.track.info.muted) sub.sender.replaceTrack(null).catch(() => {});
      send(p, 'trackSubscribed', new lk.TrackSubscribed({ trackSid: sid }));
      changed = true;
    } else if (!want && sub.sender) {
      try {
        p.subscriber.removeTrack(sub.sender);
      } catch {}
      sub.sender = null;
      changed = true;
    }
    if (!sub.wanted && !sub.sender) p.subscriptions.delete(sid);
  }
  if (changed) renegotiate(p);
}

// Dynacast: tells each publisher of a video track whether anyone receives
// it, whenever that changes (every quality on or off together: the server
// forwards one stream per track).
function syncDynacast(room) {
  for (const owner of room.participants.values()) {
    for (const [sid, t] of owner.tracks) {
      if (t.info.type !== lk.TrackType.VIDEO || !t.media) continue;
      const receiving = [...room.participants.values()].some((o) => o !== owner && o.subscriptions.get(sid)?.sender);
      if (t.receiving === receiving) continue;
      t.receiving = receiving;
      const subscribedQualities = [lk.VideoQuality.LOW, lk.VideoQuality.MEDIUM, lk.VideoQuality.HIGH].map(
        (quality) => new lk.SubscribedQuality({ quality, enabled: receiving }));
      send(owner, 'subscribedQualityUpdate', new lk.SubscribedQualityUpdate({ trackSid: sid, subscribedQualities }));
    }
  }
}

function syncRoom(room) {
  for (const p of room.participants.values()) syncSubscriptions(room, p);
  syncDynacast(room);
}

// --- Speakers ----------------------------------------------------------------
function watchLevel(room, owner, track) {
  if (track.info.type !== lk.TrackType.AUDIO) return;
  const sink = new nonstandard.RTCAudioSink(track.media);
  track.sink = sink;
  sink.ondata = ({ samples }) => {
    let sum = 0;
    for (let i = 0; i < samples.length; ++i) sum += (samples[i] / 32768) ** 2;
    const rms = Math.sqrt(sum / Math.max(1, samples.length));
    track.level = track.info.muted ? 0 : Math.min(1, rms * 4);
    if (track.level > 0.02) track.loudAt = Date.now();
  };
}

function speakersOf(room) {
  const out = [];
  const now = Date.now();
  for (const p of room.participants.values()) {
    let level = 0;
    for (const t of p.tracks.values()) {
      if (t.info.source === lk.TrackSource.MICROPHONE && !t.info.muted && now - (t.loudAt || 0) < 500) {
        level = Math.max(level, t.level || 0);
      }
    }
    if (level > 0) out.push({ sid: p.sid, level });
  }
  return out;
}

// Each participant is told the set of speakers whenever it differs from the
// one it was last told, so one who joins while someone speaks hears of it.
setInterval(() => {
  for (const room of rooms.values()) {
    const speakers = speakersOf(room);
    const key = speakers.map((s) => s.sid).sort().join(',');
    for (const p of room.participants.values()) {
      const told = p.speakerKey ?? '';
      if (told === key) continue;
      p.speakerKey = key;
      const previous = told ? told.split(',') : [];
      const gone = previous.filter((sid) => sid && !speakers.some((s) => s.sid === sid));
      send(p, 'speakersChanged', new lk.SpeakersChanged({
        speakers: [
          ...speakers.map((s) => new lk.SpeakerInfo({ sid: s.sid, level: s.level, active: true })),
          ...gone.map((sid) => new lk.SpeakerInfo({ sid, level: 0, active: false })),
        ],
      }));
    }
  }
}, 200).unref();

// --- One participant ---------------------------------------------------------
function candidateInit(candidate) {
  return JSON.stringify({
    candidate: candidate.candidate,
    sdpMid: candidate.sdpMid,
    sdpMLineIndex: candidate.sdpMLineIndex,
  });
}

function relayData(room, from, bytes) {
  let packet;
  try {
    packet = lk.DataPacket.fromBinary(new Uint8Array(bytes));
  } catch {
    return;
  }
  if (packet.value.case !== 'user' || !from.permission.canPublishData) return;
  // The sender is who the connection belongs to, whatever the packet says.
  packet.participantIdentity = from.identity;
  packet.participantSid = from.sid;
  packet.value.value.participantIdentity = from.identity;
  packet.value.value.participantSid = from.sid;
  const targets = packet.destinationIdentities.length ? new Set(packet.destinationIdentities) : null;
  packet.destinationIdentities = [];
  const wire = Buffer.from(packet.toBinary());
  for (const other of room.participants.values()) {
    if (other === from || (targets && !targets.has(other.identity))) continue;
    const channel = packet.kind === lk.DataPacket_Kind.LOSSY ? other.lossy : other.reliable;
    if (channel?.readyState === 'open') channel.send(wire);
  }
}

function leaveRoom(room, p) {
  if (p.left) return;
  p.left = true;
  room.participants.delete(p.identity);
  for (const t of p.tracks.values()) t.sink?.stop();
  try {
    p.publisher.close();
    p.subscriber.close();
  } catch {}
  broadcastUpdate(room, p);
  syncRoom(room);
  membershipChanged(room);
  if (room.participants.size === 0) rooms.delete(room.name);
}

function join(ws, claims, query) {
  const room = roomOf(claims.video.room);
  const existing = room.participants.get(claims.sub);
  if (existing) {
    // The same identity again: the newer connection wins.
    send(existing, 'leave', new lk.LeaveRequest({
      reason: lk.DisconnectReason.DUPLICATE_IDENTITY,
      action: lk.LeaveRequest_Action.DISCONNECT,
    }));
    existing.leaveReason = lk.DisconnectReason.DUPLICATE_IDENTITY;
    existing.ws.close();
    leaveRoom(room, existing);
  }
  const video = claims.video;
  const p = {
    // The signalling version both sides speak: the client's, up to ours.
    protocol: Math.max(0, Math.min(serverProtocol, Number.parseInt(query.get('protocol'), 10) || 0)),
    ws,
    sid: newSid('PA'),
    identity: claims.sub,
    name: typeof claims.name === 'string' ? claims.name : claims.sub,
    joinedAt: Math.floor(Date.now() / 1000),
    version: 0,
    permission: new lk.ParticipantPermission({
      canSubscribe: video.canSubscribe !== false,
      canPublish: video.canPublish !== false,
      canPublishData: video.canPublishData !== false,
      canPublishSources: [],
    }),
    tracks: new Map(), // sid -> { info, cid, media, stream }
    pendingTracks: [], // tracks added but not yet seen on the publisher
    subscriptions: new Map(), // sid -> { wanted, sender, allowed }
    declined: new Set(), // sids it unsubscribed from, which auto-subscription leaves alone
    subscriptionPermission: null, // who may subscribe to its tracks (null: everyone)
    leaveReason: lk.DisconnectReason.UNKNOWN_REASON,
    autoSubscribe: query.get('auto_subscribe') === '1',
    publisher: new RTCPeerConnection({ iceServers: [] }),
    subscriber: new RTCPeerConnection({ iceServers: [] }),
    subscriberBusy: false,
    subscriberAgain: false,
    left: false,
  };
  room.participants.set(p.identity, p);

  p.publisher.onicecandidate = (e) => {
    if (e.candidate) {
      send(p, 'trickle', new lk.TrickleRequest({ candidateInit: candidateInit(e.candidate), target: lk.SignalTarget.PUBLISHER }));
    }
  };
  p.subscriber.oniceconnectionstatechange = () => debug('subscriber ice', p.identity, p.subscriber.iceConnectionState);
  p.publisher.oniceconnectionstatechange = () => debug('publisher ice', p.identity, p.publisher.iceConnectionState);
  p.subscriber.onicecandidate = (e) => {
    if (e.candidate) {
      send(p, 'trickle', new lk.TrickleRequest({ candidateInit: candidateInit(e.candidate), target: lk.SignalTarget.SUBSCRIBER }));
    }
  };
  p.publisher.ondatachannel = (e) => {
    e.channel.onmessage = (m) => relayData(room, p, m.data);
  };
  p.publisher.ontrack = (e) => {
    const mid = e.transceiver?.mid;
    const cid = p.midToCid?.[mid];
    let index = p.pendingTracks.findIndex((t) => t.cid === cid);
    if (index < 0) index = p.pendingTracks.findIndex((t) => (t.info.type === lk.TrackType.AUDIO) === (e.track.kind === 'audio'));
    if (index < 0) return;
    const [track] = p.pendingTracks.splice(index, 1);
    track.media = e.track;
    track.info.mid = mid ?? '';
    watchLevel(room, p, track);
    broadcastUpdate(room, p);
    syncRoom(room);
  };
  // The server's channels on the subscriber connection carry what others
  // send; what the participant sends on them is relayed too.
  p.reliable = p.subscriber.createDataChannel('_reliable', { ordered: true });
  p.lossy = p.subscriber.createDataChannel('_lossy', { ordered: false, maxRetransmits: 0 });
  for (const channel of [p.reliable, p.lossy]) channel.onmessage = (m) => relayData(room, p, m.data);

  const others = [...room.participants.values()].filter((o) => o !== p).map(participantInfo);
  send(p, 'join', new lk.JoinResponse({
    room: roomInfo(room),
    participant: participantInfo(p),
    otherParticipants: others,
    serverVersion,
    serverInfo: new lk.ServerInfo({
      edition: lk.ServerInfo_Edition.Standard,
      version: serverVersion,
      protocol: p.protocol,
      nodeId: 'test-sfu',
    }),
    pingInterval: 5,
    pingTimeout: 15,
    subscriberPrimary: true,
    fastPublish: false,
  }));
  broadcastUpdate(room, p, { includeSelf: false });
  membershipChanged(room);
  syncRoom(room);
  renegotiate(p);
  return { room, p };
}

async function onRequest(room, p, request) {
  // Requests queued behind the leave find the connections closed.
  if (p.left) return;
  const { case: kase, value } = request.message;
  switch (kase) {
    case 'offer': {
      p.midToCid = value.midToTrackId || {};
      await p.publisher.setRemoteDescription({ type: 'offer', sdp: value.sdp });
      if (p.left) return;
      const answer = await p.publisher.createAnswer();
      if (p.left) return;
      await p.publisher.setLocalDescription(answer);
      if (p.left) return;
      send(p, 'answer', new lk.SessionDescription({ type: 'answer', sdp: p.publisher.localDescription.sdp, id: value.id }));
      unpublishStopped(room, p, value.sdp);
      return;
    }
    case 'answer':
      await onSubscriberAnswer(p, value.sdp);
      return;
    case 'trickle': {
      let init;
      try {
        init = JSON.parse(value.candidateInit);
      } catch {
        return;
      }
      if (!init?.candidate) return;
      const target = value.target === lk.SignalTarget.SUBSCRIBER ? p.subscriber : p.publisher;
      try {
        await target.addIceCandidate({ candidate: init.candidate, sdpMid: init.sdpMid, sdpMLineIndex: init.sdpMLineIndex });
        debug('candidate added', value.target === lk.SignalTarget.SUBSCRIBER ? 'subscriber' : 'publisher');
      } catch (e) {
        debug('candidate refused', value.target === lk.SignalTarget.SUBSCRIBER ? 'subscriber' : 'publisher', e?.name || 'Error');
      }
      return;
    }
    case 'addTrack': {
      const source = value.source;
      const allowedSources = p.permission.canPublishSources;
      if (!p.permission.canPublish || (allowedSources.length && !allowedSources.includes(source))) {
        send(p, 'requestResponse', new lk.RequestResponse({ reason: lk.RequestResponse_Reason.NOT_ALLOWED, message: 'not allowed' }));
        return;
      }
      const info = new lk.TrackInfo({
        sid: newSid('TR'),
        type: value.type,
        name: value.name,
        muted: value.muted,
        source,
        width: value.width,
        height: value.height,
        disableDtx: value.disableDtx,
        disableRed: value.disableRed,
        stream: value.stream,
        simulcast: value.layers.length > 1,
        layers: value.layers,
        mimeType: value.type === lk.TrackType.AUDIO ? 'audio/opus' : 'video/VP8',
      });
      const track = { info, cid: value.cid };
      p.tracks.set(info.sid, track);
      p.pendingTracks.push(track);
      send(p, 'trackPublished', new lk.TrackPublishedResponse({ cid: value.cid, track: info }));
      return;
    }
    case 'mute': {
      const track = p.tracks.get(value.sid);
      if (!track) return;
      track.info.muted = value.muted;
      // A muted track is not forwarded, as a media server forwards no
      // packets that do not come.
      for (const other of room.participants.values()) {
        const sub = other.subscriptions.get(value.sid);
        if (sub?.sender && track.media) await sub.sender.replaceTrack(value.muted ? null : track.media).catch(() => {});
      }
      broadcastUpdate(room, p);
      return;
    }
    case 'subscription': {
      const sids = [...value.trackSids, ...value.participantTracks.flatMap((t) => t.trackSids)];
      for (const sid of sids) {
        const sub = p.subscriptions.get(sid) || { wanted: false, sender: null };
        sub.wanted = value.subscribe;
        p.subscriptions.set(sid, sub);
        if (value.subscribe) p.declined.delete(sid);
        else p.declined.add(sid);
      }
      syncSubscriptions(room, p);
      syncDynacast(room);
      return;
    }
    case 'subscriptionPermission':
      p.subscriptionPermission = value;
      syncRoom(room);
      return;
    case 'leave':
      p.leaveReason = lk.DisconnectReason.CLIENT_INITIATED;
      leaveRoom(room, p);
      p.ws.close();
      return;
    case 'pingReq':
      send(p, 'pongResp', new lk.Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
      return;
    case 'ping':
      send(p, 'pong', value);
      return;
    default:
      return;
  }
}

// The mids of an offer's m-lines that no longer send: the client stopped
// those tracks, which unpublishes them.
function stoppedMids(sdp) {
  const out = new Set();
  for (const section of String(sdp).split(/\r?\nm=/).slice(1)) {
    const mid = section.match(/\r?\na=mid:(\S+)/)?.[1];
    if (mid !== undefined && /\r?\na=(inactive|recvonly)/.test(section)) out.add(mid);
  }
  return out;
}

function unpublishStopped(room, p, sdp) {
  const stopped = stoppedMids(sdp);
  let changed = false;
  for (const [sid, t] of p.tracks) {
    if (t.info.mid === undefined || !stopped.has(t.info.mid)) continue;
    t.sink?.stop();
    p.tracks.delete(sid);
    changed = true;
  }
  if (!changed) return;
  broadcastUpdate(room, p);
  syncRoom(room);
}

// Unpublishes a participant's tracks of one source and withdraws it from
// what they may publish.
function revoke(room, p, source) {
  const allowedSources = p.permission.canPublishSources.length
    ? p.permission.canPublishSources
    : Object.values(sourceNames);
  p.permission.canPublishSources = allowedSources.filter((s) => s !== source);
  if (p.permission.canPublishSources.length === 0) p.permission.canPublish = false;
  for (const [sid, t] of p.tracks) {
    if (t.info.source !== source) continue;
    t.sink?.stop();
    p.tracks.delete(sid);
    send(p, 'trackUnpublished', new lk.TrackUnpublishedResponse({ trackSid: sid }));
  }
  broadcastUpdate(room, p);
  syncRoom(room);
}

// The RTP packets the server received of one published track.
async function packetsOf(p, track) {
  if (p.left) return 0;
  const receiver = p.publisher.getReceivers().find((r) => r.track === track.media);
  if (!receiver) return 0;
  let packets = 0;
  try {
    const stats = await p.publisher.getStats();
    stats.forEach((report) => {
      if (report.type === 'inbound-rtp' && (report.trackIdentifier === track.media.id || report.mid === track.info.mid)) packets = report.packetsReceived;
    });
  } catch {}
  return packets;
}

// What a participant receives of audio from the server: the Opus format its
// answer took up (the a=fmtp parameters, DTX among them) and the packets
// and bytes sent to it so far.
async function receivingOf(p) {
  const sdp = String(p.subscriber.remoteDescription?.sdp ?? '');
  const pt = sdp.match(/a=rtpmap:(\d+) opus\/48000/i)?.[1];
  const opus = pt ? (sdp.match(new RegExp(`a=fmtp:${pt} (\\S+)`))?.[1] ?? '') : '';
  let packets = 0;
  let bytes = 0;
  try {
    const stats = await p.subscriber.getStats();
    stats.forEach((report) => {
      if (report.type === 'outbound-rtp' && report.kind === 'audio') {
        packets += report.packetsSent || 0;
        bytes += report.bytesSent || 0;
      }
    });
  } catch {}
  return { opus, packets, bytes };
}

// The header extensions an answer of the publisher connection took up (their
// addresses only).
function extensionsOf(sdp) {
  const out = new Set();
  for (const match of String(sdp).matchAll(/a=extmap:\d+(?:\/\w+)? (\S+)/g)) out.add(match[1]);
  return [...out];
}

// --- HTTP and WebSocket ------------------------------------------------------
// Ends an upgrade that is not let in with a plain HTTP answer.
function refuse(socket, status, text, body) {
  debug('refused', status, body);
  socket.end(`HTTP/1.1 ${status} ${text}\r\ncontent-type: text/plain\r\ncontent-length: ${Buffer.byteLength(body)}\r\nconnection: close\r\n\r\n${body}`);
}

// The join request a "/rtc/v1" URL carries: WrappedJoinRequest, base64 (URL
// or standard alphabet), its JoinRequest gzipped or not. Null when it is
// missing or does not read.
function joinRequestOf(url) {
  const text = url.searchParams.get('join_request');
  if (!text || text.length > 65536) return null;
  try {
    const wrapped = lk.WrappedJoinRequest.fromBinary(Buffer.from(text.replace(/-/g, '+').replace(/_/g, '/'), 'base64'));
    let bytes = Buffer.from(wrapped.joinRequest);
    if (wrapped.compression === lk.WrappedJoinRequest_Compression.GZIP) bytes = gunzipSync(bytes, { maxOutputLength: 1 << 20 });
    return lk.JoinRequest.fromBinary(bytes);
  } catch {
    return null;
  }
}

function admin(req, res) {
  const token = req.headers['x-test-admin-token'];
  if (typeof token !== 'string' || token.length !== adminToken.length ||
      !timingSafeEqual(Buffer.from(token), Buffer.from(adminToken))) {
    res.writeHead(401).end();
    return;
  }
  let body = '';
  req.on('data', (c) => {
    body += c;
    if (body.length > 65536) req.destroy();
  });
  req.on('end', () => {
    let json = {};
    try {
      json = body ? JSON.parse(body) : {};
    } catch {
      res.writeHead(400).end();
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    const reply = (value) => res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(value));
    if (req.method === 'GET' && url.pathname === '/_test/rooms') {
      (async () => {
        const out = {};
        for (const [name, room] of rooms) {
          out[name] = [];
          for (const p of room.participants.values()) {
            const tracks = [];
            for (const t of p.tracks.values()) {
              if (p.left) break;
              tracks.push({
                sid: t.info.sid,
                source: t.info.source,
                muted: t.info.muted,
                arrived: !!t.media,
                packets: await packetsOf(p, t),
                dtx: !t.info.disableDtx,
                layers: t.info.layers.length,
              });
            }
            // Gone while its statistics were read: its connections are
            // closed and it is no longer in the room.
            if (p.left) continue;
            out[name].push({
              identity: p.identity,
              sid: p.sid,
              tracks,
              subscribed: [...p.subscriptions].filter(([, s]) => s.sender).map(([sid]) => sid),
              publisherExtensions: extensionsOf(p.publisher.localDescription?.sdp),
              receiving: p.left ? {} : await receivingOf(p),
            });
          }
        }
        reply(out);
      })().catch(() => res.writeHead(500).end());
      return;
    }
    if (req.method === 'POST' && url.pathname === '/_test/knobs') {
      if (typeof json.refuse_join === 'boolean') knobs.refuseJoin = json.refuse_join;
      if (Number.isInteger(json.delay_join_ms)) knobs.delayJoinMs = Math.max(0, Math.min(60000, json.delay_join_ms));
      if (Array.isArray(json.withhold)) knobs.withhold = new Set(json.withhold.filter((s) => typeof s === 'string'));
      for (const room of rooms.values()) syncRoom(room);
      return reply({ ok: true });
    }
    const drop = url.pathname.match(/^\/_test\/drop\/([^/]+)$/);
    const revokeMatch = url.pathname.match(/^\/_test\/revoke\/([^/]+)$/);
    if (req.method === 'POST' && (drop || revokeMatch)) {
      const identity = decodeURIComponent((drop || revokeMatch)[1]);
      for (const room of rooms.values()) {
        const p = room.participants.get(identity);
        if (!p) continue;
        if (drop) {
          p.ws.terminate();
        } else {
          const source = sourceNames[json.source];
          if (source === undefined) return res.writeHead(400).end();
          revoke(room, p, source);
        }
        return reply({ ok: true });
      }
      return res.writeHead(404).end();
    }
    res.writeHead(404).end();
  });
}

// The access token of a request: the "access_token" parameter, or the
// Authorization header's bearer token as newer clients send it.
function tokenOf(req, url) {
  const header = req.headers.authorization;
  if (typeof header === 'string') {
    const bearer = header.match(/^Bearer\s+(\S+)$/i);
    if (bearer) return bearer[1];
  }
  return url.searchParams.get('access_token');
}

// GET /rtc/validate: whether a join with this token would be let in, the
// question a client asks after its WebSocket was refused, to tell the user
// why (the reason goes in the body).
function validate(req, res, url) {
  if (req.method !== 'GET') return res.writeHead(405).end();
  if (!verifiedClaims(tokenOf(req, url))) {
    debug('validate: invalid token');
    return res.writeHead(401, { 'content-type': 'text/plain' }).end('invalid token');
  }
  res.writeHead(200, { 'content-type': 'text/plain' }).end('success');
}

const http = createServer((req, res) => {
  if (req.url.startsWith('/_test/')) return admin(req, res);
  const url = new URL(req.url, 'http://127.0.0.1');
  if (/\/rtc(\/v1)?\/validate$/.test(url.pathname)) return validate(req, res, url);
  res.writeHead(404).end();
});
const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });

http.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const v1 = url.pathname.endsWith('/rtc/v1');
  if (!v1 && !url.pathname.endsWith('/rtc')) {
    refuse(socket, 404, 'Not Found', 'no such path');
    return;
  }
  const claims = verifiedClaims(tokenOf(req, url));
  if (!claims) {
    refuse(socket, 401, 'Unauthorized', 'invalid token');
    return;
  }
  if (v1) {
    // The single-connection signalling (one peer connection for both ways,
    // the join request wrapped in the URL) is not spoken here: refused as a
    // server without it refuses, which clients take as the sign to join
    // over "/rtc" with two connections.
    const wrapped = joinRequestOf(url);
    debug('v1 join refused', wrapped ? `(join request of ${lk.ClientInfo_SDK[wrapped.clientInfo?.sdk] ?? 'an unknown client'})` : '(no join request)');
    refuse(socket, 404, 'Not Found', 'single peer connection signalling is not supported');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    let joined = null;
    const queued = [];
    let running = Promise.resolve();
    const handle = (data) => {
      let request;
      try {
        request = lk.SignalRequest.fromBinary(new Uint8Array(data));
      } catch {
        return;
      }
      running = running.then(() => onRequest(joined.room, joined.p, request)).catch((e) => {
        process.stderr.write(`test-sfu: request failed: ${e?.name || 'Error'}\n`);
      });
    };
    ws.on('message', (data) => (joined ? handle(data) : queued.push(data)));
    ws.on('close', () => {
      if (joined) leaveRoom(joined.room, joined.p);
    });
    const start = () => {
      if (ws.readyState !== 1) return;
      if (knobs.refuseJoin) {
        const response = new lk.SignalResponse({ message: { case: 'leave', value: new lk.LeaveRequest({ reason: lk.DisconnectReason.JOIN_FAILURE, action: lk.LeaveRequest_Action.DISCONNECT }) } });
        ws.send(Buffer.from(response.toBinary()));
        ws.close();
        return;
      }
      joined = join(ws, claims, url.searchParams);
      for (const data of queued.splice(0)) handle(data);
    };
    if (knobs.delayJoinMs > 0) setTimeout(start, knobs.delayJoinMs);
    else start();
  });
});

http.listen(port, '127.0.0.1', () => {
  process.stdout.write(`test-sfu listening on ws://127.0.0.1:${http.address().port}\n`);
  process.stdout.write(`admin-token ${adminToken}\n`);
});

const stop = () => {
  for (const room of rooms.values()) for (const p of [...room.participants.values()]) leaveRoom(room, p);
  process.exit(0);
};
process.on('SIGTERM', stop);
// A test that starts us holds our standard input: when it goes, so do we.
if (process.argv.includes('--exit-with-stdin')) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();
}
process.on('SIGINT', stop);
