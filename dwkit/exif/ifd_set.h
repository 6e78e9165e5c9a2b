// The five directories of one EXIF parse: primary, exif, gps, thumbnail and interoperability.
// Each slot holds an IFD or nothing. Only the parser (ExifInfo) fills the primary slot; callers
// may set the other four.
#pragma once

#include <optional>

#include "dwkit/exif/ifd.h"

namespace dw::exif {

class ExifInfo;

class IFDSet {
 public:
  IFDSet() = default;

  const std::optional<IFD>& primary() const { return m_primary; }
  const std::optional<IFD>& exif() const { return m_exif; }
  const std::optional<IFD>& gps() const { return m_gps; }
  const std::optional<IFD>& thumbnail() const { return m_thumbnail; }
  const std::optional<IFD>& interoperability() const { return m_interoperability; }

  void setExif(std::optional<IFD> ifd) { m_exif = std::move(ifd); }
  void setGps(std::optional<IFD> ifd) { m_gps = std::move(ifd); }
  void setThumbnail(std::optional<IFD> ifd) { m_thumbnail = std::move(ifd); }
  void setInteroperability(std::optional<IFD> ifd) { m_interoperability = std::move(ifd); }

 private:
  friend class ExifInfo;  // fills the primary slot and edits the directories' properties

  std::optional<IFD> m_primary;
  std::optional<IFD> m_exif;
  std::optional<IFD> m_gps;
  std::optional<IFD> m_thumbnail;
  std::optional<IFD> m_interoperability;
};

}  // namespace dw::exif
