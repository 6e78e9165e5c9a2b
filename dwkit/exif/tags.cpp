#include "dwkit/exif/tags.h"

namespace dw::exif {

const Tags::Level Tags::levels[5] = {
    {PRIMARY, &Tags_PRIMARY::data},
    {EXIF, &Tags_EXIF::data},
    {GPS, &Tags_GPS::data},
    {INTEROPERABILITY, &Tags_INTEROPERABILITY::data},
    {THUMBNAIL, &Tags_THUMBNAIL::data},
};

const TagTable* Tags::getSet(std::string_view name) {
  for (const Level& level : levels) {
    if (level.name == name) {
      return level.table;
    }
  }
  return nullptr;
}

}  // namespace dw::exif
