/*
 * Runs the reader against real files in a temporary directory, and the hexadecimal parsers against
 * a table. The fixture writes a well-formed file, a broken one and a text file above the
 * "application" folder, which the tests then reach from two different roots.
 */
#include "dwkit/shell/resource_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/testing/temp_dir.h"

namespace dw::shell {
namespace {

class ResourceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const rt::File root(m_dir.path());
    root.resolvePath("application")->createDirectory();
    rt::writeFileSafely(*root.resolvePath("application/ok.xml"),
                        "<colors><color rgb=\"0\"/></colors>");
    // The inner element is left unclosed, which makes this file malformed.
    rt::writeFileSafely(*root.resolvePath("application/broken.xml"), "<colors><color></colors>");
    rt::writeFileSafely(*root.resolvePath("about.txt"), "\n\nENGINEERING:A\n");
  }
  // The test framework builds a new fixture for each test, so no test sees files another one
  // changed.
  rt::testing::TempDir m_dir;
};

TEST_F(ResourceReaderTest, ReadsTextAndXmlBelowItsRoot) {
  const ResourceReader reader(m_dir.path());
  EXPECT_EQ(reader.readText("about.txt"), "\n\nENGINEERING:A\n");
  EXPECT_EQ(reader.readXml("application/ok.xml").root().name(), "colors");
  // A ".." is fine as long as the resolved path stays below the root.
  EXPECT_EQ(reader.readXml("application/../application/ok.xml").root().name(), "colors");
}

TEST_F(ResourceReaderTest, RefusesPathsOutsideItsRootAndBadFiles) {
  // The root is one folder lower here, so "../about.txt" names a file that exists and must still
  // be refused.
  const ResourceReader reader(m_dir.path() + "/application");
  EXPECT_THROW(reader.readText("../about.txt"), rt::InvalidArgumentError);
  // An absolute path stays below the root too.
  EXPECT_THROW(reader.readText("/etc/passwd"), rt::Error);
  EXPECT_THROW(reader.readText("missing.xml"), rt::IoError);
  EXPECT_THROW(reader.readText("."), rt::IoError);  // a directory is not a file
  // Caught by hand because the message must name the file, which EXPECT_THROW does not check.
  try {
    reader.readXml("broken.xml");
    FAIL() << "broken XML was accepted";
  } catch (const rt::InvalidArgumentError& error) {
    EXPECT_NE(error.message().find("broken.xml"), std::string::npos) << error.message();
  }
}

TEST(ResourceReader, ParsesHexNumbersAndColoursWithoutLeadingZeros) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> colour;
  };
  // "1000000" would fit the 32-bit result but has seven digits, one more than a colour may have.
  const Case cases[] = {
      {"0", 0x000000},        {"ff", 0x0000ff},      {"ff00", 0x00ff00},
      {"ffff", 0x00ffff},     {"00ff00", 0x00ff00},  {"FFFFFF", 0xffffff},
      {"ff0000", 0xff0000},   {"", std::nullopt},    {"1000000", std::nullopt},
      {"0x10", std::nullopt}, {"#ff", std::nullopt}, {"-1", std::nullopt},
      {"fg", std::nullopt},   {" ff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResourceReader::parseRgbColor(c.text), c.colour);
  }
  EXPECT_EQ(ResourceReader::parseHex("fb04"), 0xfb04u);
  // Sixteen digits fill all 64 bits; the seventeen-digit text below is refused by its length.
  EXPECT_EQ(ResourceReader::parseHex("ffffffffffffffff"), UINT64_MAX);
  EXPECT_EQ(ResourceReader::parseHex("10000000000000000"), std::nullopt);
}

}  // namespace
}  // namespace dw::shell
