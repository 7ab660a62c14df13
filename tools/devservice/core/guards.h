#pragma once
// The checks handlers start with. Each gives what it found, or the refusal
// to answer instead:
//
//   auto channel = requireVisibleChannel(ctx);
//   if (!channel) return channel.refusal();
//   use(channel->id, *channel->record);
//
// The pointers point into the store and hold for the rest of the handler as
// long as it adds no guild or channel of the same list.
#include "core/reply.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kivora::devservice {

struct RequestContext;

template <class T>
class Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}
  Checked(Reply refusal) : refusal_(std::move(refusal)) {}

  explicit operator bool() const { return value_.has_value(); }
  // Read after the bool check; a read without one is a logic error, not
  // undefined behaviour.
  T& operator*() {
    if (!value_) throw std::logic_error("Checked: read without a value");
    return *value_;
  }
  T* operator->() { return &**this; }
  const Reply& refusal() const {
    if (!refusal_) throw std::logic_error("Checked: refusal read from a value");
    return *refusal_;
  }

 private:
  std::optional<T> value_;
  std::optional<Reply> refusal_;
};

struct ChannelAccess {
  QString id;
  Json* record = nullptr;
  Json* guild = nullptr;  // null for a direct message
};

struct GuildAccess {
  QString id;
  Json* record = nullptr;
};

// The caller's own record; 404 "No such user." when the account is gone.
Checked<Json*> requireUser(RequestContext& ctx);
// The request body when it is a JSON object; 400 "A JSON object is required."
Checked<Json*> requireObjectBody(RequestContext& ctx);
// The channel of the route's ":channel_id" when the caller may see it (a
// member of its guild or a recipient); 404 "Unknown channel." otherwise, so a
// stranger cannot tell a hidden channel from a missing one.
Checked<ChannelAccess> requireVisibleChannel(RequestContext& ctx);
// The guild of the route's ":guild_id" when the caller is a member holding
// every bit of `bits` (none: membership only); 404 "Unknown guild." for a
// stranger, 403 "Missing permission." for a member without them.
Checked<GuildAccess> requireGuildPermission(RequestContext& ctx, quint64 bits = 0);
// The guild channel of ":channel_id" the caller sees, in a guild where it
// holds `bits`; a direct message is "Unknown channel." here.
Checked<ChannelAccess> requireChannelPermission(RequestContext& ctx, quint64 bits);

}  // namespace kivora::devservice
