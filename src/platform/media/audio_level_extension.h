#pragma once
// The RFC 6464 audio level of a sent audio track, on every RTP packet: the
// level of the raw audio entering the encoder rides on the encoded buffer
// as an audio-level meta, which the payloader's header extension writes. A
// media server reads it to tell who speaks without decoding anyone.
// Include after GStreamer's own headers.

namespace kivora {

inline constexpr const char* kAudioLevelExtensionUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
// The id the extension has in our offers; no other extension of ours uses
// it, on any m-line of the bundle.
inline constexpr int kAudioLevelExtensionId = 1;

// Measures what enters `encoder` and writes it into what leaves `payloader`.
// `rtpCaps` (the caps after the payloader) gains the extmap field that puts
// the extension into the offer. False, with nothing changed, when GStreamer
// has no such extension.
bool addAudioLevelExtension(GstElement* encoder, GstElement* payloader, GstCaps* rtpCaps);

}  // namespace kivora
