/*
 * Checks the layer that puts method calls and their replies on top of the message format. A call
 * is a name followed by an argument; a reply is an envelope whose first byte tells success from
 * error. Decoding a reply has three outcomes that the tests keep apart: a value for success, a
 * PlatformException for a well-formed error envelope, and a CodecError for bytes that break the
 * format.
 */
#include "engine/standard_method_codec.h"

#include "encodable_printer.h"

#include <gtest/gtest.h>

namespace kivora {
namespace {

TEST(StandardMethodCodec, MethodCallIsTheNameThenTheArgument) {
  // The two values are written back to back, with no count or wrapper around them, so the
  // argument's offset depends on the length of the name.
  EXPECT_EQ(hexText(StandardMethodCodec::encodeMethodCall({"m", 7})), hexText(hex("07 01 6d 03 07000000")));
  // Alignment of the argument counts from the start of the call: the double
  // sits at offset 8, after three padding bytes.
  EXPECT_EQ(hexText(StandardMethodCodec::encodeMethodCall({"ab", 1.0})),
            hexText(hex("07 02 6162 06 000000 000000000000f03f")));
}

TEST(StandardMethodCodec, MethodCallsRoundTrip) {
  const MethodCall calls[] = {
      {"trayStatus", EncodableValue()},
      {"configureTray", EncodableMap{{"inCall", true}, {"description", "Kivora"}, {"labels", EncodableList{"Abrir"}}}},
      {"deepLink", "kivora://invite/abc"},
      {"attenuateOtherApps", EncodableMap{{"level", 0.5}}},
      {"", EncodableList{}},
      {QStringLiteral("método"), QByteArray("\x89PNG", 4)},
  };
  for (const MethodCall& call : calls) {
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_EQ(decoded.arguments, call.arguments) << describe(decoded.arguments);
  }
}

TEST(StandardMethodCodec, SuccessEnvelopeIsZeroThenTheResult) {
  // The two zero bytes differ in meaning: the first marks success, the second is the type byte of
  // a null result.
  EXPECT_EQ(hexText(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue())), hexText(hex("00 00")));
  // The double starts at offset 8 of the envelope, after six padding bytes.
  EXPECT_EQ(hexText(StandardMethodCodec::encodeSuccessEnvelope(2.0)),
            hexText(hex("00 06 000000000000 0000000000000040")));
  // The decoder also has to count from the kind byte. If it read the result as a message of its
  // own, starting at 06, it would look for the number one byte too late, at offset 9 of the
  // envelope.
  EXPECT_EQ(StandardMethodCodec::decodeEnvelope(hex("00 06 000000000000 0000000000000040")), EncodableValue(2.0));
  EXPECT_EQ(StandardMethodCodec::decodeEnvelope(hex("00 01")), EncodableValue(true));
}

TEST(StandardMethodCodec, ErrorEnvelopeBytes) {
  // After the kind byte come code, message and details. A missing message or missing details are
  // written as a null, but a missing stacktrace is left out altogether, so this envelope ends
  // after the second 00.
  EXPECT_EQ(hexText(StandardMethodCodec::encodeErrorEnvelope("c")), hexText(hex("01 0701 63 00 00")));
  EXPECT_EQ(hexText(StandardMethodCodec::encodeErrorEnvelope("c", QString("m"), 5, QString("s"))),
            hexText(hex("01 0701 63 0701 6d 03 05000000 0701 73")));
}

struct ErrorCase {
  const char* name;
  PlatformException error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorEnvelope : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorEnvelope, RoundTripsAsAPlatformException) {
  const PlatformException& sent = GetParam().error;
  const QByteArray bytes = StandardMethodCodec::encodeErrorEnvelope(sent);
  try {
    // A well-formed error envelope is reported by throwing, so a returned value means that the
    // error was taken for a success.
    const EncodableValue value = StandardMethodCodec::decodeEnvelope(bytes);
    ADD_FAILURE() << "decoded as success: " << describe(value);
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), sent.code());
    EXPECT_EQ(e.message(), sent.message());
    EXPECT_EQ(e.details(), sent.details()) << describe(e.details());
    EXPECT_EQ(e.stacktrace(), sent.stacktrace());
    // Compares the text; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(e.what(), sent.what());
  }
}

// An empty message and no message are separate cases: the first travels as the empty string 07 00,
// the second as a null.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorEnvelope,
    testing::Values(
        ErrorCase{"code_only", PlatformException("share_unavailable")},
        ErrorCase{"code_and_message", PlatformException("share_arguments", QString("Invalid sharing text"))},
        ErrorCase{"empty_message", PlatformException("c", QString())},
        ErrorCase{"integer_details",
                  PlatformException("startup_unavailable", QString("Login startup could not be changed or read"), 5)},
        ErrorCase{"map_details", PlatformException("e", std::nullopt, EncodableMap{{"retry", false}})},
        ErrorCase{"stacktrace", PlatformException("e", QString("boom"), {}, QString("at line 1"))},
        ErrorCase{"non_ascii", PlatformException(QStringLiteral("código"), QStringLiteral("não ✓"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMethodCodec, PlatformExceptionTextNamesCodeAndMessage) {
  EXPECT_STREQ(PlatformException("c", QString("m")).what(), "PlatformException(c, m)");
  EXPECT_STREQ(PlatformException("c").what(), "PlatformException(c)");
}

TEST(StandardMethodCodec, ErrorEnvelopeWithNullStacktraceDecodes) {
  try {
    // The last 00 is an explicit null in the place of the stacktrace, which the encoder does not
    // write. The decoder takes it as no stacktrace, the same as when the field is left out.
    StandardMethodCodec::decodeEnvelope(hex("01 0701 63 00 00 00"));
    ADD_FAILURE() << "no exception";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "c");
    EXPECT_FALSE(e.stacktrace().has_value());
  }
}

struct MalformedEnvelopeCase {
  const char* name;
  const char* bytes;
};

void PrintTo(const MalformedEnvelopeCase& c, std::ostream* os) { *os << c.name; }

class MalformedEnvelope : public testing::TestWithParam<MalformedEnvelopeCase> {};

TEST_P(MalformedEnvelope, IsACodecError) {
  EXPECT_THROW(StandardMethodCodec::decodeEnvelope(hex(GetParam().bytes)), CodecError);
}

// In error_code_not_string the code is the integer 1. In error_without_details the single 00 after
// the code is the message and nothing follows it, and in error_trailing_after_stacktrace one byte
// comes after the stacktrace s. In the 4gb row the first ff announces a four-byte size and the
// next four bytes are that size.
INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedEnvelope,
    testing::Values(MalformedEnvelopeCase{"empty", ""}, MalformedEnvelopeCase{"unknown_kind", "02 00"},
                    MalformedEnvelopeCase{"kind_255", "ff 00"}, MalformedEnvelopeCase{"success_without_result", "00"},
                    MalformedEnvelopeCase{"success_trailing_byte", "00 00 00"},
                    MalformedEnvelopeCase{"success_unknown_type", "00 05"},
                    MalformedEnvelopeCase{"error_without_code", "01"},
                    MalformedEnvelopeCase{"error_code_not_string", "01 03 01000000 00 00"},
                    MalformedEnvelopeCase{"error_code_null", "01 00 00 00"},
                    MalformedEnvelopeCase{"error_message_not_string", "01 0701 63 01 00"},
                    MalformedEnvelopeCase{"error_without_details", "01 0701 63 00"},
                    MalformedEnvelopeCase{"error_stacktrace_not_string", "01 0701 63 00 00 03 01000000"},
                    MalformedEnvelopeCase{"error_trailing_after_stacktrace", "01 0701 63 00 00 0701 73 00"},
                    MalformedEnvelopeCase{"error_code_size_4gb", "01 07 ffffffffff 63"}),
    [](const auto& info) { return std::string(info.param.name); });

class MalformedCall : public testing::TestWithParam<MalformedEnvelopeCase> {};

TEST_P(MalformedCall, IsACodecError) {
  EXPECT_THROW(StandardMethodCodec::decodeMethodCall(hex(GetParam().bytes)), CodecError);
}

// A call without an argument still needs its null written out: the name alone, 07 01 6d, is
// refused, while 07 01 6d 00 would be a complete call. That is why a second 00 counts as a
// trailing byte.
INSTANTIATE_TEST_SUITE_P(Bytes, MalformedCall,
                         testing::Values(MalformedEnvelopeCase{"empty", ""},
                                         MalformedEnvelopeCase{"name_without_argument", "07 01 6d"},
                                         MalformedEnvelopeCase{"name_not_string", "03 01000000 00"},
                                         MalformedEnvelopeCase{"name_null", "00 00"},
                                         MalformedEnvelopeCase{"trailing_byte", "07 01 6d 00 00"},
                                         MalformedEnvelopeCase{"name_size_past_end", "07 09 6d 00"},
                                         MalformedEnvelopeCase{"argument_unknown_type", "07 01 6d 0f"},
                                         MalformedEnvelopeCase{"argument_4gb_list", "07 01 6d 0c ffffffffff 00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardMethodCodec, EveryTruncationOfACallOrEnvelopeIsAnError) {
  const QByteArray calls[] = {
      StandardMethodCodec::encodeMethodCall(
          {"callOverlay", EncodableMap{{"visible", true},
                                       {"people", EncodableList{EncodableMap{{"name", "Ana"}, {"muted", false}}}}}}),
      StandardMethodCodec::encodeMethodCall({"attenuateOtherApps", EncodableMap{{"level", 0.25}}}),
  };
  for (const QByteArray& bytes : calls) {
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_THROW(StandardMethodCodec::decodeMethodCall(QByteArray(bytes.constData(), cut)), CodecError)
          << "call cut at " << cut;
    }
  }
  // The error envelope here has no stacktrace. With one, a cut just before it would leave a
  // complete envelope, so that case has its own test.
  const QByteArray envelopes[] = {
      StandardMethodCodec::encodeSuccessEnvelope(
          EncodableMap{{"supported", true}, {"enabled", false}, {"requiresApproval", false}}),
      StandardMethodCodec::encodeSuccessEnvelope(QList<double>{0.5, 1.0}),
      StandardMethodCodec::encodeErrorEnvelope("ducking_arguments", QString("A level between 0 and 1 is required"),
                                               EncodableList{1.5}),
  };
  for (const QByteArray& bytes : envelopes) {
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_THROW(StandardMethodCodec::decodeEnvelope(QByteArray(bytes.constData(), cut)), CodecError)
          << "envelope cut at " << cut;
    }
  }
}

TEST(StandardMethodCodec, ATruncatedStacktraceIsAnErrorButNoStacktraceIsFine) {
  const QByteArray bytes =
      StandardMethodCodec::encodeErrorEnvelope("c", QString("m"), EncodableValue(), QString("trace"));
  // The shorter envelope is a prefix of the longer one, as both carry a null for details. It takes
  // 8 bytes: 01, 07 01 63, 07 01 6d and 00. The stacktrace adds 07 05 and five letters, giving 15.
  const qsizetype withoutTrace = StandardMethodCodec::encodeErrorEnvelope("c", QString("m")).size();
  for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
    const QByteArray prefix(bytes.constData(), cut);
    // At a cut of 8 nothing tells the prefix from an envelope sent without a stacktrace, so it
    // decodes to the PlatformException. From 9 on the stacktrace has begun and has to be complete.
    if (cut == withoutTrace) {
      EXPECT_THROW(StandardMethodCodec::decodeEnvelope(prefix), PlatformException);
    } else {
      EXPECT_THROW(StandardMethodCodec::decodeEnvelope(prefix), CodecError) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace kivora
