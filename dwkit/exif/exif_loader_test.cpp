/*
 * Drives ExifLoader against a scripted HTTP client and an event loop that the tests run by hand,
 * so each step of a fetch happens at a known moment. Small images are encoded with a hand-built
 * EXIF payload, served as an answer or passed straight to loadBytes, and the notices that follow
 * are written to a log as text lines. The tests compare that log in exact order: the fetch's
 * notices on the loader first, then the decoder's on contentLoaderInfo(). They also check which
 * ExifInfo the loader holds after success, refusal, failure, cancellation and destruction.
 */
#include "dwkit/exif/exif_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/testing/test_images.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::exif {
namespace {

using rt::testing::ScriptedHttpClient;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An EXIF payload (for an APP1 segment): a big-endian TIFF header and a primary directory with
// one entry, Make = "Cam". With `valueOffset` the entry's 64-byte value lies at that offset
// instead, which may be past the end of the bytes.
std::vector<std::uint8_t> exifPayload(std::uint32_t valueOffset = 0) {
  // Six bytes of "Exif" marker come first, so TIFF offsets count from the 'M' at index 6. The
  // header's first-directory offset of 8 therefore means index 14, where the entry count 0, 1
  // stands.
  std::vector<std::uint8_t> p = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M',
                                 0,    42,   0,   0,   0, 8, 0,   1,  // one entry
                                 0x01, 0x0F, 0,   2};                 // Make, ASCII
  // Zero selects the inline form, so a real offset of 0 cannot be asked for.
  if (valueOffset == 0) {
    // A value of up to four bytes sits in the entry itself: count 4, then "Cam" and its
    // terminating zero.
    p.insert(p.end(), {0, 0, 0, 4, 'C', 'a', 'm', 0});
  } else {
    // A count of 64 does not fit the four-byte field, so the field is read as an offset, written
    // high byte first to match "MM". For example 0x00FFFFF0 becomes 0, 0xFF, 0xFF, 0xF0.
    p.insert(p.end(),
             {0, 0, 0, 64, static_cast<std::uint8_t>(valueOffset >> 24),
              static_cast<std::uint8_t>(valueOffset >> 16),
              static_cast<std::uint8_t>(valueOffset >> 8), static_cast<std::uint8_t>(valueOffset)});
  }
  p.insert(p.end(), {0, 0, 0, 0});  // no next directory
  return p;
}

// Copies by range, so zero bytes inside an image survive; building the string from a character
// pointer would stop at the first one.
std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One log for the loader's own notices and its content notices, in the order they came.
struct Log {
  std::vector<std::string> lines;
  std::vector<std::string> texts;
  rt::ListenerHandle onLoader;
  rt::ListenerHandle onContent;

  // The listeners capture this Log and the loader by address, so a Log must stay where it was
  // built and the loader must be alive whenever a notice arrives.
  explicit Log(ExifLoader& loader) {
    onLoader = rt::makeListener([this, &loader](const rt::EventPtr& e) {
      std::string line = "loader:" + e->type();
      // The loader's state is sampled while the notice is being delivered, not after the test has
      // run. That is how "exif no-picture" proves that the metadata is set, and the decoding still
      // unfinished, at completion.
      if (e->type() == rt::IoEventType::COMPLETE) {
        line += loader.exif() ? " exif" : " no-exif";
        line += loader.content() ? " picture" : " no-picture";
      }
      if (auto* status = dynamic_cast<const rt::HttpStatusEvent*>(e.get())) {
        line += " " + std::to_string(status->status());
      }
      // Relayed notices start out on the inner HttpLoader. Sent on, they must name the ExifLoader
      // as target; otherwise the added words make the exact log comparison fail.
      if (e->target() != &loader) {
        line += " (wrong target)";
      }
      record(line, e);
    });
    onContent =
        rt::makeListener([this](const rt::EventPtr& e) { record("content:" + e->type(), e); });
    // The "open" and "progress" notices are not subscribed to, so the expected lists need not
    // account for them.
    for (const char* type : {rt::IoEventType::COMPLETE, rt::IoErrorEvent::IO_ERROR,
                             rt::HttpStatusEvent::HTTP_STATUS}) {
      loader.addEventListener(type, onLoader);
      loader.contentLoaderInfo()->addEventListener(type, onContent);
    }
  }

  void record(std::string line, const rt::EventPtr& e) {
    lines.push_back(std::move(line));
    if (auto* failed = dynamic_cast<const rt::ErrorTextEvent*>(e.get())) {
      texts.push_back(failed->text());
    }
  }
};

rt::HttpRequest requestFor(std::string url) {
  rt::HttpRequest request;
  request.url = std::move(url);
  return request;
}

class ExifLoaderTest : public ::testing::Test {
 protected:
  // The member shares its name with the namespace, but a name before :: is looked up among
  // namespaces and types, so rt::testing still resolves. Being declared first, the runtime is
  // built before the loader and destroyed after it.
  rt::testing::TestRuntime rt;
  std::shared_ptr<ExifLoader> loader = std::make_shared<ExifLoader>();
  // Must follow `loader`, which its initializer dereferences.
  Log log{*loader};

  // Runs a whole fetch: the answer is queued before the request goes out, and the loop then runs
  // until both the fetch and any decoding it started have reported.
  void fetch(std::string body) {
    rt.http().enqueue(ScriptedHttpClient::Answer::ok(std::move(body)));
    loader->load(requestFor("https://photos.example/p"));
    rt.loop().runUntilIdle();
  }
};

TEST_F(ExifLoaderTest, FetchedJpegHasItsExifAtCompletionAndDecodesLater) {
  fetch(text(rt::testing::encodeTestJpeg(8, 8, exifPayload())));

  ASSERT_EQ(rt.http().requests().size(), 1u);
  // The request was built without a data format; load() sets BINARY on its own copy.
  EXPECT_EQ(rt.http().requests()[0].request.dataFormat, rt::HttpDataFormat::BINARY);
  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture",
                                     "content:complete"));
  const std::shared_ptr<const ExifInfo>& exif = loader->exif();
  ASSERT_NE(exif, nullptr);
  ASSERT_TRUE(exif->ifds().has_value());
  ASSERT_TRUE(exif->ifds()->primary().has_value());
  EXPECT_NE(exif->ifds()->primary()->getEntryByTagName("Make"), nullptr);
  ASSERT_NE(loader->content(), nullptr);
  EXPECT_EQ(loader->content()->width(), 8u);
}

TEST_F(ExifLoaderTest, FetchedCameraPhotoHasDirectoriesAndThumbnail) {
  std::filesystem::path path =
      std::filesystem::path(DWKIT_TEST_DATA_DIR) / "exif-samples" / "gps" / "DSCN0010.jpg";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    GTEST_SKIP() << "sample photo not found: " << path;
  }
  fetch(std::string(std::istreambuf_iterator<char>(in), {}));

  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture",
                                     "content:complete"));
  const std::shared_ptr<const ExifInfo>& exif = loader->exif();
  ASSERT_NE(exif, nullptr);
  ASSERT_TRUE(exif->ifds().has_value());
  EXPECT_TRUE(exif->ifds()->primary().has_value());
  EXPECT_TRUE(exif->ifds()->exif().has_value());
  EXPECT_TRUE(exif->ifds()->gps().has_value());
  EXPECT_TRUE(exif->ifds()->thumbnail().has_value());
  ASSERT_TRUE(exif->thumbnailData().has_value());
  EXPECT_EQ(exif->thumbnailData()->length(), 6702u);
  ASSERT_NE(loader->content(), nullptr);
  EXPECT_GT(loader->content()->width(), 0u);
}

// Bytes that are not a JPEG still count as accepted: exif() becomes a non-null ExifInfo with
// nothing in it, and decoding goes ahead. Null is kept for a loader that has accepted no bytes
// yet.
TEST_F(ExifLoaderTest, FetchedPngHasEmptyExifAndDecodes) {
  fetch(text(rt::testing::encodeTestPng(5, 3)));

  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture",
                                     "content:complete"));
  ASSERT_NE(loader->exif(), nullptr);
  EXPECT_FALSE(loader->exif()->tiffHeader().has_value());
  EXPECT_FALSE(loader->exif()->ifds().has_value());
  EXPECT_FALSE(loader->exif()->thumbnailData().has_value());
  ASSERT_NE(loader->content(), nullptr);
  EXPECT_EQ(loader->content()->height(), 3u);
}

class RefusingLoader : public ExifLoader {
 public:
  int asked = 0;
  bool letBytesLoad(const rt::ByteBuffer&) override {
    ++asked;
    return false;
  }
};

// A refusal makes loadBytes return normally, so fetchCompleted goes on to send "complete". The
// direct call afterwards is refused too but has no fetch behind it, hence two questions asked and
// one completion logged.
TEST(ExifLoader, DerivedLoaderThatRefusesStillSendsTheFetchCompletion) {
  rt::testing::TestRuntime rt;
  auto refusing = std::make_shared<RefusingLoader>();
  Log log(*refusing);
  std::vector<std::uint8_t> jpeg = rt::testing::encodeTestJpeg(8, 8, exifPayload());
  rt.http().enqueue(ScriptedHttpClient::Answer::ok(text(jpeg)));
  refusing->load(requestFor("https://photos.example/p"));
  rt.loop().runUntilIdle();
  refusing->loadBytes(rt::ByteBuffer(jpeg));
  rt.loop().runUntilIdle();

  EXPECT_EQ(refusing->asked, 2);
  EXPECT_THAT(log.lines,
              ElementsAre("loader:httpStatus 200", "loader:complete no-exif no-picture"));
  EXPECT_EQ(refusing->exif(), nullptr);
  EXPECT_EQ(refusing->content(), nullptr);
}

// Starts the next fetch from inside the completion handling of the one before.
class ChainingLoader : public ExifLoader {
 public:
  // Runs inside fetchCompleted, by way of loadBytes. The finished fetch has already been moved out
  // of the loader, so load() here neither destroys the request whose bytes are in use nor has its
  // new one dropped afterwards. The flag limits the chain to one extra fetch.
  bool letBytesLoad(const rt::ByteBuffer& bytes) override {
    if (!chained) {
      chained = true;
      rt::HttpRequest next;
      next.url = "https://photos.example/next";
      load(next);
    }
    return ExifLoader::letBytesLoad(bytes);
  }
  bool chained = false;
};

TEST(ExifLoader, NextFetchStartedDuringCompletionSurvives) {
  rt::testing::TestRuntime rt;
  auto chaining = std::make_shared<ChainingLoader>();
  Log log(*chaining);
  std::string jpeg = text(rt::testing::encodeTestJpeg(8, 8, exifPayload()));
  rt.http().enqueue(ScriptedHttpClient::Answer::ok(jpeg));
  chaining->load(requestFor("https://photos.example/first"));
  rt.loop().runUntilIdle();
  // One answer was queued for two requests, so the second is still waiting here and its cancelled
  // flag can be checked before respond() answers it.
  ASSERT_EQ(rt.http().requests().size(), 2u);
  EXPECT_FALSE(rt.http().requests()[1].cancelled);
  rt.http().respond(ScriptedHttpClient::Answer::ok(jpeg));
  rt.loop().runUntilIdle();
  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture",
                                     "content:complete", "loader:httpStatus 200",
                                     "loader:complete exif no-picture", "content:complete"));
}

TEST_F(ExifLoaderTest, DirectLoadBytesSetsExifBeforeReturning) {
  rt::ByteBuffer bytes(rt::testing::encodeTestJpeg(8, 8, exifPayload()));
  bytes.setPosition(5);
  loader->loadBytes(bytes);

  ASSERT_NE(loader->exif(), nullptr);  // parsed from the first byte, whatever the position
  EXPECT_TRUE(loader->exif()->ifds().has_value());
  EXPECT_EQ(bytes.position(), 5u);
  EXPECT_TRUE(log.lines.empty());  // the decoding reports later
  rt.loop().runUntilIdle();
  EXPECT_THAT(log.lines, ElementsAre("content:complete"));
}

TEST_F(ExifLoaderTest, FailedFetchesAreOnlySentOn) {
  std::vector<std::uint8_t> good = rt::testing::encodeTestJpeg(8, 8, exifPayload());
  loader->loadBytes(rt::ByteBuffer(good));
  rt.loop().runUntilIdle();
  // A copy of the shared pointer, because exif() returns a reference to the member: a reference
  // would follow any replacement and make the later comparison pass regardless.
  std::shared_ptr<const ExifInfo> earlier = loader->exif();
  ASSERT_NE(earlier, nullptr);
  log.lines.clear();

  rt.http().enqueue(ScriptedHttpClient::Answer::failure("Connection refused"));
  loader->load(requestFor("https://photos.example/p"));
  rt.loop().runUntilIdle();
  EXPECT_THAT(log.lines, ElementsAre("loader:ioError"));
  EXPECT_THAT(log.texts, ElementsAre("Connection refused"));
  EXPECT_EQ(loader->exif(), earlier);
  EXPECT_NE(loader->content(), nullptr);  // nothing new was decoded
}

TEST_F(ExifLoaderTest, BytesEndingInsideTheExifBlock) {
  std::vector<std::uint8_t> good = rt::testing::encodeTestJpeg(8, 8, exifPayload());
  // The value is said to lie at offset 16,777,200, far past the end of this small image, so
  // reading Make runs out of data although the JPEG around it is complete.
  std::vector<std::uint8_t> cut = rt::testing::encodeTestJpeg(8, 8, exifPayload(0x00FFFFF0));
  loader->loadBytes(rt::ByteBuffer(good));
  rt.loop().runUntilIdle();
  std::shared_ptr<const ExifInfo> earlier = loader->exif();
  log.lines.clear();

  // Directly: the end-of-data error leaves loadBytes, and nothing is decoded.
  EXPECT_THROW(loader->loadBytes(rt::ByteBuffer(cut)), rt::EndOfDataError);
  rt.loop().runUntilIdle();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(loader->exif(), earlier);
  EXPECT_NE(loader->content(), nullptr);

  // Fetched: the fetch ends in an I/O error instead of its completion, and the loader is free
  // for the next fetch.
  fetch(text(cut));
  // The status was relayed before the bytes were parsed, so it stays in the log; the parse error
  // then takes the place of "complete".
  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:ioError"));
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_THAT(log.texts[0], HasSubstr("EXIF data ends"));
  EXPECT_EQ(loader->exif(), earlier);
  log.lines.clear();

  fetch(text(good));
  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture",
                                     "content:complete"));
  // Equal bytes still give a new object, since loadBytes builds a fresh ExifInfo each time.
  // Holding `earlier` keeps the old one alive, so its address cannot be reused.
  EXPECT_NE(loader->exif(), earlier);
}

// Parsing and decoding fail separately: the parser returns an empty result without an error, so
// the fetch completes, and the decoder's failure arrives later on the content side.
TEST_F(ExifLoaderTest, UndecodableFetchedBytesCompleteThenFailToDecode) {
  fetch("GIF89a not an image we decode");
  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture",
                                     "content:ioError"));
  ASSERT_NE(loader->exif(), nullptr);
  EXPECT_FALSE(loader->exif()->ifds().has_value());
}

// Covers the three ways a waiting fetch is cancelled: a second load(), close() and destruction of
// the loader.
TEST_F(ExifLoaderTest, DestroyedOrReplacedFetchesSendNothing) {
  loader->load(requestFor("https://photos.example/first"));  // waits: no scripted answer
  loader->load(requestFor("https://photos.example/second"));
  ASSERT_EQ(rt.http().requests().size(), 2u);
  EXPECT_TRUE(rt.http().requests()[0].cancelled);

  loader->close();
  EXPECT_TRUE(rt.http().requests()[1].cancelled);

  loader->load(requestFor("https://photos.example/third"));
  // The fixture holds the sole owning pointer, so this runs the destructor at once.
  loader.reset();
  EXPECT_TRUE(rt.http().requests()[2].cancelled);
  rt.loop().runUntilIdle();
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ExifLoaderTest, ACompletionListenerMayDestroyTheLoader) {
  auto drop = rt::makeListener([this](const rt::EventPtr&) { loader.reset(); });
  loader->addEventListener(rt::IoEventType::COMPLETE, drop, false, -1);  // after the log
  fetch(text(rt::testing::encodeTestJpeg(8, 8, exifPayload())));
  // The loader is destroyed while fetchCompleted is still sending the event, which works because
  // that send is its last step and the request lives on its stack frame. Destruction also cancels
  // the decoding, so no "content:complete" follows.
  EXPECT_EQ(loader, nullptr);
  EXPECT_THAT(log.lines, ElementsAre("loader:httpStatus 200", "loader:complete exif no-picture"));
}

}  // namespace
}  // namespace dw::exif
