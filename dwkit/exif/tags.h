// The registry of the five EXIF tag tables, one holder per directory kind. The walk of a JPEG's
// EXIF block finds the table for each directory by its name:
//
// clang-format off
//   const dw::exif::TagTable* table = dw::exif::Tags::getSet(dw::exif::Tags::GPS);
// clang-format on
//
// The tables follow EXIF 2.2 plus twelve tags of EXIF 2.3 (0x8830-0x8835, 0xa430-0xa435); tag
// 0x8827 keeps the name ISOSpeedRatings. They are made at compile time and only read.
#pragma once

#include <string_view>

#include "dwkit/exif/tag_table.h"

namespace dw::exif {

// "0th IFD TIFF Tags": the 32 tags of the primary image's directory.
struct Tags_PRIMARY {
  static const TagTable data;
};
// "1th IFD TIFF Tags": the same 32 tags with the thumbnail's support levels.
struct Tags_THUMBNAIL {
  static const TagTable data;
};
// "0th IFD Exif Private Tags": 69 tags.
struct Tags_EXIF {
  static const TagTable data;
};
// "0th IFD GPS Info Tags": 31 tags.
struct Tags_GPS {
  static const TagTable data;
};
// "0th IFD Interoperability Tags": 1 tag.
struct Tags_INTEROPERABILITY {
  static const TagTable data;
};

class Tags {
 public:
  // The directory names, which are also the keys of getSet.
  static constexpr std::string_view PRIMARY = "primary";
  static constexpr std::string_view EXIF = "exif";
  static constexpr std::string_view GPS = "gps";
  static constexpr std::string_view INTEROPERABILITY = "interoperability";
  static constexpr std::string_view THUMBNAIL = "thumbnail";

  // The table of a directory name, or null for any other name (names are exact and lower-case).
  static const TagTable* getSet(std::string_view name);

 private:
  struct Level {
    std::string_view name;
    const TagTable* table;
  };
  static const Level levels[5];
};

}  // namespace dw::exif
