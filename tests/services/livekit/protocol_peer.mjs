// The other end of the signalling round trips: messages encoded and decoded
// by the published protocol package itself, so the C++ schema is checked
// against the real thing and not only against itself.
//   node protocol_peer.mjs join            prints a SignalResponse (join), base64
//   node protocol_peer.mjs request <b64>   prints a SignalRequest as JSON
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const tool = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tools', 'livekit-proto');
const require = createRequire(join(tool, 'package.json'));
const lk = await import(pathToFileURL(require.resolve('@livekit/protocol')));

const [mode, arg] = process.argv.slice(2);
if (mode === 'join') {
  const response = new lk.SignalResponse({
    message: {
      case: 'join',
      value: new lk.JoinResponse({
        room: new lk.Room({ sid: 'RM_1', name: 'Lounge' }),
        participant: new lk.ParticipantInfo({
          sid: 'PA_1', identity: '42', name: 'Ana',
          permission: new lk.ParticipantPermission({ canPublish: true, canPublishSources: [lk.TrackSource.MICROPHONE] }),
        }),
        otherParticipants: [new lk.ParticipantInfo({ sid: 'PA_2', identity: '43', tracks: [
          new lk.TrackInfo({ sid: 'TR_1', type: lk.TrackType.AUDIO, source: lk.TrackSource.MICROPHONE, muted: true, stream: 'kivora-primary-' }),
        ] })],
        serverVersion: '1.8.0',
        pingInterval: 5,
        pingTimeout: 15,
        subscriberPrimary: true,
      }),
    },
  });
  process.stdout.write(Buffer.from(response.toBinary()).toString('base64'));
} else if (mode === 'request') {
  const request = lk.SignalRequest.fromBinary(Buffer.from(arg, 'base64'));
  process.stdout.write(JSON.stringify(request.toJson()));
} else {
  process.stderr.write('unknown mode\n');
  process.exit(2);
}
process.exit(0);
