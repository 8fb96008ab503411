#include "DateTime.h"
#include "FuzzTargets.h"
#include "LengthFormatter.h"
#include "Path.h"
#include "TypedTextForms.h"
#include "UString.h"
#include "WideFormat.h"

#include <cstdarg>
#include <string>
#include <string_view>

namespace kestor::fuzz {

namespace {

using utils::kestor_ustring;

// A text both as a UTF-16 string and, read byte by byte, as a narrow one ("a").
constexpr char16_t kArgumentText[] = u"ab";

int32_t Format(kestor_ustring& target, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t length = utils::FormatWidePositional(target, format, arguments);
  va_end(arguments);
  return length;
}

#define PD_ARGS4 kArgumentText, kArgumentText, kArgumentText, kArgumentText
#define PD_ARGS20 PD_ARGS4, PD_ARGS4, PD_ARGS4, PD_ARGS4, PD_ARGS4
#define PD_ARGS100 PD_ARGS20, PD_ARGS20, PD_ARGS20, PD_ARGS20, PD_ARGS20
#define PD_ARGS320 PD_ARGS100, PD_ARGS100, PD_ARGS100, PD_ARGS20

// The formatter reads whatever the format names, as printf does: every argument slot holds
// the address of a text, good as a pointer, a number or a character; the floating ones are
// all passed in registers, so no slot a pointer is read from holds a double. A format of at
// most 100 conversions reads at most three slots for each (a long double, aligned). Formats come from
// the program, so widths given as arguments, widths of six digits or more (as long as the
// caller asks for) and formats of more conversions than there are arguments are left out.
void FormatWithFuzzedFormat(const kestor_ustring& format) {
  std::size_t digits = 0;
  std::size_t percents = 0;
  for (const char16_t unit : format) {
    if (unit == u'*' || (unit == u'%' && ++percents > 100)) return;
    digits = unit >= u'0' && unit <= u'9' ? digits + 1 : 0;
    if (digits >= 6) return;
  }
  kestor_ustring target;
  Format(target, format.c_str(), 0.5, -1.0e300, 3.25, 1.0e-300, 7.0, -0.0, 123456789.0, 2.0, PD_ARGS320);
  utils::ConvertMessageFormat(format);
  utils::NeedsMessageFormatConversion(format.c_str());
  utils::RemoveFormatPositions(format);
  utils::SwapFormatStringKinds(format);
}

void ParseLengths(const kestor_ustring& text, uint8_t choice) {
  utils::LengthFormatter formatter;
  formatter.SetFormat(choice % 4);
  double inches = 0;
  formatter.ParseLength(text, inches);
  double values[4] = {};
  formatter.ParseLengthList(text, 4, values);
  formatter.ParseNumberPart(text, inches);
  utils::ParseLengthText(text, choice % 4, (choice / 4) % 8, inches);
  utils::ParseLengthNumber(text, choice % 4, (choice / 4) % 8, inches);
  double number = 0;
  utils::ParseNumberText(text, number);
  utils::ParseLocaleDouble(text);
  text.ToDouble();
  text.ToLong();
}

// A parsed time is written again, as the XML writer does.
void ParseDates(const std::string& utf8, const kestor_ustring& text) {
  const int64_t iso = utils::ParseIsoTimeText(utf8.c_str());
  FormatIsoTime(iso, true);
  FormatIsoTime(iso, false);
  int64_t time = 0;
  if (utils::ParseRfc1123DateText(text.c_str(), time)) FormatIsoTime(time, true);
}

void ParsePaths(const kestor_ustring& text) {
  const std::size_t half = text.size() / 2;
  const kestor_ustring first = text.Substring(0, half);
  const kestor_ustring second = text.Substring(half);
  utils::NormalizePath(text);
  utils::AppendPath(first, second);
  utils::AppendExtension(first, second);
  utils::GetPathFolder(text);
  utils::GetPathDirectory(text);
  utils::GetPathDrive(text);
  utils::GetPathFileName(text, true);
  utils::GetPathFileName(text, false);
  utils::GetPathExtensionWithDot(text);
  utils::GetFileExtension(text);
  utils::RemoveFileExtension(text);
  utils::RemoveTrailingSeparator(text);
  utils::HasExtension(first, second);
  utils::IsRelativePath(text);
  utils::MakeRelativePath(first, second);
  utils::MakeAbsolutePath(first, second);
  utils::ComparePaths(first, second, true);
  utils::ComparePathsNoCase(first, second);
  utils::IsFileInFolder(first, second);
  utils::StripBrackets(utils::AddBrackets(text));
  utils::AbbreviatePath(text, static_cast<int32_t>(half));
}

}  // namespace

void ParseTexts(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // The bytes as UTF-8 (cut at the first NUL, and whole) and as UTF-16 units.
  const kestor_ustring fromUtf8 = kestor_ustring::FromUtf8(bytes.c_str());
  const kestor_ustring fromUtf8Len = kestor_ustring::FromUtf8Len(bytes.data(), bytes.size());
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  const kestor_ustring fromUnits = kestor_ustring::FromWide(units.c_str());
  fromUtf8Len.ToUtf8();
  fromUnits.ToUtf8();
  fromUnits.ToAnsi();
  fromUtf8.ToAnsi();

  const kestor_ustring& text = choice & 0x80 ? fromUnits : fromUtf8;
  switch (choice % 4) {
    case 0: FormatWithFuzzedFormat(text); break;
    case 1: ParseLengths(text, static_cast<uint8_t>(choice / 4)); break;
    case 2: ParseDates(bytes.c_str(), text); break;
    default: ParsePaths(text); break;
  }
}

}  // namespace kestor::fuzz
