/*
 * Wraps one file descriptor with its own position and size, and turns typed reads and writes into
 * transfers of raw bytes. The read methods end in readRaw and the write methods in writeRaw; both
 * check the open mode first and move m_position only after the whole transfer succeeded. The size
 * is taken once at open and grows only through this stream's own writes, so bytes added by another
 * process later are not counted. Opening closes an earlier file first, through the same
 * closeDescriptor that close and the destructor use.
 */
#include "dwkit/runtime/files/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/internal/file_ops.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/internal/utf8.h"

namespace dw::rt {

namespace {

enum class Charset { LATIN1, UTF8 };

// Folds only A to Z by hand, so the result does not depend on the locale: "ISO-8859-1" and
// "Latin1" both give LATIN1.
Charset charsetOf(std::string_view name) {
  std::string lower;
  for (char c : name) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (lower == "iso-8859-1" || lower == "latin1") {
    return Charset::LATIN1;
  }
  if (lower == "utf-8" || lower == "utf8") {
    return Charset::UTF8;
  }
  throw InvalidArgumentError("Unsupported character set \"" + std::string(name) + "\".");
}

// A Latin-1 byte is its own code point, so values from 0x80 up need exactly two UTF-8 bytes. 0xE9
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

FileStream::FileStream() = default;

FileStream::~FileStream() {
  closeDescriptor();
}

// The file is opened during this call; only the notices wait for the loop. A bad mode is rethrown
// by the first handler, which must stand before the general one to keep it from becoming a notice.
void FileStream::openAsync(const File& file, std::string_view mode) {
  Loop& loop = Runtime::current().loop();
  try {
    openFile(file, mode);
  } catch (const InvalidArgumentError&) {
    throw;
  } catch (const std::exception& e) {
    // The message is copied into the closure because the exception is gone when the loop runs it.
    // Binding through m_life drops the notice if the stream dies first.
    loop.post(m_life.bind([this, text = std::string(e.what())] {
      dispatchEvent(std::make_shared<IoErrorEvent>(IoErrorEvent::IO_ERROR, false, false, text));
    }));
    return;
  }
  // Set only after openFile, whose closeDescriptor call resets the flag.
  m_async = true;
}

void FileStream::open(const File& file, std::string_view mode) {
  openFile(file, mode);
}

// The mode is settled before the old file is closed, so an unknown mode leaves the current file
// open, while a failed open leaves the stream closed. Members are filled in last, once nothing
// about the new descriptor can fail.
void FileStream::openFile(const File& file, std::string_view mode) {
  int flags;
  if (mode == FileMode::READ) {
    flags = O_RDONLY;
  } else if (mode == FileMode::WRITE) {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else if (mode == FileMode::APPEND) {
    flags = O_WRONLY | O_CREAT | O_APPEND;
  } else if (mode == FileMode::UPDATE) {
    flags = O_RDWR | O_CREAT;
  } else {
    throw InvalidArgumentError("Unknown file mode \"" + std::string(mode) + "\".");
  }
  closeDescriptor();
  const std::string& path = file.nativePath();
  int fd = internal::openRegularFile(internal::Place{path, file.confinementRoot()}, flags);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    internal::throwFileError("Cannot open", path, e);
  }
  m_fd = fd;
  m_mode = std::string(mode);
  m_path = path;
  m_size = static_cast<std::uint64_t>(st.st_size);
  m_position = mode == FileMode::APPEND ? m_size : 0;
}

void FileStream::close() {
  closeDescriptor();
}

// A second call sends no second notice, as m_fd is already -1 and m_async false.
void FileStream::closeDescriptor() {
  if (m_fd >= 0) {
    ::close(m_fd);
    // The stream may outlive the runtime, in which case there is no loop to post to. A notice
    // queued from the destructor is never delivered, since m_life dies with the stream.
    if (m_async && Runtime::isInstalled()) {
      Runtime::current().loop().post(
          m_life.bind([this] { dispatchEvent(std::make_shared<EventBase>(IoEventType::CLOSE)); }));
    }
  }
  m_async = false;
  m_fd = -1;
  m_mode.clear();
  m_position = 0;
  m_size = 0;
}

// Positions past the end are accepted: reads of one byte or more then fail, and a write there
// extends the file, leaving zero bytes in the gap.
void FileStream::setPosition(std::uint64_t position) {
  if (m_mode != FileMode::APPEND) {
    m_position = position;
  }
}

// The comparison keeps the unsigned subtraction from wrapping: position 10 in a file of 4 bytes
// gives 0, not a huge count.
std::uint64_t FileStream::bytesAvailable() const {
  return m_position < m_size ? m_size - m_position : 0;
}

void FileStream::requireReadable(std::uint64_t count) const {
  if (!isOpen()) {
    throw IoError("The file stream is not open.");
  }
  if (m_mode != FileMode::READ && m_mode != FileMode::UPDATE) {
    throw IoError("The file stream is not open for reading.");
  }
  // Compares with what is left instead of adding count to the position, a sum that could overflow
  // for a huge count.
  if (count > bytesAvailable()) {
    throw IoError("End of file: " + std::to_string(count) + " bytes wanted, " +
                  std::to_string(bytesAvailable()) + " left in \"" + m_path + "\".");
  }
}

void FileStream::requireWritable() const {
  if (!isOpen()) {
    throw IoError("The file stream is not open.");
  }
  if (m_mode == FileMode::READ) {
    throw IoError("The file stream is not open for writing.");
  }
}

// Loops because pread may deliver fewer bytes than asked or be interrupted by a signal. The
// descriptor's own offset is not used, so an error part way leaves the stream where it was.
std::string FileStream::readRaw(std::uint64_t count) {
  requireReadable(count);
  std::string out(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(m_position + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      internal::throwFileError("Cannot read", m_path, errno);
    }
    if (n == 0) {  // the file shrank under us
      throw IoError("End of file: the file \"" + m_path + "\" ended early.");
    }
    done += static_cast<std::size_t>(n);
  }
  m_position += count;
  return out;
}

void FileStream::writeRaw(std::string_view bytes) {
  requireWritable();
  std::size_t done = 0;
  const bool append = m_mode == FileMode::APPEND;
  while (done < bytes.size()) {
    // In append mode the system places each write at the current end of the file, even if others
    // have added to it; the other modes write at m_position.
    ssize_t n = append ? ::write(m_fd, bytes.data() + done, bytes.size() - done)
                       : ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(m_position + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      internal::throwFileError("Cannot write", m_path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  m_position += bytes.size();
  // Overwriting inside the file leaves the size alone; 2 bytes written at position 4 of a 4-byte
  // file raise it to 6.
  if (m_position > m_size) {
    m_size = m_position;
  }
}

std::uint8_t FileStream::readByte() {
  return static_cast<std::uint8_t>(readRaw(1)[0]);
}

std::uint16_t FileStream::readUnsignedShort() {
  std::string b = readRaw(2);
  // The casts matter where char is signed: 0xFF would otherwise widen to -1 and fill the high
  // bits.
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[0]) << 8) |
                                    static_cast<unsigned char>(b[1]));
}

std::string FileStream::readBytes(std::uint64_t count) {
  return readRaw(count);
}

// Reads in two steps, so a prefix that claims too much must be undone by hand. With bytes 00 04
// "abc" the length is 4 but 3 are left, and the position returns to the prefix.
std::string FileStream::readUTF() {
  requireReadable(2);
  const std::uint64_t start = m_position;
  std::uint16_t length = readUnsignedShort();
  if (length > bytesAvailable()) {
    m_position = start;
    throw IoError("End of file: a length prefix claims " + std::to_string(length) +
                  " bytes, only " + std::to_string(bytesAvailable()) + " left in \"" + m_path +
                  "\".");
  }
  return readRaw(length);
}

std::string FileStream::readUTFBytes(std::uint64_t count) {
  return readRaw(count);
}

// The charset is resolved before reading, so an unknown name consumes nothing. The count is in
// file bytes; converted Latin-1 text can be up to twice as long.
std::string FileStream::readMultiByte(std::uint64_t count, std::string_view charset) {
  Charset cs = charsetOf(charset);
  std::string bytes = readRaw(count);
  return cs == Charset::LATIN1 ? latin1ToUtf8(bytes) : bytes;
}

void FileStream::writeByte(std::uint8_t value) {
  char b = static_cast<char>(value);
  writeRaw(std::string_view(&b, 1));
}

void FileStream::writeUnsignedShort(std::uint16_t value) {
  char b[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  writeRaw(std::string_view(b, 2));
}

void FileStream::writeBytes(std::string_view bytes) {
  writeRaw(bytes);
}

// The limit is checked before anything is written, and it counts bytes, not characters. "2.0"
// becomes 00 03 32 2E 30.
void FileStream::writeUTF(std::string_view text) {
  if (text.size() > 0xFFFF) {
    throw InvalidArgumentError("Text of " + std::to_string(text.size()) +
                               " bytes is too long for a length prefix (at most 65535).");
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += static_cast<char>(text.size() >> 8);
  out += static_cast<char>(text.size() & 0xFF);
  out += text;
  writeRaw(out);
}

void FileStream::writeUTFBytes(std::string_view text) {
  writeRaw(text);
}

void FileStream::writeMultiByte(std::string_view text, std::string_view charset) {
  Charset cs = charsetOf(charset);
  writeRaw(cs == Charset::LATIN1 ? internal::encodeLatin1(text) : std::string(text));
}

}  // namespace dw::rt
