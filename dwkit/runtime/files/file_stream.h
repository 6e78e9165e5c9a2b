// A byte stream on one file, for reading and writing the sync engine's own files and the
// synchronised tree. Open, read or write, close: a file is open only within one operation.
//
// clang-format off
//   dw::rt::FileStream stream;
//   stream.open(versionFile, dw::rt::FileMode::READ);
//   std::string version = stream.readUTF();    // 2-byte big-endian length, then UTF-8
//   stream.close();
// clang-format on
//
// Text forms: `readUTF`/`writeUTF` carry a 2-byte big-endian byte count and then the UTF-8
// bytes; `readUTFBytes`/`writeUTFBytes` are raw UTF-8 of a given byte count;
// `readMultiByte`/`writeMultiByte` with "iso-8859-1" are one byte per character (characters
// beyond U+00FF are written as "?"). Text read as UTF-8 (`readUTF`, `readUTFBytes`,
// `readMultiByte` with "utf-8") is handed on byte for byte, never decoded here: the reader that
// takes it as text checks it, so a corrupt file is reported rather than quietly repaired (the
// JSON and XML parsers refuse ill-formed UTF-8; `decodeUtf8` in byte_buffer.h replaces it by the
// runtime's one rule). Every read checks the count against what is left in the file before it
// allocates: reading past the end throws IoError and moves nothing.
//
// `openAsync` opens the file as well, but reports a failure as a queued "ioError" notice
// instead of throwing, and a stream opened that way sends a queued "close" notice when it is
// closed. Notices never come inside the call, nor after the stream is destroyed.
//
// Only regular files are opened: a FIFO, a device or a socket is refused ("not a regular
// file") without waiting for its other end, and a directory is refused too. A file confined to
// a root (File::resolveInside) is opened under that root and never through a link that leads
// out of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"

namespace dw::rt {

class File;

// The open modes, as the texts the stream accepts.
struct FileMode {
  // Read only; the file must exist.
  static constexpr std::string_view READ = "read";
  // Write from the start; the file is made if missing and emptied if present.
  static constexpr std::string_view WRITE = "write";
  // Write at the end; the file is made if missing.
  static constexpr std::string_view APPEND = "append";
  // Read and write from the start without emptying; the file is made if missing.
  static constexpr std::string_view UPDATE = "update";
};

class FileStream : public EventSender {
 public:
  FileStream();
  // Closes the stream if it is open.
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens `file` in `mode` (one of FileMode), closing any file open before. Throws
  // InvalidArgumentError for an unknown mode and IoError when the file cannot be opened.
  virtual void open(const File& file, std::string_view mode);
  // Opens like `open` (this stream's own open, whatever a subclass makes of `open`); an
  // unknown mode still throws InvalidArgumentError, but a file that cannot be opened is
  // reported as an "ioError" notice (queued) and leaves the stream closed. Needs an installed
  // runtime.
  virtual void openAsync(const File& file, std::string_view mode);
  // Closes the stream; does nothing when it is not open.
  virtual void close();

  bool isOpen() const { return m_fd >= 0; }
  // The mode the stream is open in; empty when closed.
  const std::string& mode() const { return m_mode; }
  // The read and write position, in bytes from the start.
  std::uint64_t position() const { return m_position; }
  // Moves the position (not in append mode, where writes always go to the end).
  void setPosition(std::uint64_t position);
  // Bytes between the position and the end of the file.
  std::uint64_t bytesAvailable() const;

  // Reading: each throws IoError when the stream is closed, not open for reading, or fewer
  // bytes are left than the read needs; the position is then unchanged.
  std::uint8_t readByte();
  std::uint16_t readUnsignedShort();  // big-endian
  std::string readBytes(std::uint64_t count);
  std::string readUTF();
  std::string readUTFBytes(std::uint64_t count);
  // `count` bytes in `charset` ("iso-8859-1" or "utf-8", any letter case), as UTF-8 text:
  // single-byte text is converted, UTF-8 comes as it is (see above). Throws
  // InvalidArgumentError for another charset.
  std::string readMultiByte(std::uint64_t count, std::string_view charset);

  // Writing: each throws IoError when the stream is closed, open for reading only, or the
  // system fails to write.
  void writeByte(std::uint8_t value);
  void writeUnsignedShort(std::uint16_t value);  // big-endian
  void writeBytes(std::string_view bytes);
  // Throws InvalidArgumentError when the text is longer than 65535 bytes.
  void writeUTF(std::string_view text);
  void writeUTFBytes(std::string_view text);
  void writeMultiByte(std::string_view text, std::string_view charset);

 protected:
  // Closes the descriptor and forgets the mode; subclasses add their own close step around it.
  void closeDescriptor();

 private:
  void openFile(const File& file, std::string_view mode);
  void requireReadable(std::uint64_t count) const;
  void requireWritable() const;
  std::string readRaw(std::uint64_t count);
  void writeRaw(std::string_view bytes);

  int m_fd = -1;
  std::string m_mode;
  std::string m_path;
  std::uint64_t m_position = 0;
  std::uint64_t m_size = 0;
  bool m_async = false;
  LifeGuard m_life;  // last: dies first
};

}  // namespace dw::rt
