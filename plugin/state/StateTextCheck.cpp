#include "plugin/state/StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <utility>

namespace
{
// A read position that never passes the end or a zero byte.
struct Reader
{
  const char* at;
  const char* end;

  char peek(int ahead = 0) const
  {
    for (int i = 0; i <= ahead; ++i)
      if (at + i >= end || at[i] == 0)
        return 0;
    return at[ahead];
  }
  bool atEnd() const { return peek() == 0; }
  bool startsWith(const char* text) const
  {
    for (int i = 0; text[i] != 0; ++i)
      if (peek(i) != text[i])
        return false;
    return true;
  }
  // Moves past the next occurrence of text; false when there is none.
  bool skipPast(const char* text)
  {
    for (; !atEnd(); ++at)
      if (startsWith(text))
      {
        at += std::strlen(text);
        return true;
      }
    return false;
  }
};

// The ASCII characters the framework's parser takes in a name; others are refused.
bool isNameCharacter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

bool skipName(Reader& reader)
{
  const auto* start = reader.at;
  while (isNameCharacter(reader.peek()))
    ++reader.at;
  return reader.at != start;
}

void skipSpaces(Reader& reader)
{
  for (char c = reader.peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = reader.peek())
    ++reader.at;
}

// Past an entity the parser reads exactly up to its semicolon: a standard one, spelt as written, or the
// number of a Unicode character (the framework writes every character outside printable ASCII so).
bool skipEntity(Reader& reader)
{
  ++reader.at; // '&'
  for (const char* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
    if (reader.startsWith(name))
    {
      reader.at += std::strlen(name);
      return true;
    }
  if (reader.peek() != '#')
    return false;
  ++reader.at;
  const bool hex = reader.peek() == 'x' || reader.peek() == 'X';
  if (hex)
    ++reader.at;
  const int base = hex ? 16 : 10;
  juce::int64 code = 0;
  int digits = 0;
  // Within the parser's own limit on digits, which it would stop at one character early.
  for (;; ++reader.at)
  {
    const int digit = juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar)reader.peek());
    if (digit < 0 || digit >= base)
      break;
    code = code * base + digit;
    if (code > 0x10ffff || ++digits > (hex ? 6 : 7))
      return false;
  }
  if (digits == 0 || reader.peek() != ';')
    return false;
  ++reader.at;
  return true;
}

// Past an element's start: its name, quoted attributes, and ">" or "/>". Sets empty for "/>".
bool skipElementStart(Reader& reader, bool& empty)
{
  ++reader.at; // '<'
  if (!skipName(reader))
    return false;
  for (;;)
  {
    skipSpaces(reader);
    if (reader.startsWith("/>"))
    {
      reader.at += 2;
      empty = true;
      return true;
    }
    if (reader.peek() == '>')
    {
      ++reader.at;
      empty = false;
      return true;
    }
    if (!skipName(reader))
      return false;
    skipSpaces(reader);
    if (reader.peek() != '=')
      return false;
    ++reader.at;
    skipSpaces(reader);
    const char quote = reader.peek();
    if (quote != '"' && quote != '\'')
      return false;
    ++reader.at;
    while (reader.peek() != quote)
    {
      if (reader.atEnd())
        return false;
      if (reader.peek() == '&')
      {
        if (!skipEntity(reader))
          return false;
      }
      else
        ++reader.at;
    }
    ++reader.at;
  }
}

// UTF-8 as the standard defines it, up to length bytes or a zero byte. The framework's own check takes
// overlong forms (0xC0 0xA2 for a quote), which its decoder then reads as the ASCII character they
// stand for: quotes, ampersands and tags this check would never have seen.
bool isStrictUtf8(const char* text, int length)
{
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  const auto* end = at + length;
  while (at < end && *at != 0)
  {
    const unsigned lead = *at++;
    if (lead < 0x80)
      continue;
    int following = 0;
    unsigned low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
      following = 1;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
      following = 2;
      if (lead == 0xe0)
        low = 0xa0; // shorter forms are overlong
      else if (lead == 0xed)
        high = 0x9f; // surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
      following = 3;
      if (lead == 0xf0)
        low = 0x90;
      else if (lead == 0xf4)
        high = 0x8f; // beyond U+10FFFF
    }
    else
      return false; // a continuation byte, an overlong two-byte lead (0xC0, 0xC1) or beyond 0xF4
    for (int i = 0; i < following; ++i, low = 0x80, high = 0xbf)
      if (at >= end || *at < low || *at > high)
        return false;
      else
        ++at;
  }
  return true;
}
} // namespace

bool StateTextCheck::isSafeToParse(const char* text, int length)
{
  if (text == nullptr || length <= 0 || !isStrictUtf8(text, length))
    return false;
  Reader reader{text, text + length};
  int depth = 0;
  while (!reader.atEnd())
  {
    const char c = reader.peek();
    if (c == '&')
    {
      if (!skipEntity(reader))
        return false;
      continue;
    }
    if (c != '<')
    {
      ++reader.at;
      continue;
    }
    // Inside an element, the parser steps back over a processing instruction followed by text and
    // reads it again, without end; the framework writes one only before the first element.
    if (depth > 0 && reader.startsWith("<?"))
      return false;
    // Comments, processing instructions and character data: passed over whole, their end looked for
    // after their start, as the parser does ("<!-->" does not end a comment).
    bool skipped = false;
    for (const auto& [start, end] : {std::pair{"<!--", "-->"}, {"<?", "?>"}, {"<![CDATA[", "]]>"}})
      if (!skipped && reader.startsWith(start))
      {
        reader.at += std::strlen(start);
        if (!reader.skipPast(end))
          return false;
        skipped = true;
      }
    if (skipped)
      continue;
    if (reader.startsWith("</"))
    {
      if (!reader.skipPast(">"))
        return false;
      // The parser reads nothing after the first element's end.
      if (--depth <= 0)
        return true;
      continue;
    }
    bool empty = false;
    if (!skipElementStart(reader, empty))
      return false;
    if (empty)
    {
      if (depth == 0)
        return true;
      continue;
    }
    if (++depth > maxDepth)
      return false;
  }
  return true;
}
