/*
 * Builds a directory entry that owns its decoded value, either from 12 bytes in a buffer or from
 * values a caller supplies. The buffer constructor finds where the value lies and checks that it
 * is in range, then passes raw pointers to the keyed constructor, which decodes them; the Record
 * constructor takes the value as given. Both look the name up in the tag table or generate a
 * fallback, and both let setQuotients derive the real numbers for rational types. That step reads
 * m_type and m_original, so those two must be set before it runs.
 */
#include "dwkit/exif/ifd_entry.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dwkit/exif/internal/raw_value.h"
#include "dwkit/runtime/platform/errors.h"

namespace dw::exif {

namespace {

double quotient(double numerator, double denominator) {
  if (denominator == 0) {
    // IEEE 754 division by zero, spelled out so that no sanitizer mistakes it for a fault.
    if (numerator == 0) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    // The numerator's sign alone picks the infinity: 1/0 gives plus, -1/0 gives minus.
    return numerator > 0 ? std::numeric_limits<double>::infinity()
                         : -std::numeric_limits<double>::infinity();
  }
  return numerator / denominator;
}

template <typename Pair>
double quotientOf(const Pair& p) {
  return quotient(static_cast<double>(p.numerator), static_cast<double>(p.denominator));
}

}  // namespace

IFDEntry::IFDEntry(rt::ByteBuffer& bytes, const TagTable& tagSet, std::uint64_t base)
    : m_tagSet(&tagSet) {
  const std::uint64_t start = bytes.position();
  bytes.require(12);
  const std::uint8_t* entry = bytes.bytes().data() + start;
  const bool little = bytes.endian() == rt::Endian::LITTLE;
  const std::uint16_t typeID = internal::load16(entry + 2, little);
  const ValueType* type = valueTypeById(typeID);
  const std::uint32_t count = internal::load32(entry + 4, little);
  const std::uint8_t* value = nullptr;
  // Widening the count first matters: 0x40000000 LONGs take 2^32 bytes, which would wrap to 0 in
  // 32 bits and pass for an inline value. An unknown type skips the block, so its offset is never
  // followed.
  if (type != nullptr && static_cast<std::uint64_t>(count) * type->size > 4) {
    bytes.setPosition(base + internal::load32(entry + 8, little));  // below 2^33: no wrap
    bytes.require(static_cast<std::uint64_t>(count) * type->size);
    value = bytes.bytes().data() + bytes.position();
  }
  *this = IFDEntry(DirectoryKey(), tagSet, internal::load16(entry, little), typeID, type, count,
                   entry + 8, value, little);
  // Reading the value may have moved the position far away; the next entry starts right after this
  // one's 12 bytes.
  bytes.setPosition(start + 12);
}

IFDEntry::IFDEntry(DirectoryKey, const TagTable& tagSet, std::uint16_t tagID, std::uint16_t typeID,
                   const ValueType* type, std::uint32_t count, const std::uint8_t* field,
                   const std::uint8_t* value, bool littleEndian)
    : m_tagSet(&tagSet),
      m_row(tagSet.find(tagID)),
      m_type(type),
      m_original(type != nullptr ? internal::decodeRaw(value != nullptr ? value : field, type->id,
                                                       count, littleEndian)
                                 : Value()),
      m_numData(count),
      m_tagID(tagID),
      m_typeID(typeID) {
  if (type != nullptr && (type->id == TYPE_RATIONAL || type->id == TYPE_SRATIONAL)) {
    setQuotients();
  }
  if (!hasStaticName()) {
    writeFallbackName();
  }
}

IFDEntry::IFDEntry(const Record& obj) : m_tagSet(obj.tagSet) {
  if (m_tagSet == nullptr) {
    throw rt::InvalidArgumentError("IFDEntry record has no tagSet.");
  }
  m_tagID = obj.tagID;
  lookUpName();
  // A text overrides the given type and count: "abc" is stored as ASCII with 3, without the NUL
  // that a file's count would include.
  if (const std::string* text = obj.data.getIf<std::string>()) {
    m_typeID = TYPE_ASCII;
    m_numData = static_cast<std::uint32_t>(text->size());
  } else {
    m_typeID = obj.typeID;
    m_numData = obj.numData;
  }
  m_type = valueTypeById(m_typeID);
  setOriginalData(obj.data);
}

void IFDEntry::lookUpName() {
  m_row = m_tagSet->find(m_tagID);
  if (!hasStaticName()) {
    writeFallbackName();
  }
}

void IFDEntry::writeFallbackName() {
  static constexpr char PREFIX[] = "UnknownTag_0x";
  static constexpr char HEX[] = "0123456789abcdef";
  std::memcpy(m_fallbackName, PREFIX, sizeof PREFIX - 1);
  std::uint8_t n = sizeof PREFIX - 1;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (m_tagID >> shift) & 0xF;
    // Leading zeros are dropped but the last digit is always written: 0x001f gives "1f" and 0
    // gives "0". The prefix's 13 characters and four digits fit the 18-byte array.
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

void IFDEntry::setTypeID(std::uint16_t id) {
  m_typeID = id;  // the value stays the one read with the old type
}

void IFDEntry::setNumData(std::uint32_t count) {
  m_numData = count;  // the value stays the one read with the old count
}

void IFDEntry::setOriginalData(Value value) {
  m_original = std::move(value);
  setQuotients();
}

void IFDEntry::setQuotients() {
  // Clearing first makes data() fall back to the value as read when the new value yields no
  // quotients.
  m_hasQuotients = false;
  m_quotients = Value();
  // The type record decides, so that setTypeID leaves the decoding as it was.
  if (m_type == nullptr || (m_type->id != TYPE_RATIONAL && m_type->id != TYPE_SRATIONAL)) {
    return;
  }
  if (const auto* one = m_original.getIf<URational>()) {
    m_quotients.emplace<double>(quotientOf(*one));
  } else if (const auto* one = m_original.getIf<SRational>()) {
    m_quotients.emplace<double>(quotientOf(*one));
  } else if (const auto* many = m_original.getIf<std::vector<URational>>()) {
    // An empty array still counts as having quotients, so data() gives an empty array of doubles,
    // not of pairs.
    setQuotientsOf(*many);
  } else if (const auto* many = m_original.getIf<std::vector<SRational>>()) {
    setQuotientsOf(*many);
  } else {
    return;
  }
  m_hasQuotients = true;
}

template <typename Pair>
void IFDEntry::setQuotientsOf(const std::vector<Pair>& pairs) {
  std::vector<double> out;
  out.reserve(pairs.size());
  for (const Pair& pair : pairs) {
    out.push_back(quotientOf(pair));
  }
  m_quotients = Value(std::move(out));
}

}  // namespace dw::exif
