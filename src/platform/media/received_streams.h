#pragma once
// Keeps webrtcbin (1.22) from handing a received stream to a section with no
// media, where it has no transceiver and dereferences nothing (the process
// ends right after its "code should not be reached" warning).
//
// webrtcbin places a new stream, when the first packet leaves its jitter
// buffer, by its table of received SSRCs: a remote description adds each SSRC
// it lists, with that section, unless the table has the SSRC already; an SSRC
// the RTP session sees before any description listed it is added with no
// section, which no later description mends; and the SSRC is dropped from the
// table when it says goodbye, times out or stops sending. A stream without a
// section goes to the section at the RTP session's index, the data section
// when that comes first. Those changes come from the RTP session's threads
// while the stream's first packet is on its way from another one, so no check
// of the description made before the packet goes can know what webrtcbin will
// find: the peer holds the table still instead. webrtcbin's own handlers of
// those RTP session signals stay blocked, so the table only grows, by the
// remote descriptions; a stream whose SSRC the current remote description
// lists in a media section has that place for good, and a stream the
// description does not list, or one that said goodbye before its first packet
// left, is dropped at the jitter buffer (rtp_routing.h).
// Include after GStreamer's own headers.

namespace kivora {

// Call once, after `webrtc` was made and before it has a remote description.
// False when webrtcbin has no RTP bin (the guard is then not in place).
bool guardReceivedStreams(GstElement* webrtc);

}  // namespace kivora
