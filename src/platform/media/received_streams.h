#pragma once
// Keeps webrtcbin (1.22) from handing a received stream to a section with no
// media, where it has no transceiver and dereferences nothing (the process
// ends right after its "code should not be reached" warning).
//
// webrtcbin places a new stream, when the first packet leaves its jitter
// buffer, by its table of received SSRCs: a remote description adds each SSRC
// it lists, with that section, and the SSRC is dropped from the table when it
// says goodbye, times out or stops sending. A stream without an entry goes to
// the section at the RTP session's index, the data section when that comes
// first. The goodbyes and timeouts come from the RTP session's threads while
// the stream's first packet is on its way from another one, so no check of
// the description made before the packet goes can know what webrtcbin will
// find: the peer holds those entries instead. webrtcbin's own handlers of the
// goodbye and timeout signals stay blocked, so an SSRC a remote description
// listed in a media section keeps that place for good; a stream the current
// description does not list, or one that said goodbye before its first
// packet left and sent nothing after it, is dropped at the jitter buffer
// (rtp_routing.h). webrtcbin
// still learns SSRCs it sees before any description (its statistics name
// their sections from that).
// Include after GStreamer's own headers.

namespace kivora {

// Call once, after `webrtc` was made and before it has a remote description.
// False when webrtcbin has no RTP bin (the guard is then not in place).
bool guardReceivedStreams(GstElement* webrtc);

}  // namespace kivora
