/*
 * Writes real files in a temporary directory through the stream, then compares the raw bytes on
 * disk or what a reading stream hands back. Writers are closed before the content is checked.
 * Literals with a NUL byte inside are given an explicit length, because a plain C string would end
 * at the NUL.
 */
#include "dwkit/runtime/files/file_stream.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/testing/temp_dir.h"

namespace dw::rt {
namespace {

using testing::contentOf;

TEST(FileStream, TheThreeTextFormsRoundTrip) {
  testing::TempDir tmp;
  File file(tmp.path() + "/texts");
  const std::string utf = "2.0 \xC3\xA9\xE2\x82\xAC";  // "2.0 é€"
  {
    FileStream out;
    out.open(file, FileMode::WRITE);
    out.writeUTF(utf);
    out.writeUTFBytes("raw \xF0\x9F\x93\xB7");
    out.writeMultiByte("caf\xC3\xA9 \xE2\x82\xAC", "ISO-8859-1");  // € is not in the set
    out.close();
  }
  std::string bytes = contentOf(file);
  // Four ASCII bytes, two for é and three for € make 9, although the text has only 6 characters.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x00\x09", 2)) << "big-endian byte count";
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "caf\xE9 ?");

  FileStream in;
  in.open(file, FileMode::READ);
  EXPECT_EQ(in.readUTF(), utf);
  EXPECT_EQ(in.readUTFBytes(8), "raw \xF0\x9F\x93\xB7");
  EXPECT_EQ(in.readMultiByte(6, "iso-8859-1"), "caf\xC3\xA9 ?");
  EXPECT_EQ(in.bytesAvailable(), 0u);
  // Even a read of zero bytes at the end of the file must refuse an unknown charset.
  EXPECT_THROW(in.readMultiByte(0, "koi8-r"), InvalidArgumentError);
}

TEST(FileStream, IllFormedUtf8IsHandedOnUnrepairedForItsReaderToRefuse) {
  testing::TempDir tmp;
  File file(tmp.path() + "/corrupt");
  // An overlong "/", a surrogate and a stray byte: a repaired text would hide the corruption
  // from the JSON or XML parser that reads it next.
  const std::string bytes = "{\"a\":\"\xC0\xAF\xED\xA0\x80\xFF\"}";
  FileStream out;
  out.open(file, FileMode::WRITE);
  // Three copies of the same 14 bytes, the first behind a length prefix, give each text read its
  // own copy.
  out.writeUTF(bytes);
  out.writeBytes(bytes);
  out.writeBytes(bytes);
  out.close();
  FileStream in;
  in.open(file, FileMode::READ);
  EXPECT_EQ(in.readUTF(), bytes);
  EXPECT_EQ(in.readUTFBytes(bytes.size()), bytes);
  EXPECT_EQ(in.readMultiByte(bytes.size(), "UTF-8"), bytes);
}

TEST(FileStream, TheVersionFileHasItsFiveBytes) {
  testing::TempDir tmp;
  File file(tmp.path() + "/version");
  FileStream out;
  out.open(file, FileMode::WRITE);
  out.writeUTF("2.0");
  out.close();
  EXPECT_EQ(contentOf(file), std::string("\x00\x03\x32\x2E\x30", 5));
}

TEST(FileStream, ShortOrLyingInputThrowsAndKeepsThePosition) {
  testing::TempDir tmp;
  struct Case {
    const char* label;
    std::string bytes;
  };
  // The first two cases fail before a length is known. In the others the prefix is read and must
  // be given back: 0xFFFF claims 65535 bytes and 0x0004 claims 4, with 3 left each time.
  const Case cases[] = {
      {"empty file", ""},
      {"half a prefix", std::string("\x00", 1)},
      {"prefix claims more than is left", std::string("\xFF\xFF"
                                                      "abc",
                                                      5)},
      {"prefix one byte too long", std::string("\x00\x04"
                                               "abc",
                                               5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    File file(tmp.path() + "/bad");
    FileStream out;
    out.open(file, FileMode::WRITE);
    out.writeBytes(c.bytes);
    out.close();
    FileStream in;
    in.open(file, FileMode::READ);
    EXPECT_THROW(in.readUTF(), IoError);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_THROW(in.readUTFBytes(c.bytes.size() + 1), IoError);
    // The count has to be refused before the result string is made; an allocation failure would be
    // another exception type and fail the test.
    EXPECT_THROW(in.readBytes(UINT64_MAX), IoError) << "must not try to allocate";
  }
}

TEST(FileStream, ModesDecideWhereBytesGo) {
  testing::TempDir tmp;
  File file(tmp.path() + "/log");
  FileStream s;
  EXPECT_THROW(s.open(file, FileMode::READ), IoError) << "read needs an existing file";
  EXPECT_THROW(s.open(file, "sideways"), InvalidArgumentError);
  EXPECT_THROW(s.readByte(), IoError) << "closed";

  s.open(file, FileMode::APPEND);  // made if missing
  s.writeUTFBytes("ab");
  s.close();
  s.open(file, FileMode::APPEND);
  s.writeUTFBytes("cd");
  EXPECT_THROW(s.readByte(), IoError) << "append cannot read";
  s.close();
  EXPECT_EQ(contentOf(file), "abcd");

  s.open(file, FileMode::UPDATE);  // keeps the content, writes over it
  // The read moves the shared position to 1, so "XY" replaces "bc" and "d" stays. Position 4 is
  // then the end, where 0x6566 adds "ef", high byte first.
  EXPECT_EQ(s.readByte(), 'a');
  s.writeUTFBytes("XY");
  s.setPosition(4);
  s.writeUnsignedShort(0x6566);
  s.close();
  EXPECT_EQ(contentOf(file), "aXYdef");

  s.open(file, FileMode::READ);
  EXPECT_THROW(s.writeByte(1), IoError) << "read cannot write";
  s.close();
  s.open(file, FileMode::WRITE);  // empties
  s.close();
  EXPECT_EQ(file.size(), 0u);

  std::string tooLong(70000, 'x');
  s.open(file, FileMode::WRITE);
  // The refusal must come before any byte is written: the later size of 65537 is only the 2-byte
  // prefix and the 65535 bytes of the next call.
  EXPECT_THROW(s.writeUTF(tooLong), InvalidArgumentError);
  s.writeUTF(tooLong.substr(0, 65535));
  s.close();
  EXPECT_EQ(file.size(), 65537u);
  EXPECT_THROW(s.open(File(tmp.path()), FileMode::READ), IoError) << "a directory";
}

// The overlong pair gives two marks and the surrogate three, one for each byte, whereas the cut
// sequence E2 82 is a valid beginning and gives a single mark. The "x" that breaks it off must
// survive.
TEST(FileStream, SingleByteTextWritesOneQuestionMarkPerIllFormedPart) {
  testing::TempDir tmp;
  File file(tmp.path() + "/latin1");
  FileStream out;
  out.open(file, FileMode::WRITE);
  // An overlong "A", a surrogate, a cut sequence before "x", then a well-formed "é".
  out.writeMultiByte("\xC1\x81|\xED\xA0\x80|\xE2\x82x|\xC3\xA9", "iso-8859-1");
  out.close();
  EXPECT_EQ(contentOf(file), "??|???|?x|\xE9");
}

}  // namespace
}  // namespace dw::rt
