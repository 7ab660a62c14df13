// Fuzz target for the media server's signalling decode: a binary frame of the
// "/rtc" WebSocket read as a signal response, and a packet of the room's data
// channel read as a data packet, as the signalling link and the room read
// them. Any crash or sanitizer report is a finding, and so is a message that
// does not serialise to bytes which decode to the same message again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "fuzz_check.h"
#include "livekit/livekit.pb.h"

namespace {

volatile size_t sink;

// Deterministic, so that maps serialise in one order.
std::string serialised(const google::protobuf::MessageLite& message) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    KIVORA_FUZZ_FAIL_IF(!message.SerializePartialToCodedStream(&coded));
  }
  return out;
}

template <typename Message>
void roundTrip(const Message& message) {
  const std::string once = serialised(message);
  Message again;
  KIVORA_FUZZ_FAIL_IF(!again.ParseFromString(once));
  KIVORA_FUZZ_FAIL_IF(serialised(again) != once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const int length = static_cast<int>(size - 1);
  size_t s = 0;
  if (data[0] & 1) {
    livekit::DataPacket packet;
    if (!packet.ParseFromArray(bytes, length)) return 0;
    roundTrip(packet);
    if (packet.value_case() == livekit::DataPacket::kUser) {
      const livekit::UserPacket& user = packet.user();
      s += user.payload().size() + user.topic().size() + packet.participant_identity().size() +
           user.participant_identity().size();
    }
  } else {
    livekit::SignalResponse response;
    if (!response.ParseFromArray(bytes, length)) return 0;
    roundTrip(response);
    s += static_cast<size_t>(response.message_case());
    if (response.message_case() == livekit::SignalResponse::kJoin) {
      s += response.join().other_participants_size() + response.join().participant().tracks_size();
    }
  }
  sink = s;
  return 0;
}
