// The script author's reference, written from a loaded plugin's own tables.
#pragma once

#include <string>

namespace tessary {

class Host;

// Markdown: one section per library (every command with its help text, its
// arguments and its results) and the constants grouped by name prefix.
// With `only` set, just that library's section (and its constants).
// Empty when `only` names no library.
// The anchor a Markdown renderer gives a heading: lower case, letters,
// digits, '-' and '_' kept, spaces turned into '-', the rest dropped.
std::string Anchor(const std::string &heading);

std::string ReferenceMarkdown(const Host &host, const std::string &only = "");

}  // namespace tessary
