/*
 * Checks how an image loader turns JPEG and PNG bytes into its content and what it reports on the
 * way. The fixture pairs a test runtime with one loader and a recorder of its notices; its tests
 * start loads, run the loop until it is idle, then compare the notices and the content with what
 * they expect. Small helpers forge headers that declare huge pictures, so that the size limits can
 * be tested with tiny inputs. The last two tests install a runtime on a UvLoop instead, to cover
 * decoding on worker threads and a loop destroyed in the middle of it.
 */
#include "dwkit/runtime/images/loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/testing/test_images.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/runtime/loop/uv_loop.h"

namespace dw::rt {
namespace {

using testing::encodeTestJpeg;
using testing::encodeTestPng;
using ::testing::HasSubstr;

// Records every content notice of a loader: its type and, for failures, its text.
struct Notices {
  std::vector<std::string> types;
  std::vector<std::string> texts;
  // The listener captures this, so a Notices must stay at its address while it listens; a copy's
  // listener would still write into the original. Only events with an error text add to texts, so
  // its indexes do not match those of types.
  ListenerHandle listener = makeListener([this](const EventPtr& e) {
    types.push_back(e->type());
    if (auto* failed = dynamic_cast<const ErrorTextEvent*>(e.get())) {
      texts.push_back(failed->text());
    }
  });

  void listenTo(EventSender& sender) {
    for (const char* type :
         {IoEventType::COMPLETE, IoErrorEvent::IO_ERROR, HttpStatusEvent::HTTP_STATUS}) {
      sender.addEventListener(type, listener);
    }
  }
};

// The CRC-32 that PNG chunks carry, computed bit by bit from the low end: it starts from all ones
// and is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) {
      // The subtraction makes a mask without a branch: all ones when the low bit is set, so the
      // polynomial is applied, and zero otherwise.
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

// Writes x with its high byte first, the order PNG uses. For example 2000000 (0x001E8480) becomes
// 00 1E 84 80. The four bytes from at must already exist, since nothing is appended.
void putBig32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x >> 24);
  v[at + 1] = static_cast<std::uint8_t>(x >> 16);
  v[at + 2] = static_cast<std::uint8_t>(x >> 8);
  v[at + 3] = static_cast<std::uint8_t>(x);
}

// A PNG whose header declares `width` x `height`, with a valid header checksum.
std::vector<std::uint8_t> pngDeclaring(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = encodeTestPng(2, 2);
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height; the CRC covers the type
  // and the 13 data bytes.
  putBig32(png, 16, width);
  putBig32(png, 20, height);
  // Must follow both size writes, because the checksum covers them. The chunk type starts at 12
  // and 4 + 13 = 17 bytes are summed, which ends at 28 and leaves the stored checksum at 29.
  // Without this step the decoder would refuse the checksum and never get to judge the size.
  putBig32(png, 29, crc32(png.data() + 12, 17));
  return png;
}

// A JPEG whose frame header declares `width` x `height`.
std::vector<std::uint8_t> jpegDeclaring(std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> jpeg = encodeTestJpeg(8, 8);
  // Starts after the two-byte start marker and looks for FF C0, the baseline frame header. Two
  // length bytes and one precision byte follow the marker, so the height is at i + 5 and the width
  // at i + 7, both high byte first: 60000 is written as EA 60. The loop bound keeps these writes
  // inside the vector.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// The members' order matters: the runtime is built before the loader and destroyed after the
// fixture has let go of it.
class LoaderTest : public ::testing::Test {
 protected:
  testing::TestRuntime rt;
  std::shared_ptr<Loader> loader = std::make_shared<Loader>();
  Notices notices;

  void SetUp() override { notices.listenTo(*loader->contentLoaderInfo()); }
};

TEST_F(LoaderTest, DecodesAPngLaterAndShowsItAsContent) {
  loader->loadBytes(ByteBuffer(encodeTestPng(3, 2)));
  EXPECT_TRUE(notices.types.empty());  // never inside the call
  EXPECT_EQ(loader->content(), nullptr);

  rt.loop().runUntilIdle();
  ASSERT_THAT(notices.types, ::testing::ElementsAre("complete"));
  const std::shared_ptr<Bitmap>& picture = loader->content();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), 3u);
  EXPECT_EQ(picture->height(), 2u);
  EXPECT_EQ(picture->parent(), loader.get());
  EXPECT_EQ(loader->numChildren(), 1u);
  // Pixel (2, 1): red 32, green 16, blue 128, opaque.
  std::span<const std::uint8_t> px = picture->pixels().subspan((1 * 3 + 2) * 4, 4);
  // Row 1 of a picture 3 pixels wide starts at pixel 3, so (2, 1) is pixel 5 and takes bytes 20 to
  // 23, the last four of 24.
  EXPECT_THAT(std::vector<std::uint8_t>(px.begin(), px.end()),
              ::testing::ElementsAre(32, 16, 128, 255));
}

TEST_F(LoaderTest, DecodesAJpegAndReplacesThePreviousContent) {
  loader->loadBytes(ByteBuffer(encodeTestPng(3, 2)));
  rt.loop().runUntilIdle();
  loader->loadBytes(ByteBuffer(encodeTestJpeg(16, 8)));
  EXPECT_EQ(loader->content(), nullptr);  // the old picture goes when the new load starts
  rt.loop().runUntilIdle();

  ASSERT_THAT(notices.types, ::testing::ElementsAre("complete", "complete"));
  ASSERT_NE(loader->content(), nullptr);
  EXPECT_EQ(loader->content()->width(), 16u);
  EXPECT_EQ(loader->content()->height(), 8u);
  EXPECT_EQ(loader->numChildren(), 1u);
  // Pixel (10, 5) is number 5 * 16 + 10 = 90 and starts at byte 360. JPEG is lossy, so the colours
  // get a tolerance; alpha is not stored in the file and must be exactly 255.
  std::span<const std::uint8_t> px = loader->content()->pixels().subspan((5 * 16 + 10) * 4, 4);
  EXPECT_NEAR(px[0], 160, 12);
  EXPECT_NEAR(px[1], 80, 12);
  EXPECT_NEAR(px[2], 128, 12);
  EXPECT_EQ(px[3], 255);
}

TEST_F(LoaderTest, GreyAndCmykJpegsBecomeRgba) {
  struct Case {
    const char* name;
    testing::TestJpegColor color;
    std::uint8_t r, g, b;  // of pixel (3, 0)
  };
  // Neither source has three colour channels, yet both must come out as four bytes per pixel: grey
  // repeated in red, green and blue, and CMYK converted to RGB.
  for (const Case& c : {Case{"grey", testing::TestJpegColor::GRAY, 48, 48, 48},
                        Case{"cmyk", testing::TestJpegColor::CMYK, 255, 0, 0}}) {
    SCOPED_TRACE(c.name);
    auto one = std::make_shared<Loader>();
    Notices seen;
    seen.listenTo(*one->contentLoaderInfo());
    one->loadBytes(ByteBuffer(encodeTestJpeg(8, 8, {}, c.color)));
    rt.loop().runUntilIdle();
    ASSERT_THAT(seen.types, ::testing::ElementsAre("complete"));
    std::span<const std::uint8_t> px = one->content()->pixels().subspan(3 * 4, 4);
    EXPECT_NEAR(px[0], c.r, 10);
    EXPECT_NEAR(px[1], c.g, 10);
    EXPECT_NEAR(px[2], c.b, 10);
    EXPECT_EQ(px[3], 255);
  }
}

TEST_F(LoaderTest, UndecodableBytesEndInOneIoError) {
  std::vector<std::uint8_t> jpeg = encodeTestJpeg(64, 64);
  std::vector<std::uint8_t> png = encodeTestPng(64, 64);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<LoaderContext> context;
    const char* text;
  };
  LoaderContext tiny;
  // The 64 x 64 pictures need 64 * 64 * 4 = 16384 bytes decoded, far above this limit, though the
  // files themselves are intact.
  tiny.maxDecodedBytes = 100;
  // The text tells which check refused the bytes. 60000 x 60000 needs 14400000000 bytes and 30000
  // x 30000 needs 3600000000, both above the default limit. 2000000 x 1 needs only 8000000, so it
  // passes that limit and has to be stopped by libpng.
  std::vector<Case> cases = {
      {"empty", {}, std::nullopt, "not a JPEG or PNG"},
      {"garbage", {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2}, std::nullopt, "not a JPEG or PNG"},
      {"jpeg markers only", {0xFF, 0xD8, 0xFF}, std::nullopt, "JPEG decoding failed"},
      {"truncated jpeg",
       {jpeg.begin(), jpeg.begin() + jpeg.size() * 6 / 10},
       std::nullopt,
       "Premature end of JPEG file"},
      {"jpeg with garbage after its header",
       [&] {
         // Keeps the first 300 bytes and fills up to 2000 with a constant, so the input is long
         // enough but its later data makes no sense.
         std::vector<std::uint8_t> v(jpeg.begin(), jpeg.begin() + 300);
         v.resize(2000, 0x5A);
         return v;
       }(),
       std::nullopt, "JPEG decoding failed"},
      {"truncated png",
       {png.begin(), png.begin() + png.size() / 2},
       std::nullopt,
       "PNG decoding failed"},
      {"png with a broken header checksum",
       [&] {
         std::vector<std::uint8_t> v = png;
         // Flips a bit in the top byte of the height, turning 64 into 16777280, and leaves the
         // stored checksum as it was.
         v[20] ^= 0x01;
         return v;
       }(),
       std::nullopt, "PNG decoding failed"},
      {"jpeg declaring 60000x60000", jpegDeclaring(60000, 60000), std::nullopt,
       "more than the decoding limit of 268435456 bytes"},
      {"png declaring 2000000x1", pngDeclaring(2000000, 1), std::nullopt,
       "PNG decoding failed"},  // beyond libpng's own limit of a million pixels per side
      {"png declaring 30000x30000", pngDeclaring(30000, 30000), std::nullopt,
       "more than the decoding limit"},
      {"png above the context's limit", png, tiny, "more than the decoding limit of 100 bytes"},
      {"jpeg above the context's limit", jpeg, tiny, "more than the decoding limit of 100 bytes"},
  };
  // A new loader and recorder for each case keep one case's notices out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notices seen;
    auto one = std::make_shared<Loader>();
    seen.listenTo(*one->contentLoaderInfo());
    one->loadBytes(ByteBuffer(c.bytes), c.context);
    rt.loop().runUntilIdle();
    EXPECT_THAT(seen.types, ::testing::ElementsAre("ioError"));
    // An assertion that ends the test, because the next line reads the first text.
    ASSERT_EQ(seen.texts.size(), 1u);
    EXPECT_THAT(seen.texts[0], HasSubstr(c.text));
    EXPECT_EQ(one->content(), nullptr);
    EXPECT_EQ(one->numChildren(), 0u);
  }
  // Failures reach the listeners as notices only; none of them may also show up as an exception
  // written to the debug output.
  EXPECT_TRUE(rt.debugLines().empty());
}

TEST_F(LoaderTest, FetchesRawBytesThenDecodes) {
  std::vector<std::uint8_t> png = encodeTestPng(4, 4);
  // Answers are used in the order they are queued: the first load succeeds, the second fails.
  rt.http().enqueue(testing::ScriptedHttpClient::Answer::ok(std::string(png.begin(), png.end())));
  rt.http().enqueue(testing::ScriptedHttpClient::Answer::failure("Could not resolve host"));
  HttpRequest request;
  request.url = "https://images.example/p.png";
  loader->load(request);
  rt.loop().runUntilIdle();

  ASSERT_EQ(rt.http().requests().size(), 1u);
  EXPECT_EQ(rt.http().requests()[0].request.dataFormat, HttpDataFormat::BINARY);
  EXPECT_THAT(notices.types, ::testing::ElementsAre("httpStatus", "complete"));
  ASSERT_NE(loader->content(), nullptr);
  EXPECT_EQ(loader->content()->width(), 4u);

  loader->load(request);
  rt.loop().runUntilIdle();
  // A fetch that fails without an answer has no status to report, so only "ioError" is added. The
  // picture of the first load was removed when the second one started, so the content is null
  // afterwards.
  EXPECT_THAT(notices.types, ::testing::ElementsAre("httpStatus", "complete", "ioError"));
  EXPECT_THAT(notices.texts, ::testing::ElementsAre("Could not resolve host"));
  EXPECT_EQ(loader->content(), nullptr);
}

TEST_F(LoaderTest, CancelledOrDestroyedLoadersNeverCallBack) {
  // The widths differ, 2 against 5, so the content shows which of the two loads arrived.
  std::vector<std::uint8_t> first = encodeTestPng(2, 2);
  std::vector<std::uint8_t> second = encodeTestPng(5, 1);
  // A second load replaces the first: only its picture arrives.
  loader->loadBytes(ByteBuffer(first));
  loader->loadBytes(ByteBuffer(second));
  rt.loop().runUntilIdle();
  ASSERT_THAT(notices.types, ::testing::ElementsAre("complete"));
  EXPECT_EQ(loader->content()->width(), 5u);

  // close() drops a decoding and a fetch under way.
  loader->loadBytes(ByteBuffer(first));
  loader->close();
  HttpRequest request;
  request.url = "https://images.example/slow.png";
  loader->load(request);  // no scripted answer: it waits
  loader->close();
  rt.loop().runUntilIdle();
  // The one notice is the "complete" from the first part; running the loop after both closes must
  // add nothing.
  EXPECT_EQ(notices.types.size(), 1u);
  EXPECT_TRUE(rt.http().requests().at(0).cancelled);

  // Destroyed while decoding and while fetching: the info object lives on and hears nothing.
  std::shared_ptr<LoaderInfo> info = loader->contentLoaderInfo();
  loader->loadBytes(ByteBuffer(first));
  loader.reset();
  auto fetching = std::make_shared<Loader>();
  // The same recorder also listens to this second loader, so the unchanged count at the end covers
  // both destroyed loaders.
  notices.listenTo(*fetching->contentLoaderInfo());
  fetching->load(request);
  fetching.reset();
  // The answer comes after its loader is gone. Had the handlers still been active, a status and an
  // error for the undecodable "x" would have been recorded.
  rt.http().respond(testing::ScriptedHttpClient::Answer::ok("x"));
  rt.loop().runUntilIdle();
  EXPECT_EQ(notices.types.size(), 1u);
  EXPECT_EQ(info->loader(), nullptr);
}

TEST_F(LoaderTest, AListenerMayDestroyTheLoader) {
  // Drops the fixture's only reference to the loader while that loader is still reporting, so the
  // loader must not touch its own members after the dispatch.
  auto listener = makeListener([this](const EventPtr&) { loader.reset(); });
  // Priority 1 puts this listener ahead of the recording one, which therefore hears the notice
  // after the loader has been destroyed.
  loader->contentLoaderInfo()->addEventListener(IoEventType::COMPLETE, listener, false, 1);
  loader->loadBytes(ByteBuffer(encodeTestPng(2, 2)));
  rt.loop().runUntilIdle();
  EXPECT_EQ(loader, nullptr);
  EXPECT_THAT(notices.types, ::testing::ElementsAre("complete"));  // the dispatch went on
}

// On the production loop the decoding runs on libuv's worker threads.
TEST(LoaderOnUvLoop, DecodesOnAWorkerAndReportsOnTheLoop) {
  auto loop = std::make_shared<UvLoop>();
  // install returns the runtime it replaces, which is kept so that it can be put back at the end.
  std::shared_ptr<Runtime> previous = Runtime::install(std::make_shared<Runtime>(loop));
  {
    auto loader = std::make_shared<Loader>();
    Notices notices;
    notices.listenTo(*loader->contentLoaderInfo());
    // Both outcomes stop the loop, so a failed decoding ends the run at once instead of waiting 20
    // seconds for the guard.
    auto stop = makeListener([&](const EventPtr&) { loop->stop(); });
    loader->contentLoaderInfo()->addEventListener(IoEventType::COMPLETE, stop);
    loader->contentLoaderInfo()->addEventListener(IoErrorEvent::IO_ERROR, stop);
    // A guard against a hang, not a timing check.
    CallbackId guard = loop->setTimeout(20000, [&] { loop->stop(); });

    loader->loadBytes(ByteBuffer(encodeTestJpeg(64, 32)));
    EXPECT_TRUE(notices.types.empty());
    loop->run();
    loop->cancel(guard);

    EXPECT_THAT(notices.types, ::testing::ElementsAre("complete"));
    ASSERT_NE(loader->content(), nullptr);
    EXPECT_EQ(loader->content()->width(), 64u);
  }
  Runtime::install(previous);
}

// The loop shut down while decodings run on the workers and another thread keeps posting; the
// loaders outlive it. Nothing is reported afterwards and nothing is touched after it is freed.
TEST(LoaderOnUvLoop, ALoopDestroyedWhileDecodingAndBeingPostedToLeavesEverythingSound) {
  // A large picture, so that decodings are likely to be still running when the loop is destroyed.
  const ByteBuffer picture(encodeTestJpeg(1024, 1024));
  auto loop = std::make_shared<UvLoop>();
  std::shared_ptr<Runtime> previous = Runtime::install(std::make_shared<Runtime>(loop));
  std::vector<std::shared_ptr<Loader>> loaders;
  // Held by pointer because the listeners capture the address of their Notices, which must not
  // move when the vector grows.
  std::vector<std::unique_ptr<Notices>> notices;
  for (int i = 0; i < 8; ++i) {
    loaders.push_back(std::make_shared<Loader>());
    notices.push_back(std::make_unique<Notices>());
    notices.back()->listenTo(*loaders.back()->contentLoaderInfo());
    loaders.back()->loadBytes(picture);
  }
  std::shared_ptr<PostTarget> target = loop->postTarget();
  std::atomic<bool> posting{true};
  // The thread holds its own reference to the post target, which outlives the loop, but only
  // borrows the flag, so it must be joined before the flag goes out of scope.
  std::thread poster([target, &posting] {
    // Ends when the flag is cleared or when post returns false.
    while (posting && target->post([] {})) {
    }
  });
  // Lets go of the test's runtime and with it that runtime's hold on the loop, which leaves the
  // local pointer as the last owner.
  Runtime::install(previous);
  loop.reset();  // the last owner: waits for the decodings under way
  posting = false;
  poster.join();
  EXPECT_FALSE(target->open());
  loaders.clear();  // after their loop
  for (const auto& heard : notices) {
    EXPECT_TRUE(heard->types.empty());
  }
}

}  // namespace
}  // namespace dw::rt
