/*
 * Builds the NUL-padded text TinyXML parses, in one copy or in steps for a file: ForFile
 * allocates, the caller fills FileBytes, and FinishFileText normalises line ends and sets the
 * size, which stays 0 until then.
 */
#include "XmlTextBuffer.h"

#include <cstring>

namespace kestor {

XmlTextBuffer::XmlTextBuffer(std::size_t capacity)
    : bytes_(new char[capacity + kPadding]()), capacity_(capacity) {}

XmlTextBuffer::XmlTextBuffer(std::string_view text) : XmlTextBuffer(text.substr(0, text.find('\0')).size()) {
  std::memcpy(bytes_.get(), text.data(), capacity_);
  size_ = capacity_;
}

XmlTextBuffer XmlTextBuffer::ForFile(std::size_t capacity) { return XmlTextBuffer(capacity); }

void XmlTextBuffer::FinishFileText(std::size_t count) {
  char* bytes = bytes_.get();
  const std::size_t end = count < capacity_ ? count : capacity_;
  std::size_t read = 0;
  // Never runs ahead of read, so the text shrinks in place: "a\r\n\rb" goes from 5 bytes to the 4
  // of "a\n\nb".
  std::size_t written = 0;
  while (read < end && bytes[read] != '\0') {
    if (bytes[read] == '\r') {
      bytes[written++] = '\n';
      ++read;
      if (read < end && bytes[read] == '\n') ++read;
    } else {
      bytes[written++] = bytes[read++];
    }
  }
  std::memset(bytes + written, 0, capacity_ + kPadding - written);
  size_ = written;
}

}  // namespace kestor
