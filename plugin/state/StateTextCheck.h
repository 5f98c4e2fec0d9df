#pragma once

// Checks the text of a saved state before the framework's XML parser reads it. The parser trusts its
// input more than bytes from a host deserve: it recurses once per level of nesting, expands entities of
// a document type that may refer to themselves without end, steps over as many bytes as a character's
// first byte announces, lets an unknown entity run on to the next semicolon, past quotes and tags, and
// loops for ever on a processing instruction followed by text inside an element.
// Text the framework writes (a header, elements with quoted attributes, the standard entities) always
// passes; anything that could lead the parser astray is refused whole. Any thread; allocates nothing.
class StateTextCheck
{
public:
  // Deeper than any state the processor writes (two levels), shallow enough for any thread's stack.
  static constexpr int maxDepth = 32;

  // True when the UTF-8 text (up to length bytes or a zero byte) is valid UTF-8 and, up to the end of
  // its first element, holds only comments, character data sections, text, processing instructions
  // before the first element, and elements nested at most maxDepth deep whose attributes are quoted;
  // the only entities taken are &amp; &quot; &apos; &lt; &gt; and numeric ones. A document type is
  // refused.
  static bool isSafeToParse(const char* text, int length);

  StateTextCheck() = delete;
};
