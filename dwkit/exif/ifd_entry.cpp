#include "dwkit/exif/ifd_entry.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "dwkit/runtime/errors.h"

namespace dw::exif {

namespace {

double quotient(double numerator, double denominator) {
  if (denominator == 0) {
    // IEEE 754 division by zero, spelled out so that no sanitizer mistakes it for a fault.
    if (numerator == 0) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    return numerator > 0 ? std::numeric_limits<double>::infinity()
                         : -std::numeric_limits<double>::infinity();
  }
  return numerator / denominator;
}

template <typename Pair>
double quotientOf(const Pair& p) {
  return quotient(static_cast<double>(p.numerator), static_cast<double>(p.denominator));
}

// Reads `count` values with `readOne` into `value`, in place; the caller has checked that they
// fit.
template <typename T, typename ReadOne>
void readArray(Value& value, std::uint32_t count, ReadOne readOne) {
  std::vector<T>& out = value.emplace<std::vector<T>>();
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back(readOne());
  }
}

}  // namespace

IFDEntry::IFDEntry(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base)
    : m_tagSet(&tagSet) {
  m_tagID = bytes.readUnsignedShort();
  lookUpName();
  m_typeID = bytes.readUnsignedShort();
  m_type = valueTypeById(m_typeID);
  m_numData = bytes.readUnsignedInt();
  bytes.require(4);
  const std::uint64_t next = bytes.position() + 4;
  if (m_type != nullptr) {
    const std::uint64_t total = static_cast<std::uint64_t>(m_numData) * m_type->size;
    if (total > 4) {
      const std::uint64_t offset = bytes.readUnsignedInt();
      bytes.setPosition(base + offset);  // base and offset are below 2^33: no wrap
      bytes.require(total);              // before anything is allocated
    }
    readValue(bytes);
    decode();
  }
  bytes.setPosition(next);
}

IFDEntry::IFDEntry(const Record& obj) : m_tagSet(obj.tagSet) {
  if (m_tagSet == nullptr) {
    throw rt::InvalidArgumentError("IFDEntry record has no tagSet.");
  }
  m_tagID = obj.tagID;
  lookUpName();
  if (const std::string* text = obj.data.getIf<std::string>()) {
    m_typeID = TYPE_ASCII;
    m_numData = static_cast<std::uint32_t>(text->size());
  } else {
    m_typeID = obj.typeID;
    m_numData = obj.numData;
  }
  m_type = valueTypeById(m_typeID);
  m_originalData = obj.data;
  decode();
}

void IFDEntry::lookUpName() {
  m_row = m_tagSet->find(m_tagID);
  if (hasStaticName()) {
    return;
  }
  static constexpr char PREFIX[] = "UnknownTag_0x";
  static constexpr char HEX[] = "0123456789abcdef";
  std::memcpy(m_fallbackName, PREFIX, sizeof PREFIX - 1);
  std::uint8_t n = sizeof PREFIX - 1;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (m_tagID >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      m_fallbackName[n++] = HEX[digit];
      started = true;
    }
  }
  m_fallbackLength = n;
}

std::span<const TagRow> IFDEntry::tag() const {
  return m_row ? std::span<const TagRow>(m_row, 1) : std::span<const TagRow>();
}

std::string_view IFDEntry::tagName() const {
  if (hasStaticName()) {
    return m_row->fieldName;
  }
  return {m_fallbackName, m_fallbackLength};
}

void IFDEntry::setOriginalData(Value value) {
  m_originalData = std::move(value);
  decode();
}

void IFDEntry::readValue(rt::ByteBuffer& bytes) {
  const std::uint32_t count = m_numData;
  if (m_typeID == TYPE_ASCII) {
    const std::span<const std::uint8_t> raw = bytes.readSpan(count);
    const void* nul = std::memchr(raw.data(), 0, raw.size());
    const std::size_t length =
        nul ? static_cast<const std::uint8_t*>(nul) - raw.data() : raw.size();
    m_originalData.emplace<std::string>(rt::decodeUtf8(raw.first(length)));
    return;
  }
  if (count == 1) {
    switch (m_typeID) {
      case TYPE_BYTE:
      case TYPE_UNDEFINED:
        m_originalData = std::uint32_t{bytes.readUnsignedByte()};
        return;
      case TYPE_SHORT:
        m_originalData = std::uint32_t{bytes.readUnsignedShort()};
        return;
      case TYPE_LONG:
        m_originalData = bytes.readUnsignedInt();
        return;
      case TYPE_RATIONAL: {
        const std::uint32_t numerator = bytes.readUnsignedInt();
        m_originalData = URational{numerator, bytes.readUnsignedInt()};
        return;
      }
      case TYPE_SBYTE:
        m_originalData = std::int32_t{bytes.readByte()};
        return;
      case TYPE_SSHORT:
        m_originalData = std::int32_t{bytes.readShort()};
        return;
      case TYPE_SLONG:
        m_originalData = bytes.readInt();
        return;
      case TYPE_SRATIONAL: {
        const std::int32_t numerator = bytes.readInt();
        m_originalData = SRational{numerator, bytes.readInt()};
        return;
      }
      case TYPE_FLOAT:
        m_originalData = bytes.readFloat();
        return;
      case TYPE_DOUBLE:
        m_originalData = bytes.readDouble();
        return;
      default:
        return;
    }
  }
  switch (m_typeID) {
    case TYPE_BYTE:
    case TYPE_UNDEFINED: {
      const std::span<const std::uint8_t> raw = bytes.readSpan(count);
      m_originalData.emplace<std::vector<std::uint8_t>>(raw.begin(), raw.end());
      return;
    }
    case TYPE_SHORT:
      readArray<std::uint16_t>(m_originalData, count, [&] { return bytes.readUnsignedShort(); });
      return;
    case TYPE_LONG:
      readArray<std::uint32_t>(m_originalData, count, [&] { return bytes.readUnsignedInt(); });
      return;
    case TYPE_RATIONAL:
      readArray<URational>(m_originalData, count, [&] {
        const std::uint32_t numerator = bytes.readUnsignedInt();
        return URational{numerator, bytes.readUnsignedInt()};
      });
      return;
    case TYPE_SBYTE:
      readArray<std::int8_t>(m_originalData, count, [&] { return bytes.readByte(); });
      return;
    case TYPE_SSHORT:
      readArray<std::int16_t>(m_originalData, count, [&] { return bytes.readShort(); });
      return;
    case TYPE_SLONG:
      readArray<std::int32_t>(m_originalData, count, [&] { return bytes.readInt(); });
      return;
    case TYPE_SRATIONAL:
      readArray<SRational>(m_originalData, count, [&] {
        const std::int32_t numerator = bytes.readInt();
        return SRational{numerator, bytes.readInt()};
      });
      return;
    case TYPE_FLOAT:
      readArray<float>(m_originalData, count, [&] { return bytes.readFloat(); });
      return;
    case TYPE_DOUBLE:
      readArray<double>(m_originalData, count, [&] { return bytes.readDouble(); });
      return;
    default:
      return;
  }
}

void IFDEntry::decode() {
  m_hasQuotients = false;
  m_quotients = Value();
  // The type record decides, so that setTypeID leaves the decoding as it was.
  if (m_type == nullptr || (m_type->id != TYPE_RATIONAL && m_type->id != TYPE_SRATIONAL)) {
    return;
  }
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, URational> || std::is_same_v<T, SRational>) {
          m_quotients.emplace<double>(quotientOf(v));
          m_hasQuotients = true;
        } else if constexpr (std::is_same_v<T, std::vector<URational>> ||
                             std::is_same_v<T, std::vector<SRational>>) {
          std::vector<double>& out = m_quotients.emplace<std::vector<double>>();
          out.reserve(v.size());
          for (const auto& pair : v) {
            out.push_back(quotientOf(pair));
          }
          m_hasQuotients = true;
        }
      },
      m_originalData.storage());
}

}  // namespace dw::exif
