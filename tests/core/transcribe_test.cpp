/*
 * Checks the way from a base64 recording to its transcript: decoding, the choice of audio type,
 * the multipart request and the handling of the answer. The Whisper fixture points the OpenAI
 * endpoint at a local fake for as long as it lives, and settings are placed straight into a
 * Harness's state. The transcribe helper then runs the command, and the tests look at its result
 * and at the requests the fake recorded. The fixture has to outlive the calls, as its destructor
 * puts the old endpoints back.
 */
#include "ai/transcribe.hpp"

#include <gtest/gtest.h>

#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"
#include "text/base64.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

namespace {

// Encodes separately from the decoder under test, so a round trip compares two pieces of code.
// Three bytes become four symbols; one byte left over gives two symbols and ==, two give three and
// =. For M alone, 0x4D shifted left by 16 yields the indexes 19 and 16, hence TQ==.
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// WebM starts with the EBML magic; an MP4 has its "ftyp" box at offset 4.
std::string webm(size_t n) {
  // The filler steps by 7, an odd number, so a long enough recording runs through all 256 byte
  // values, zero and line breaks included. That shows whether binary data passes unharmed.
  std::string a = "\x1A\x45\xDF\xA3";
  while (a.size() < n) a += static_cast<char>(a.size() * 7);
  return a.substr(0, n);
}
std::string mp4(size_t n) {
  // The length 4 is needed because the literal begins with a zero byte, at which a plain C string
  // would end. The box name then lands at offsets 4 to 7.
  std::string a = std::string("\x00\x00\x00\x20", 4) + "ftypM4A ";
  while (a.size() < n) a += static_cast<char>(a.size() * 13);
  return a.substr(0, n);
}

struct Whisper {
  FakeProvider fake;
  Endpoints saved = endpoints();
  Whisper() {
    Endpoints e = saved;
    e.openai = fake.url();
    set_endpoints_for_test(e);
  }
  // Runs before the members are destroyed, so the endpoints stop pointing at the fake while it
  // still exists.
  ~Whisper() { set_endpoints_for_test(saved); }
  void answer(int status, std::string body) {
    Script s;
    s.status = status;
    s.content_type = "text/plain";
    if (!body.empty()) s.chunks = {std::move(body)};
    fake.respond(s);
  }
};

Harness& with_key(Harness& h, const std::string& key) {
  AppSettings s;
  s.openaiKey = key;
  s.selectedModel = AiModel::ClaudeSonnet;  // chat model does not matter
  h.state.settings.set(s);
  return h;
}

CommandResult transcribe(Harness& h, const std::string& audio_base64) {
  return h.call("transcribe_audio", {{"audioBase64", audio_base64}});
}

// The form OpenAI's service takes, in its order; the user's own servers get the same.
void expect_whisper_form(const RecordedRequest& req, const std::string& audio) {
  EXPECT_EQ(req.method, "POST");
  EXPECT_TRUE(req.header("content-type").starts_with("multipart/form-data; boundary="));
  // A failed ASSERT leaves this helper and not the calling test, which is enough to keep the
  // indexing below within bounds.
  ASSERT_EQ(req.parts.size(), 4u);
  EXPECT_EQ(req.parts[0].name, "file");
  EXPECT_EQ(req.parts[0].file_name, "audio.webm");
  EXPECT_EQ(req.parts[0].content_type, "audio/webm");
  EXPECT_EQ(req.parts[0].content, audio);
  std::vector<std::pair<std::string, std::string>> fields;
  for (size_t i = 1; i < 4; ++i) fields.emplace_back(req.parts[i].name, req.parts[i].content);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"model", "whisper-1"}, {"response_format", "text"}, {"language", "en"}}));
}

TEST(Base64, DecodesCanonicalStandardBase64AndDescribesFaults) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
    std::string error;
  };
  // The unused low bits of the last symbol must be zero. TQ== is M, since Q is 16, or 010000; R is
  // 17, or 010001, so TR== is refused at offset 1. In TWF= two bits are spare, and F is 5, or
  // 000101. An unknown symbol is reported ahead of missing padding, as the data URL of 27
  // characters shows.
  const std::vector<Case> cases = {
      {"", std::string(), ""},
      {"TWFu", std::string("Man"), ""},
      {"TWE=", std::string("Ma"), ""},
      {"TQ==", std::string("M"), ""},
      {"+/+/", std::string("\xFB\xFF\xBF"), ""},
      {"TWF-", std::nullopt, "Invalid symbol 45, offset 3."},
      {"TW u", std::nullopt, "Invalid symbol 32, offset 2."},
      {"T=Fu", std::nullopt, "Invalid symbol 61, offset 1."},
      {"TWFuT", std::nullopt, "Invalid input length."},
      {"TWE", std::nullopt, "Invalid padding."},
      {"TQ", std::nullopt, "Invalid padding."},
      {"TR==", std::nullopt, "Invalid last symbol 82, offset 1."},
      {"TWF=", std::nullopt, "Invalid last symbol 70, offset 2."},
      {"data:audio/webm;base64,GkXf", std::nullopt, "Invalid symbol 58, offset 4."},
  };
  for (const auto& c : cases) {
    auto r = text::decode_base64(c.in);
    if (c.out) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(*r, *c.out) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
  // 1777 bytes are 592 groups of three and one byte more, so this long input ends in == as well.
  const std::string bytes = webm(1000) + mp4(777);
  EXPECT_EQ(text::decode_base64(base64(bytes)), bytes);
}

TEST(Transcribe, FailsInTheOrderOfItsSteps) {
  Whisper w;
  w.answer(200, "unused");
  struct Case {
    std::string key;
    std::string audio_base64;
    std::string error;
  };
  // Inputs with two faults show the order of the steps: key, then decoding, then length. 999 bytes
  // are refused here and 1000 pass in the next test, which puts the limit at 1000. Nine bytes make
  // twelve symbols, and the added A makes thirteen, a length base64 cannot have.
  const std::vector<Case> cases = {
      {"", "not base64 at all!", "OpenAI key not configured"},
      {"", base64(webm(5000)), "OpenAI key not configured"},
      {"sk-1", "not base64 at all!", "Failed to decode audio: Invalid symbol 32, offset 3."},
      {"sk-1", base64(webm(9)) + "A", "Failed to decode audio: Invalid input length."},
      {"sk-1", "", "Audio too short to transcribe"},
      {"sk-1", base64(webm(999)), "Audio too short to transcribe"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto r = transcribe(with_key(h, c.key), c.audio_base64);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(w.fake.requests().empty());
}

TEST(Transcribe, SendsTheFourFieldsAndReturnsTheTrimmedText) {
  Whisper w;
  w.answer(200, "  Tell me about yourself.\n");
  Harness h;
  with_key(h, "sk-whisper");
  auto r = transcribe(h, base64(webm(1000)));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Tell me about yourself.");

  auto reqs = w.fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/audio/transcriptions");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-whisper");
  expect_whisper_form(reqs[0], webm(1000));
}

TEST(Transcribe, AnOwnServerTakesOverFromOpenAiWithItsOwnKeyOnly) {
  // The OpenAI endpoint is diverted too, so a request sent there by mistake would be recorded by
  // this fake and fail the last check.
  Whisper openai;  // must hear nothing
  FakeProvider own;
  Script text;
  text.content_type = "text/plain";
  text.chunks = {" Tell me about yourself.\n"};
  own.respond(text);
  struct Case {
    const char* what;
    std::string path, openai_key, key;
  };
  // The first case shows that an own server needs no OpenAI key. The second sets both keys and
  // demands that whisper-local is the one sent.
  const std::vector<Case> cases = {
      {"whisper.cpp's server, no key at all", "/inference", "", ""},
      {"an OpenAI-compatible server with a key of its own", "/v1/audio/transcriptions", "sk-openai",
       "whisper-local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    AppSettings s;
    s.openaiKey = c.openai_key;
    s.transcriptionUrl = own.url() + c.path;
    s.transcriptionKey = c.key;
    h.state.settings.set(s);
    auto r = transcribe(h, base64(webm(1500)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Tell me about yourself.");
    // The cases share one fake, which keeps its earlier requests, so the newest is the one to look
    // at.
    const RecordedRequest req = own.requests().back();
    EXPECT_EQ(req.target, c.path);
    if (c.key.empty())
      EXPECT_FALSE(req.has_header("authorization"));
    else
      EXPECT_EQ(req.header("authorization"), "Bearer " + c.key);
    expect_whisper_form(req, webm(1500));
  }
  EXPECT_EQ(own.requests().size(), cases.size());

  // An address that is not one is refused before anything is sent.
  Harness h;
  AppSettings s;
  s.transcriptionUrl = "whisper.local:8080/inference";
  h.state.settings.set(s);
  auto r = transcribe(h, base64(webm(1500)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Whisper request failed: \"whisper.local:8080/inference\" is not a server address: it "
            "begins with http:// or https://");
  EXPECT_EQ(own.requests().size(), cases.size());
  EXPECT_TRUE(openai.fake.requests().empty());
}

TEST(Transcribe, AnMp4RecordingIsSentAsMp4) {
  Whisper w;
  w.answer(200, "ok");
  Harness h;
  ASSERT_TRUE(transcribe(with_key(h, "sk"), base64(mp4(4096))));
  auto part = w.fake.requests().at(0).parts.at(0);
  EXPECT_EQ(part.file_name, "audio.mp4");
  EXPECT_EQ(part.content_type, "audio/mp4");
  EXPECT_EQ(part.content, mp4(4096));
  // The literal is split because f is a hex digit and would otherwise be read as part of the
  // escape before it. The explicit length keeps the leading zero bytes.
  EXPECT_STREQ(ai::audio_kind(std::string("\x00\x00\x00\x18"
                                          "ftypisom",
                                          12))
                   .content_type,
               "audio/mp4");
  // The tag counts only at offset 4; at offset 0, or with no data at all, the type falls back to
  // WebM.
  EXPECT_STREQ(ai::audio_kind("ftyp....").content_type, "audio/webm");
  EXPECT_STREQ(ai::audio_kind("").file_name, "audio.webm");
}

TEST(Transcribe, ServiceAnswers) {
  Whisper w;
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string text;
  };
  // Trimming goes beyond ASCII: C2 A0 is a no-break space and E3 80 80 an ideographic one. An
  // empty transcript counts as success, while an empty body with status 500 leaves nothing after
  // the colon.
  const std::vector<Case> cases = {
      {200, "", true, ""},
      {200, " \n\t ", true, ""},
      {200, "\xC2\xA0Hello\xE3\x80\x80\r\n", true, "Hello"},
      {401, R"({"error":{"message":"Incorrect API key provided"}})", false,
       R"(Whisper API error (HTTP 401 Unauthorized): {"error":{"message":"Incorrect API key provided"}})"},
      {429, "slow down", false, "Whisper API error (HTTP 429 Too Many Requests): slow down"},
      {500, "", false, "Whisper API error (HTTP 500 Internal Server Error): "},
  };
  for (const auto& c : cases) {
    w.answer(c.status, c.body);
    Harness h;
    auto r = transcribe(with_key(h, "sk"), base64(webm(2000)));
    ASSERT_EQ(bool(r), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(*r, c.text);
    else
      EXPECT_EQ(r.error(), c.text);
  }
}

TEST(Transcribe, TransportFailures) {
  Whisper w;
  Script dropped;
  dropped.status = 200;
  dropped.chunks = {"Tell me"};
  dropped.ending = Script::Ending::Drop;
  w.fake.respond(dropped);
  Harness h;
  with_key(h, "sk");
  auto r = transcribe(h, base64(webm(1000)));
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error(),
      "Failed to read Whisper response: transfer closed with outstanding read data remaining");

  // The same broken transfer, now with an error status: the status decides the message, and
  // Unknown error takes the place of the body that could not be read.
  dropped.status = 502;
  w.fake.respond(dropped);
  r = transcribe(h, base64(webm(1000)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Whisper API error (HTTP 502 Bad Gateway): Unknown error");

  std::string closed;
  {
    // A fake that starts and stops again leaves an address where nothing listens, so the
    // connection itself fails.
    FakeProvider gone;
    closed = gone.url();
  }
  Endpoints e = endpoints();
  e.openai = closed;
  set_endpoints_for_test(e);
  r = transcribe(h, base64(webm(1000)));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Whisper request failed: ")) << r.error();
  EXPECT_NE(r.error().find("Couldn't connect to server"), std::string::npos);
}

}  // namespace
