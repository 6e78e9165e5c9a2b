#include "dwkit/exif/tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dw::exif {
namespace {

TEST(Tags, GetSetByExactLowerCaseName) {
  EXPECT_EQ(Tags::getSet(Tags::PRIMARY), &Tags_PRIMARY::data);
  EXPECT_EQ(Tags::getSet(Tags::EXIF), &Tags_EXIF::data);
  EXPECT_EQ(Tags::getSet(Tags::GPS), &Tags_GPS::data);
  EXPECT_EQ(Tags::getSet(Tags::INTEROPERABILITY), &Tags_INTEROPERABILITY::data);
  EXPECT_EQ(Tags::getSet(Tags::THUMBNAIL), &Tags_THUMBNAIL::data);
  EXPECT_EQ(Tags::getSet("thumbnail"), &Tags_THUMBNAIL::data);
  for (const char* name : {"PRIMARY", "Exif", "", "gps ", "interop"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Tags::getSet(name), nullptr);
  }
}

TEST(Tags, TableSizesAndLevels) {
  struct Case {
    const TagTable& table;
    std::size_t rows;
    const char* level;
  };
  const Case cases[] = {
      {Tags_PRIMARY::data, 32, "0th IFD TIFF Tags"},
      {Tags_THUMBNAIL::data, 32, "1th IFD TIFF Tags"},
      {Tags_EXIF::data, 69, "0th IFD Exif Private Tags"},
      {Tags_GPS::data, 31, "0th IFD GPS Info Tags"},
      {Tags_INTEROPERABILITY::data, 1, "0th IFD Interoperability Tags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(c.table.rows().size(), c.rows);
    EXPECT_EQ(c.table.level(), c.level);
    for (std::size_t i = 1; i < c.table.rows().size(); ++i) {
      EXPECT_LT(c.table.rows()[i - 1].id, c.table.rows()[i].id);
    }
    for (const TagRow& row : c.table.rows()) {
      EXPECT_EQ(c.table.find(row.id), &row);
      EXPECT_EQ(std::stoul(std::string(row.idText), nullptr, 16), row.id);
    }
  }
}

TEST(Tags, PrimaryAndThumbnailShareFieldNames) {
  const auto primary = Tags_PRIMARY::data.rows();
  const auto thumbnail = Tags_THUMBNAIL::data.rows();
  ASSERT_EQ(primary.size(), thumbnail.size());
  for (std::size_t i = 0; i < primary.size(); ++i) {
    EXPECT_EQ(primary[i].id, thumbnail[i].id);
    EXPECT_EQ(primary[i].fieldName, thumbnail[i].fieldName);
  }
}

TEST(Tags, NamesThatDepartFromTheStandards) {
  struct Case {
    const TagTable& table;
    std::uint16_t id;
    const char* fieldName;  // null: the table lacks the id
  };
  const Case cases[] = {
      {Tags_EXIF::data, 0x8833, "ISOSpeed"},
      {Tags_EXIF::data, 0x8827, "ISOSpeedRatings"},
      {Tags_EXIF::data, 0xa435, "LensSerialNumber"},
      {Tags_EXIF::data, 0xa005, "InteroperabilityIFDPointer"},
      {Tags_EXIF::data, 0xa500, nullptr},  // gamma (EXIF 2.3) is left out
      {Tags_GPS::data, 0x001f, nullptr},   // horizontal positioning error is left out
      {Tags_GPS::data, 0x0000, "GPSVersionID"},
      {Tags_PRIMARY::data, 0x8769, "ExifIFDPointer"},
      {Tags_PRIMARY::data, 0x8825, "GPSInfoIFDPointer"},
      {Tags_THUMBNAIL::data, 0x0201, "JPEGInterchangeFormat"},
      {Tags_THUMBNAIL::data, 0x0202, "JPEGInterchangeFormatLength"},
      {Tags_INTEROPERABILITY::data, 0x0001, "InteroperabilityIndex"},
      {Tags_INTEROPERABILITY::data, 0x0002, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TagRow* row = c.table.find(c.id);
    if (c.fieldName == nullptr) {
      EXPECT_EQ(row, nullptr);
      EXPECT_TRUE(c.table.rowsWithId(c.id).empty());
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->fieldName, c.fieldName);
      EXPECT_EQ(c.table.rowsWithId(c.id).size(), 1u);
    }
  }
}

// The built-in tables must equal the transcribed CSVs they were generated from.
TEST(Tags, TablesEqualTheirSourceData) {
  const std::filesystem::path dir = std::filesystem::path(DWKIT_TEST_DATA_DIR) / "exif-tags";
  if (!std::filesystem::exists(dir)) {
    GTEST_SKIP() << "no tag data in " << dir;
  }
  for (const std::string_view name :
       {Tags::PRIMARY, Tags::EXIF, Tags::GPS, Tags::INTEROPERABILITY, Tags::THUMBNAIL}) {
    SCOPED_TRACE(name);
    std::ifstream in(dir / (std::string(name) + ".csv"));
    ASSERT_TRUE(in);
    std::string line;
    std::getline(in, line);  // header
    const auto rows = Tags::getSet(name)->rows();
    std::size_t i = 0;
    while (std::getline(in, line)) {
      if (line.empty()) {
        continue;
      }
      std::vector<std::string> cells;
      std::stringstream cellStream(line);
      for (std::string cell; std::getline(cellStream, cell, ',');) {
        cells.push_back(cell);
      }
      ASSERT_EQ(cells.size(), 7u) << line;
      ASSERT_LT(i, rows.size());
      const TagRow& row = rows[i++];
      EXPECT_EQ(row.idText, cells[0]);
      EXPECT_EQ(row.fieldName, cells[1]);
      EXPECT_EQ(row.tagName, cells[2]);
      EXPECT_EQ(row.compressed, cells[3]);
      EXPECT_EQ(row.chunky, cells[4]);
      EXPECT_EQ(row.planar, cells[5]);
      EXPECT_EQ(row.ycc, cells[6]);
    }
    EXPECT_EQ(i, rows.size());
  }
}

}  // namespace
}  // namespace dw::exif
