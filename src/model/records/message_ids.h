#pragma once
// Message ids are decimal numbers of any length, ordered by value and never
// as texts ("999" comes before "1000"; 20-digit ids do not overflow).
#include <QString>
#include <optional>

namespace kivora {

class Message;

// The numeric order of two integer texts of any length (an optional sign,
// then ASCII digits; leading zeros allowed): negative, zero or positive.
// None when either text is not such an integer.
std::optional<int> compareDecimalIds(const QString& a, const QString& b);

// The order of two messages by id; when either id is no integer, by their
// creation times (Message::time, the epoch when missing). Usable directly as
// a three-way comparator.
int compareMessageIds(const Message& a, const Message& b);

}  // namespace kivora
