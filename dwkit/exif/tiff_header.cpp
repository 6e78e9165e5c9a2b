#include "dwkit/exif/tiff_header.h"

namespace dw::exif {

TIFFHeader::TIFFHeader(rt::ByteBuffer& bytes) : m_position(bytes.position()) {
  bytes.require(8);
  // "II" and "MM" read the same in either order, so the buffer's current order does not matter.
  m_endian = bytes.readUnsignedShort() == INTEL_ENDIAN ? rt::Endian::LITTLE : rt::Endian::BIG;
  bytes.setEndian(m_endian);
  m_mark = bytes.readUnsignedShort();
  m_firstIFDOffset = bytes.readUnsignedInt();
}

}  // namespace dw::exif
