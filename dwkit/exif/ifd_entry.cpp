#include "dwkit/exif/ifd_entry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "dwkit/exif/internal/raw_value.h"
#include "dwkit/runtime/errors.h"

namespace dw::exif {

struct IFDEntry::Decoded {
  Value original;
  Value quotients;
  bool hasQuotients = false;

  const Value& data() const { return hasQuotients ? quotients : original; }
};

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
  if (type != nullptr && static_cast<std::uint64_t>(count) * type->size > 4) {
    bytes.setPosition(base + internal::load32(entry + 8, little));  // below 2^33: no wrap
    bytes.require(static_cast<std::uint64_t>(count) * type->size);
    value = bytes.bytes().data() + bytes.position();
  }
  *this = IFDEntry(DirectoryKey(), tagSet, internal::load16(entry, little), typeID, type, count,
                   entry + 8, value, little);
  materialize();  // the buffer's bytes may go once this returns
  bytes.setPosition(start + 12);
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
  setOriginalData(obj.data);
}

IFDEntry::IFDEntry(DirectoryKey, const IFDEntry& other) : m_tagSet(other.m_tagSet) {
  copyFrom(other);
}

IFDEntry::IFDEntry(const IFDEntry& other) : m_tagSet(other.m_tagSet) {
  if (other.m_source == Source::EXTERNAL) {
    other.decoded();  // the copy takes the value, not the bytes that its directory keeps
  }
  copyFrom(other);
  if (m_source == Source::EXTERNAL) {
    m_source = Source::NONE;
    m_external = nullptr;
  }
}

IFDEntry& IFDEntry::operator=(const IFDEntry& other) {
  if (this != &other) {
    IFDEntry copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IFDEntry& IFDEntry::operator=(IFDEntry&& other) noexcept {
  if (this != &other) {
    delete m_decoded.exchange(nullptr, std::memory_order_acq_rel);
    moveFrom(other);
  }
  return *this;
}

void IFDEntry::destroy(const Decoded* decoded) {
  delete decoded;
}

void IFDEntry::copyFields(const IFDEntry& other) {
  m_tagSet = other.m_tagSet;
  m_row = other.m_row;
  m_type = other.m_type;
  m_external = other.m_external;
  m_numData = other.m_numData;
  m_tagID = other.m_tagID;
  m_typeID = other.m_typeID;
  std::memcpy(m_inline, other.m_inline, sizeof m_inline);
  m_source = other.m_source;
  m_littleEndian = other.m_littleEndian;
  m_isProperty = other.m_isProperty;
  m_fallbackLength = other.m_fallbackLength;
  std::memcpy(m_fallbackName, other.m_fallbackName, m_fallbackLength);
}

void IFDEntry::copyFrom(const IFDEntry& other) {
  copyFields(other);
  if (const Decoded* d = other.m_decoded.load(std::memory_order_acquire)) {
    m_decoded.store(new Decoded(*d), std::memory_order_release);
  }
}

void IFDEntry::moveFrom(IFDEntry& other) noexcept {
  copyFields(other);
  m_decoded.store(other.m_decoded.exchange(nullptr, std::memory_order_acq_rel),
                  std::memory_order_release);
  other.m_source = Source::NONE;
  other.m_external = nullptr;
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
  materialize();  // the value stays the one read with the old type
  m_typeID = id;
}

void IFDEntry::setNumData(std::uint32_t count) {
  materialize();  // the value stays the one read with the old count
  m_numData = count;
}

const Value& IFDEntry::originalData() const {
  return decoded().original;
}

const Value& IFDEntry::data() const {
  return decoded().data();
}

void IFDEntry::setOriginalData(Value value) {
  delete m_decoded.exchange(makeDecoded(std::move(value), m_type), std::memory_order_acq_rel);
  m_source = Source::NONE;
  m_external = nullptr;
}

const IFDEntry::Decoded* IFDEntry::makeDecoded(Value original, const ValueType* type) {
  auto d = std::make_unique<Decoded>();
  d->original = std::move(original);
  // The type record decides, so that setTypeID leaves the decoding as it was.
  if (type != nullptr && (type->id == TYPE_RATIONAL || type->id == TYPE_SRATIONAL)) {
    std::visit(
        [&d](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, URational> || std::is_same_v<T, SRational>) {
            d->quotients.emplace<double>(quotientOf(v));
            d->hasQuotients = true;
          } else if constexpr (std::is_same_v<T, std::vector<URational>> ||
                               std::is_same_v<T, std::vector<SRational>>) {
            std::vector<double>& out = d->quotients.emplace<std::vector<double>>();
            out.reserve(v.size());
            for (const auto& pair : v) {
              out.push_back(quotientOf(pair));
            }
            d->hasQuotients = true;
          }
        },
        d->original.storage());
  }
  return d.release();
}

const IFDEntry::Decoded& IFDEntry::decoded() const {
  if (const Decoded* d = m_decoded.load(std::memory_order_acquire)) {
    return *d;
  }
  if (m_source == Source::NONE) {
    static const Decoded s_none;
    return s_none;
  }
  const Decoded* mine =
      makeDecoded(internal::decodeRaw(valueBytes(), m_type->id, m_numData, m_littleEndian), m_type);
  const Decoded* expected = nullptr;
  if (m_decoded.compare_exchange_strong(expected, mine, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    return *mine;
  }
  delete mine;  // another thread decoded it first
  return *expected;
}

void IFDEntry::materialize() {
  if (m_source != Source::NONE) {
    decoded();
    m_source = Source::NONE;
    m_external = nullptr;
  }
}

}  // namespace dw::exif
