#pragma once
// What the call engine reads and changes in the text of a session
// description: the sections by their mid, kind and msid, and our own track
// ids written into the sections we send on.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivora::call_sdp {

struct Section {
  int index = 0;
  // "audio", "video" or "application".
  QString kind;
  QString mid;
  // The msid's stream and track ids (a=msid, else a=ssrc ... msid:), empty
  // without one.
  QString streamId;
  QString trackId;
  // "sendrecv", "sendonly", "recvonly" or "inactive" ("sendrecv" when the
  // section names none).
  QString direction;
};

std::vector<Section> sections(const QString& sdp);

// The SDP with section `index`'s msid lines (a=msid and the msid of its
// a=ssrc lines) naming `streamId` and `trackId`; a section that has none
// gets an a=msid line after its a=mid. Line endings stay CR LF.
QString withTrackId(const QString& sdp, int index, const QString& streamId, const QString& trackId);

// The SDP with section `index` sending as `direction` says ("sendrecv",
// "sendonly", "recvonly" or "inactive"); a section that does not send
// loses its msid and ssrc lines. A section without a direction line gets
// one after its a=mid.
QString withDirection(const QString& sdp, int index, const QString& direction);
// The SDP with every audio and video section "sendrecv": the directions
// webrtcbin keeps (it takes no change of a negotiated direction but to
// inactive).
QString withMediaBothWays(const QString& sdp);
// The direction an answer gives a section the other side offered as
// `offered`, when we send on it (`sending`) and always take what it sends.
QString answeredDirection(const QString& offered, bool sending);

// The first a=setup value of the SDP ("active", "passive", "actpass"),
// none without one.
std::optional<QString> setupOf(const QString& sdp);
// The SDP with every a=setup line of an answer naming `role`.
QString withSetup(const QString& sdp, const QString& role);

// A later offer of ours as a peer takes it: every section of the last
// negotiation (`previous`, our last local description) again in its place,
// taken from `previous` where the offer left it out (webrtcbin drops an
// adopted data section), new sections after them, all of them in the
// BUNDLE group, and a section that was in use offered on port 9 again (port
// 0 without "a=bundle-only" rejects it).
QString offerKeepingSections(const QString& offer, const QString& previous);

// The first a=ice-ufrag value of the SDP, "" without one.
QString iceUfragOf(const QString& sdp);
// The SDP with every a=ice-ufrag and a=ice-pwd line naming these.
QString withIceCredentials(const QString& sdp, const QString& ufrag, const QString& pwd);

// The index of the section with `mid`, none when no section has it.
std::optional<int> indexOfMid(const QString& sdp, const QString& mid);

// The SDP with every section naming the ICE credentials (a=ice-ufrag,
// a=ice-pwd) of the first section of its first BUNDLE group that has them;
// unchanged without a group. Our connections bundle every section on one
// transport, and webrtcbin gives that transport's agent stream the
// credentials of each section in turn, so the last section's would win. A
// libwebrtc peer that rolled its own first offer back refuses our data
// section (port 0, outside the group, with credentials of its own): those
// would then fail every check of the bundle.
QString withBundledCredentials(const QString& sdp);

// The first data (application) section of the SDP: its mid, and whether
// it is in use (a port, or port 0 with "a=bundle-only"); none without one.
struct DataSection {
  QString mid;
  bool used = false;
};
std::optional<DataSection> dataSectionOf(const QString& sdp);

// The SDP with the section whose mid is `from` named `to`, in its a=mid
// line and in every a=group line; unchanged when no one section is `from`,
// or another section already is `to`.
QString withMidRenamed(const QString& sdp, const QString& from, const QString& to);

}  // namespace kivora::call_sdp
