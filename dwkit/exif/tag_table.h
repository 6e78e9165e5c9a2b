// One EXIF tag table: the rows that name the tags of one directory kind, with the standard's
// support levels. Tables are constant data built into the program (see tags.h for the five of
// them); directories and entries point at them and never own them.
//
// clang-format off
//   const dw::exif::TagRow* row = dw::exif::Tags_EXIF::data.find(0x829a);  // ExposureTime
// clang-format on
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dw::exif {

// One row of a tag table. Every text is static. Support levels are one letter each: "M"
// mandatory, "R" recommended, "O" optional, "N" not recorded, "J" in the JPEG marker.
struct TagRow {
  std::uint16_t id;             // the tag id
  std::string_view idText;      // the id as written in the table: "0x" and four lower-case digits
  std::string_view fieldName;   // the entry's name and the directory's property name
  std::string_view tagName;     // descriptive English name
  std::string_view compressed;  // support level for compressed (JPEG) images
  std::string_view chunky;      // support levels for uncompressed chunky, planar and YCbCr images
  std::string_view planar;
  std::string_view ycc;
};

class TagTable {
 public:
  // `rows` must be in ascending, unique order of id and `ids` their ids in the same order.
  // `slots` (256 of them) is a perfect hash of the ids: slot (id * multiplier mod 2^32) >> 24
  // holds the row index of that id, or 255. All outlive the table (static data).
  constexpr TagTable(std::string_view level, std::span<const TagRow> rows,
                     std::span<const std::uint16_t> ids, const std::uint8_t (&slots)[256],
                     std::uint32_t multiplier)
      : m_level(level), m_rows(rows), m_ids(ids), m_slots(slots), m_multiplier(multiplier) {}
  TagTable(const TagTable&) = delete;
  TagTable& operator=(const TagTable&) = delete;

  // The table's descriptive title, such as "0th IFD Exif Private Tags".
  constexpr std::string_view level() const { return m_level; }
  // Every row, in ascending order of id.
  constexpr std::span<const TagRow> rows() const { return m_rows; }

  // The row with this id, or null when the table lacks it: one hash slot, one comparison.
  constexpr const TagRow* find(std::uint16_t id) const {
    const std::uint8_t index = m_slots[static_cast<std::uint32_t>(id * m_multiplier) >> 24];
    return index < m_ids.size() && m_ids[index] == id ? &m_rows[index] : nullptr;
  }
  // The rows whose id equals `id`: one row, or none.
  constexpr std::span<const TagRow> rowsWithId(std::uint16_t id) const {
    const TagRow* row = find(id);
    return row ? std::span<const TagRow>(row, 1) : std::span<const TagRow>();
  }

 private:
  std::string_view m_level;
  std::span<const TagRow> m_rows;
  std::span<const std::uint16_t> m_ids;
  const std::uint8_t* m_slots;
  std::uint32_t m_multiplier;
};

}  // namespace dw::exif
