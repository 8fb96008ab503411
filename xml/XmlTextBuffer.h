#pragma once
// The only form in which text reaches TinyXML: a buffer the library owns, cut at the text's first
// NUL and followed by enough NUL bytes that no step of TinyXML's parser can leave the
// allocation. TinyXML steps over a UTF-8 character by its lead byte alone, so a lead byte among
// the last bytes of a text makes it jump past the terminating NUL.

#include <cstddef>
#include <memory>
#include <string_view>

namespace kestor {

class XmlTextBuffer {
 public:
  // NUL bytes after the text: a step is at most four bytes, and TinyXML looks at most one
  // byte beyond it.
  static constexpr std::size_t kPadding = 8;

  XmlTextBuffer() : XmlTextBuffer(0) {}
  // A copy of the text up to its first NUL.
  explicit XmlTextBuffer(std::string_view text);
  XmlTextBuffer(XmlTextBuffer&&) noexcept = default;
  XmlTextBuffer& operator=(XmlTextBuffer&&) noexcept = default;

  // Room for `capacity` bytes of a file, all NUL until written through FileBytes.
  static XmlTextBuffer ForFile(std::size_t capacity);
  char* FileBytes() { return bytes_.get(); }
  std::size_t Capacity() const { return capacity_; }
  // Ends the text after the first `count` bytes written, as TinyXML's own file loading reads
  // them: up to the first NUL, each CR LF and each lone CR becoming one LF.
  void FinishFileText(std::size_t count);

  const char* c_str() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  explicit XmlTextBuffer(std::size_t capacity);

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kestor
