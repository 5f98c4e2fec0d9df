#pragma once

#include <exception>

#include <juce_core/juce_core.h>

// The text of an error as the editor and the host show it. This code's errors carry UTF-8 (a file's
// name may be in any script), while the framework's String takes a plain char pointer as one byte per
// character: "Überdrive.wav" came out as "Ãœberdrive.wav". Bytes that are not UTF-8 as the standard
// defines it (a parser may quote the file it choked on) become U+FFFD. Any thread; allocates.
juce::String errorText(const char* utf8);
juce::String errorText(const std::exception& e);
