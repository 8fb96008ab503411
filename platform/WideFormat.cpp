/*
 * Formats printf-style UTF-16 text whose arguments are taken in order or by "n$" position, and
 * rewrites format strings between related notations. FormatWidePositional copies the argument list
 * and runs Format, which walks the format twice with the same Parser: the first pass checks it,
 * the second writes. For a positional format the first pass also records the type of each
 * position, and the arguments are fetched into a table between the passes, because a va_list can
 * be read only in order. Any failure gives -1 and an empty target. The rewriting functions work on
 * the text alone and take no arguments.
 */
#include "WideFormat.h"

#include "CharTables.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestor::utils {
namespace {

// Highest "n$" position accepted; sequential formats are not bound by it. It sizes a table on the
// stack, whose slot 0 stays unused because positions start at 1.
constexpr int kMaxPositions = 100;
// The length is returned as int32_t, so the text may not grow beyond what that type holds.
constexpr std::size_t kMaxResult = INT32_MAX;

enum class Length : uint8_t { None, Char, Short, Long, LongLong, Size, LongDouble, Wide };
// How an argument is fetched from the list, not how it is printed. Fewer kinds than lengths are
// needed, since char and short arrive promoted to int.
enum class ArgKind : uint8_t { None, Int, Int64, Double, LongDouble, Pointer };
// Set by the first conversion that takes an argument, then binding for the rest of the format.
enum class Mode : uint8_t { Unknown, Sequential, Positional };

// Only the kind starts set: a value is read only after its kind was recorded, so a table of
// them needs no clearing.
struct ArgValue {
  ArgKind kind = ArgKind::None;
  union {
    int64_t integer;
    double real;
    long double longReal;
    const void* pointer;
  };
};

// One conversion: "%" [n$] flags [width | * | *m$] [. precision | .* | .*m$] [length] letter.
struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  // -1 means not given. For the precision this differs from 0: "%.0d" of 0 prints no digits, while
  // "%d" of 0 prints "0".
  int width = -1;
  int precision = -1;
  int widthArg = 0;  // 1-based argument of a '*' width, 0 for none
  int precisionArg = 0;
  int valueArg = 0;  // 0 for "%%"
  Length length = Length::None;
  char16_t conversion = 0;
};

bool IsIntegerConversion(char16_t c) {
  return c == u'd' || c == u'i' || c == u'o' || c == u'u' || c == u'x' || c == u'X';
}
bool IsFloatConversion(char16_t c) {
  switch (c) {
    case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': return true;
    default: return false;
  }
}

// The first pass records this kind and the second reads by it, so what was checked is also what is
// fetched.
ArgKind KindOf(const Directive& directive) {
  const char16_t c = directive.conversion;
  // "ll", "I64", "I", "j", "z" and "t" take 64 bits. "l" counts as 32 bits, so "%ld" fetches an
  // int and the caller must pass one.
  if (IsIntegerConversion(c))
    return directive.length == Length::LongLong || directive.length == Length::Size ? ArgKind::Int64 : ArgKind::Int;
  if (IsFloatConversion(c)) return directive.length == Length::LongDouble ? ArgKind::LongDouble : ArgKind::Double;
  if (c == u'c' || c == u'C') return ArgKind::Int;
  return ArgKind::Pointer;  // s S p
}

// Walks the conversions of one format; both passes use it, so indexes agree.
class Parser {
 public:
  // p points just after the '%'; on success it points after the conversion letter.
  bool Parse(const char16_t*& p, Directive& directive) {
    // Format reuses one Directive for the whole text, so flags and widths of the previous
    // conversion must be wiped first.
    directive = Directive{};
    int position = 0;
    // Comes before the flags and width because they may also start with a digit. In "%1$05d" the 1
    // is the position, 0 a flag and 5 the width; in "%15d" no '$' follows, so 15 is left for the
    // width.
    if (!ReadPosition(p, position)) return false;
    for (bool flags = true; flags;) {
      switch (*p) {
        case u'-': directive.left = true; ++p; break;
        case u'+': directive.plus = true; ++p; break;
        case u' ': directive.space = true; ++p; break;
        case u'#': directive.alternate = true; ++p; break;
        case u'0': directive.zero = true; ++p; break;
        default: flags = false;
      }
    }
    if (*p == u'*') {
      ++p;
      // Indexes are handed out in the order width, precision, value. "%*.*f" therefore takes
      // arguments 1, 2 and 3, the order in which the second pass fetches them.
      if (!ReadStarArgument(p, directive.widthArg)) return false;
    } else if (!ReadNumber(p, directive.width)) {
      return false;
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        if (!ReadStarArgument(p, directive.precisionArg)) return false;
      } else {
        if (!ReadNumber(p, directive.precision)) return false;
        if (directive.precision < 0) directive.precision = 0;  // "." alone
      }
    }
    switch (*p) {
      case u'h':
        ++p;
        // The comma expression consumes the second 'h' before giving the length.
        directive.length = *p == u'h' ? (++p, Length::Char) : Length::Short;
        break;
      case u'l':
        ++p;
        directive.length = *p == u'l' ? (++p, Length::LongLong) : Length::Long;
        break;
      case u'L': ++p; directive.length = Length::LongDouble; break;
      case u'w': ++p; directive.length = Length::Wide; break;
      case u'j': case u'z': case u't': ++p; directive.length = Length::Size; break;
      // "I64" and "I32" name their size; a bare "I" is handled as 64 bits. The check of the second
      // digit is reached only after the first matched, so it cannot run past the terminator.
      case u'I':
        ++p;
        if (p[0] == u'6' && p[1] == u'4') {
          p += 2;
          directive.length = Length::LongLong;
        } else if (p[0] == u'3' && p[1] == u'2') {
          p += 2;
          directive.length = Length::Long;
        } else {
          directive.length = Length::Size;
        }
        break;
      default: break;
    }
    directive.conversion = *p;
    // "%%" takes no argument, so a position or a '*' is refused. Flags and a plain width are
    // accepted but have no effect: "%5%" prints one percent sign.
    if (directive.conversion == u'%') {
      ++p;
      return position == 0 && directive.widthArg == 0 && directive.precisionArg == 0;
    }
    if (!IsIntegerConversion(directive.conversion) && !IsFloatConversion(directive.conversion)) {
      switch (directive.conversion) {
        case u'c': case u'C': case u's': case u'S': case u'p': break;
        default: return false;  // "%n", unknown letters and a format cut off after '%'
      }
    }
    ++p;
    // The value's index is taken last, after those of the '*' arguments.
    return TakeIndex(position, directive.valueArg);
  }

  Mode mode() const { return mode_; }

 private:
  // "n$" at p, else nothing is read and position stays 0.
  static bool ReadPosition(const char16_t*& p, int& position) {
    // A leading 0 is never a position, which leaves the '0' flag for the caller.
    if (*p < u'1' || *p > u'9') return true;
    const char16_t* q = p;
    int value = 0;
    while (IsAsciiDigit(*q)) {
      value = value * 10 + (*q++ - u'0');
      // Stopping just above the limit keeps the value from overflowing. A value such as 101 can
      // still come back as a position; Record then refuses it.
      if (value > kMaxPositions) break;
    }
    if (*q != u'$') {
      // "%12345d" stops at 123, finds no '$' behind the digits, and is read again as a width of
      // 12345. "%12345$d" is refused here.
      if (IsAsciiDigit(*q)) {  // too many digits: a position only when '$' follows
        while (IsAsciiDigit(*q)) ++q;
        if (*q == u'$') return false;
      }
      return true;
    }
    position = value;
    p = q + 1;
    return true;
  }

  // Without a digit the value keeps its -1 and the call still succeeds; false means the number
  // does not fit an int.
  static bool ReadNumber(const char16_t*& p, int& value) {
    if (!IsAsciiDigit(*p)) return true;
    int number = 0;
    for (; IsAsciiDigit(*p); ++p) {
      const int digit = *p - u'0';
      // Tests before multiplying, since signed overflow is undefined. With 214748364 read so far,
      // a 7 still passes and gives INT_MAX, while an 8 lowers the bound to 214748363 and fails.
      if (number > (INT_MAX - digit) / 10) return false;
      number = number * 10 + digit;
    }
    value = number;
    return true;
  }

  bool ReadStarArgument(const char16_t*& p, int& index) {
    int position = 0;
    if (!ReadPosition(p, position)) return false;
    return TakeIndex(position, index);
  }

  bool TakeIndex(int position, int& index) {
    const Mode wanted = position > 0 ? Mode::Positional : Mode::Sequential;
    if (mode_ == Mode::Unknown) mode_ = wanted;
    // "%1$d %d" fails here, because the second conversion wants the sequential mode.
    if (mode_ != wanted) return false;  // positions everywhere or nowhere
    // Incremented before use, so the first argument is 1 and 0 stays free to mean none.
    index = position > 0 ? position : ++sequential_;
    return true;
  }

  Mode mode_ = Mode::Unknown;
  int sequential_ = 0;
};

// The list is taken by reference, so each read moves the caller's list on. The type given to
// va_arg must match what was passed, or the later reads go astray too.
void ReadArgument(va_list& list, ArgKind kind, ArgValue& value) {
  value.kind = kind;
  switch (kind) {
    case ArgKind::Int: value.integer = va_arg(list, int); break;
    case ArgKind::Int64: value.integer = va_arg(list, long long); break;
    case ArgKind::Double: value.real = va_arg(list, double); break;
    case ArgKind::LongDouble: value.longReal = va_arg(list, long double); break;
    case ArgKind::Pointer: value.pointer = va_arg(list, const void*); break;
    case ArgKind::None: break;
  }
}

// Arguments of the second pass: read in order, or looked up by position after the first pass.
class Arguments {
 public:
  Arguments(va_list& list, const ArgValue* values) : list_(list), values_(values) {}
  // With a table, the kind was already settled by Record. Without one, the index is ignored and
  // the next argument is read, so calls must follow the order of the format. The result then
  // refers to current_, which the next call overwrites.
  const ArgValue& Get(int index, ArgKind kind) {
    if (values_ != nullptr) return values_[index];
    ReadArgument(list_, kind, current_);
    return current_;
  }

 private:
  va_list& list_;
  const ArgValue* values_;
  ArgValue current_;
};

// Appends to the result and returns false once it would exceed kMaxResult. Because the size never
// passes that limit, the subtraction in the checks cannot wrap.
class Writer {
 public:
  explicit Writer(kestor_ustring& out) : out_(out) {}

  bool Pad(std::size_t count, char16_t unit) {
    if (count == 0) return true;
    if (count > kMaxResult - out_.size()) return false;
    out_.append(count, unit);
    return true;
  }
  bool Units(const char16_t* units, std::size_t count) {
    if (count > kMaxResult - out_.size()) return false;
    out_.append(units, count);
    return true;
  }
  bool Bytes(const char* bytes, std::size_t count) {
    if (count > kMaxResult - out_.size()) return false;
    const std::size_t at = out_.size();
    out_.resize(at + count);
    // Each byte becomes one unit of the same value; nothing is decoded. The cast to unsigned char
    // keeps 0xE9 at 0x00E9, where a signed char would give 0xFFE9.
    for (std::size_t i = 0; i < count; ++i) out_[at + i] = static_cast<unsigned char>(bytes[i]);
    return true;
  }

  // Body of `length` units with padding to the width of the directive.
  template <class Body>
  bool Field(const Directive& directive, std::size_t length, char16_t padding, Body&& body) {
    const std::size_t width = directive.width > 0 ? static_cast<std::size_t>(directive.width) : 0;
    const std::size_t pad = width > length ? width - length : 0;
    if (!directive.left && !Pad(pad, padding)) return false;
    if (!body()) return false;
    // Padding on the right is made of spaces, even when the '0' flag is present.
    return !directive.left || Pad(pad, u' ');
  }

 private:
  kestor_ustring& out_;
};

bool WriteInteger(Writer& writer, const Directive& directive, int64_t raw) {
  const char16_t c = directive.conversion;
  const bool isSigned = c == u'd' || c == u'i';
  uint64_t magnitude = 0;
  bool negative = false;
  if (isSigned) {
    int64_t value;
    // Cuts the value to the size named by the length, as C does: "%hhd" of 300 prints 44.
    switch (directive.length) {
      case Length::Char: value = static_cast<signed char>(raw); break;
      case Length::Short: value = static_cast<short>(raw); break;
      case Length::LongLong: case Length::Size: value = raw; break;
      default: value = static_cast<int32_t>(raw); break;
    }
    negative = value < 0;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude no int64_t
    // can hold.
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  } else {
    switch (directive.length) {
      case Length::Char: magnitude = static_cast<unsigned char>(raw); break;
      case Length::Short: magnitude = static_cast<unsigned short>(raw); break;
      case Length::LongLong: case Length::Size: magnitude = static_cast<uint64_t>(raw); break;
      default: magnitude = static_cast<uint32_t>(raw); break;
    }
  }
  const int base = (c == u'o') ? 8 : (c == u'x' || c == u'X') ? 16 : 10;
  // The longest case is a 64-bit value in octal, 22 digits; to_chars writes no terminator.
  char digits[24];
  std::size_t count = 0;
  if (!(directive.precision == 0 && magnitude == 0)) {
    count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr - digits);
    if (c == u'X')
      for (std::size_t i = 0; i < count; ++i)
        if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - ('a' - 'A'));
  }
  // For integers the precision is a minimum number of digits: "%.5d" of 42 adds three zeros and
  // prints "00042".
  std::size_t zeros = directive.precision > 0 && static_cast<std::size_t>(directive.precision) > count
                          ? static_cast<std::size_t>(directive.precision) - count
                          : 0;
  // "%#o" needs a leading zero, but not twice: 8 gives "010" and 0 stays "0". With "%#.0o" the
  // value 0 has no digits, so the added zero is the whole output.
  if (c == u'o' && directive.alternate && zeros == 0 && (count == 0 || digits[0] != '0')) zeros = 1;
  char16_t prefix[2];
  std::size_t prefixLength = 0;
  if (negative)
    prefix[prefixLength++] = u'-';
  else if (isSigned && directive.plus)
    prefix[prefixLength++] = u'+';
  else if (isSigned && directive.space)
    prefix[prefixLength++] = u' ';
  // Zero gets no prefix, and the prefix letter takes the case of the conversion.
  if ((c == u'x' || c == u'X') && directive.alternate && magnitude != 0) {
    prefix[prefixLength++] = u'0';
    prefix[prefixLength++] = c;
  }
  std::size_t length = prefixLength + zeros + count;
  // The '0' flag pads between sign and digits, unless a precision or '-' is given.
  if (directive.zero && !directive.left && directive.precision < 0 && directive.width > 0 && static_cast<std::size_t>(directive.width) > length) {
    // The fill becomes part of the number, so the sign stays in front. "%+06d" of 42 has length 3,
    // gains three zeros and prints "+00042"; Field then finds nothing left to pad.
    zeros += static_cast<std::size_t>(directive.width) - length;
    length = static_cast<std::size_t>(directive.width);
  }
  return writer.Field(directive, length, u' ', [&] {
    return writer.Units(prefix, prefixLength) && writer.Pad(zeros, u'0') && writer.Bytes(digits, count);
  });
}

bool WritePointer(Writer& writer, const Directive& directive, const void* pointer) {
  // Fixed width of all hex digits of an address, upper case, no prefix.
  char digits[2 * sizeof(void*)];
  uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
  // Fills from the last digit backwards, so leading zeros come by themselves and a null pointer
  // prints as all zeros.
  for (std::size_t i = sizeof digits; i-- > 0; value >>= 4) digits[i] = "0123456789ABCDEF"[value & 0xF];
  return writer.Field(directive, sizeof digits, u' ', [&] { return writer.Bytes(digits, sizeof digits); });
}

bool WriteString(Writer& writer, const Directive& directive, const void* pointer) {
  // Plain "%s" takes UTF-16 text and "%hs" bytes. "%S" is the reverse: bytes, unless "l" or "w"
  // makes it wide.
  const bool wide = directive.conversion == u's' ? directive.length != Length::Short
                                             : (directive.length == Length::Long || directive.length == Length::Wide);
  // The precision limits how far the text is read as well as what is printed, so a text with a
  // precision needs no terminator within that many units.
  const std::size_t limit = directive.precision >= 0 ? static_cast<std::size_t>(directive.precision) : SIZE_MAX;
  const char16_t padding = directive.zero ? u'0' : u' ';
  // The substitute obeys width and precision like other text: "%.3s" of null prints "(nu".
  if (pointer == nullptr) pointer = wide ? static_cast<const void*>(u"(null)") : static_cast<const void*>("(null)");
  if (wide) {
    const char16_t* text = static_cast<const char16_t*>(pointer);
    std::size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return writer.Field(directive, length, padding, [&] { return writer.Units(text, length); });
  }
  const char* text = static_cast<const char*>(pointer);
  const std::size_t length = limit == SIZE_MAX ? std::strlen(text) : strnlen(text, limit);
  return writer.Field(directive, length, padding, [&] { return writer.Bytes(text, length); });
}

bool WriteChar(Writer& writer, const Directive& directive, int64_t raw) {
  const bool wide = directive.conversion == u'c' ? directive.length != Length::Short
                                             : (directive.length == Length::Long || directive.length == Length::Wide);
  // The argument came as an int; the wide form keeps its low 16 bits, the narrow one its low byte.
  // A zero is written too, and Format later cuts the text there.
  const char16_t unit = wide ? static_cast<char16_t>(raw) : static_cast<char16_t>(static_cast<unsigned char>(raw));
  return writer.Field(directive, 1, directive.zero ? u'0' : u' ', [&] { return writer.Units(&unit, 1); });
}

// Leaves the digits to snprintf by rebuilding the conversion as a narrow format. Width and
// precision are passed through '*', where a precision of -1 counts as not given.
bool WriteFloat(Writer& writer, const Directive& directive, const ArgValue& value) {
  // The longest format has eleven characters and a terminator: '%', five flags, "*.*", 'L' and the
  // letter.
  char format[16];
  std::size_t n = 0;
  format[n++] = '%';
  if (directive.left) format[n++] = '-';
  if (directive.plus) format[n++] = '+';
  if (directive.space) format[n++] = ' ';
  if (directive.alternate) format[n++] = '#';
  if (directive.zero) format[n++] = '0';
  format[n++] = '*';
  format[n++] = '.';
  format[n++] = '*';
  if (value.kind == ArgKind::LongDouble) format[n++] = 'L';
  format[n++] = static_cast<char>(directive.conversion);
  format[n] = '\0';
  const int width = directive.width > 0 ? directive.width : 0;

  // The decimal point must not follow the process locale.
  auto print = [&](char* buffer, std::size_t size) {
    // uselocale changes the calling thread alone, and the former locale is put back right after
    // the print.
    const locale_t previous = uselocale(CLocale());
    const int written = value.kind == ArgKind::LongDouble
                            ? std::snprintf(buffer, size, format, width, directive.precision, value.longReal)
                            : std::snprintf(buffer, size, format, width, directive.precision, value.real);
    uselocale(previous);
    return written;
  };
  char local[128];
  const int length = print(local, sizeof local);
  if (length < 0) return false;
  // The length leaves out the terminator, so 127 characters still fit and 128 do not. "%f" of
  // 1e300 needs 308 and goes through the larger buffer.
  if (static_cast<std::size_t>(length) < sizeof local) return writer.Bytes(local, static_cast<std::size_t>(length));
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  if (print(large.data(), large.size()) != length) return false;
  return writer.Bytes(large.data(), static_cast<std::size_t>(length));
}

// A '*' argument: a negative width means '-', a negative precision means none.
void ApplyStars(Directive& directive, Arguments& arguments) {
  if (directive.widthArg != 0) {
    const int width = static_cast<int>(arguments.Get(directive.widthArg, ArgKind::Int).integer);
    if (width < 0) {
      directive.left = true;
      // -INT_MIN does not fit an int, so the largest width stands in for it.
      directive.width = width == INT_MIN ? INT_MAX : -width;
    } else {
      directive.width = width;
    }
  }
  if (directive.precisionArg != 0) {
    const int precision = static_cast<int>(arguments.Get(directive.precisionArg, ArgKind::Int).integer);
    directive.precision = precision < 0 ? -1 : precision;
  }
}

bool WriteConversion(Writer& writer, Directive& directive, Arguments& arguments) {
  if (directive.conversion == u'%') return writer.Units(u"%", 1);
  // Must run before the value is fetched: in a sequential format the '*' arguments precede it in
  // the list.
  ApplyStars(directive, arguments);
  const ArgValue& value = arguments.Get(directive.valueArg, KindOf(directive));
  const char16_t c = directive.conversion;
  if (IsIntegerConversion(c)) return WriteInteger(writer, directive, value.integer);
  if (IsFloatConversion(c)) return WriteFloat(writer, directive, value);
  if (c == u'c' || c == u'C') return WriteChar(writer, directive, value.integer);
  if (c == u'p') return WritePointer(writer, directive, value.pointer);
  return WriteString(writer, directive, value.pointer);
}

bool Record(ArgValue* values, int& highest, int index, ArgKind kind) {
  if (index <= 0 || index > kMaxPositions) return false;
  // A position may be used again with the same kind, as in "%1$d %1$x". "%1$d %1$s" fails, because
  // an argument is fetched once and with one type.
  if (values[index].kind != ArgKind::None && values[index].kind != kind) return false;
  values[index].kind = kind;
  if (index > highest) highest = index;
  return true;
}

int32_t Format(kestor_ustring& out, const char16_t* format, va_list& list) {
  // First pass: check the format and learn the type of every position.
  ArgValue values[kMaxPositions + 1];
  int highest = 0;
  Parser check;
  Directive directive;
  const char16_t* p = format;
  while (*p != 0) {
    if (*p++ != u'%') continue;
    if (!check.Parse(p, directive)) return -1;
    // Sequential arguments need no table, as the second pass reads them straight from the list;
    // "%%" has nothing to record.
    if (check.mode() != Mode::Positional || directive.conversion == u'%') continue;
    if (directive.widthArg != 0 && !Record(values, highest, directive.widthArg, ArgKind::Int)) return -1;
    if (directive.precisionArg != 0 && !Record(values, highest, directive.precisionArg, ArgKind::Int)) return -1;
    if (!Record(values, highest, directive.valueArg, KindOf(directive))) return -1;
  }
  // Room for the literal text and a few short conversions, so that most results grow once.
  out.reserve(static_cast<std::size_t>(p - format) + 32);
  const bool positional = check.mode() == Mode::Positional;
  if (positional) {
    // Every position up to the highest must be used: the list cannot be skipped blindly.
    for (int i = 1; i <= highest; ++i) {
      if (values[i].kind == ArgKind::None) return -1;
      ReadArgument(list, values[i].kind, values[i]);
    }
  }

  Arguments arguments(list, positional ? values : nullptr);
  Writer writer(out);
  // A new parser starts counting at 1 again, so its indexes repeat those of the first pass.
  Parser parser;
  for (p = format; *p != 0;) {
    const char16_t* literal = p;
    while (*p != 0 && *p != u'%') ++p;
    if (!writer.Units(literal, static_cast<std::size_t>(p - literal))) return -1;
    if (*p == 0) break;
    ++p;
    parser.Parse(p, directive);  // cannot fail: the first pass read the same format
    if (!WriteConversion(writer, directive, arguments)) return -1;
  }
  // The text ends at the first zero unit, as a C string would: "a%cb" with 0 gives "a" and length
  // 1.
  const std::size_t nul = out.find(u'\0');
  if (nul != kestor_ustring::npos) out.resize(nul);
  return static_cast<int32_t>(out.size());
}

// Turns "%1!d! of %2" into "%1$d of %2$s": the first '!' becomes '$', the closing one is dropped,
// and a bare position becomes a string.
kestor_ustring ConvertMessageFormat(const char16_t* format, std::size_t length) {
  enum class State { Copying, AfterPercent, AfterDigit, InSpec };
  kestor_ustring out;
  out.reserve(length + 8);
  State state = State::Copying;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = format[i];
    switch (state) {
      case State::Copying:
        out.push_back(c);
        if (c == u'%') state = State::AfterPercent;
        break;
      case State::AfterPercent:
        out.push_back(c);
        // The second sign of "%%" leads back to copying, so the 1 in "%%1" is plain text.
        state = (c >= u'1' && c <= u'9') ? State::AfterDigit : State::Copying;
        break;
      case State::AfterDigit:
        if (c == u'!') {
          out.push_back(u'$');
          state = State::InSpec;
          break;
        }
        // A space or a full stop ends a bare position. In "%1.2f" a digit follows the stop, so 1
        // is a width and the text stays. Other characters are copied, which leaves "%1$s" as it
        // was.
        if (c == u' ')
          out.append(u"$s ");
        else if (c == u'.')
          out.append(i + 1 < length && IsAsciiDigit(format[i + 1]) ? u"." : u"$s.");
        else
          out.push_back(c);
        state = State::Copying;
        break;
      case State::InSpec:
        if (c == u'!')
          state = State::Copying;
        else
          out.push_back(c);
        break;
    }
  }
  // A position at the very end has no following character to complete it.
  if (state == State::AfterDigit) out.append(u"$s");
  return out;
}

}  // namespace

int32_t FormatWidePositional(kestor_ustring& target, const char16_t* format, va_list arguments) {
  // A new text, so that the format or a "%s" argument may be the target's own buffer.
  kestor_ustring out;
  int32_t length = -1;
  if (format != nullptr) {
    va_list list;
    // The copy leaves the caller's list unread. It also gives Format a true va_list to refer to,
    // since a parameter of that type becomes a pointer where va_list is an array.
    va_copy(list, arguments);
    length = Format(out, format, list);
    va_end(list);
  }
  if (length < 0) {
    target.clear();
    return -1;
  }
  target.swap(out);
  return length;
}

bool NeedsMessageFormatConversion(const char16_t* format) noexcept {
  if (format == nullptr) return false;
  for (const char16_t* p = format; *p != 0; ++p) {
    if (*p != u'%') continue;
    ++p;
    // Also true for "%1$s" and "%5d", which the conversion then leaves unchanged.
    if (*p >= u'1' && *p <= u'9') return true;
    // After a lone '%' at the end, the loop's own step would pass the terminator.
    if (*p == 0) return false;
  }
  return false;
}

kestor_ustring ConvertMessageFormat(const kestor_ustring& format) {
  return ConvertMessageFormat(format.data(), format.size());
}

kestor_ustring ConvertMessageFormat(const char16_t* format) {
  if (format == nullptr) return {};
  return ConvertMessageFormat(format, std::char_traits<char16_t>::length(format));
}

// "%1$s-%2$d" becomes "%s-%d". The arguments are then taken in the order of the text, so the
// caller must pass them that way.
kestor_ustring RemoveFormatPositions(const kestor_ustring& format) {
  kestor_ustring out;
  out.reserve(format.size());
  const std::size_t n = format.size();
  for (std::size_t i = 0; i < n;) {
    const char16_t c = format[i];
    if (c == u'%' && i + 1 < n) {
      if (format[i + 1] == u'%') {  // a literal percent stays as it is
        out.append(u"%%");
        i += 2;
        continue;
      }
      if (format[i + 1] >= u'1' && format[i + 1] <= u'9' && i + 2 < n && format[i + 2] == u'$') {
        out.push_back(u'%');
        i += 3;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

kestor_ustring SwapFormatStringKinds(const kestor_ustring& format) {
  kestor_ustring out;
  out.reserve(format.size());
  const std::size_t n = format.size();
  for (std::size_t i = 0; i < n;) {
    const char16_t c = format[i++];
    out.push_back(c);
    if (c != u'%' || i >= n) continue;
    if (format[i] == u'%') {  // a literal percent
      out.push_back(format[i++]);
      continue;
    }
    // A "%n$" position is copied before the letter.
    std::size_t digitsEnd = i;
    while (digitsEnd < n && IsAsciiDigit(format[digitsEnd])) ++digitsEnd;
    // Digits without '$' are a width; they are not skipped here, and the main loop copies them, so
    // "%10s" keeps its letter.
    if (digitsEnd > i && digitsEnd < n && format[digitsEnd] == u'$') {
      out.append(format, i, digitsEnd + 1 - i);
      i = digitsEnd + 1;
    }
    // Swaps a letter standing directly after the '%' or the position: "%1$s" becomes "%1$S".
    // Applying the function twice gives the first text back.
    if (i < n && (format[i] == u's' || format[i] == u'S')) out.push_back(format[i++] == u's' ? u'S' : u's');
  }
  return out;
}

}  // namespace kestor::utils
