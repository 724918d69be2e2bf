// The script author's reference, written from a loaded plugin's own tables.
#pragma once

#include <string>

namespace tessary {

class Host;

// Markdown: one section per library (every command with its help text, its
// arguments and its results), one for the host's own functions, and the
// constants grouped by name prefix.
// With `only` set, just that library's section (and its constants).
// Empty when `only` names no library.
// The anchor a Markdown renderer gives a heading: lower case, letters,
// digits, '-' and '_' kept, spaces turned into '-', the rest dropped.
std::string Anchor(const std::string &heading);

std::string ReferenceMarkdown(const Host &host, const std::string &only = "");

// The help of the commands a name names, as `tessary --help NAME` prints
// it: "page:TextOut" (or "pdf.IsPDF") one command, a bare "TextOut" every
// command of that name in any library. Plain text, or the reference's
// Markdown sections. Empty when no command has that name.
std::string CommandHelp(const Host &host, const std::string &name, bool markdown);

// What `tessary --help [--markdown] [NAME]` prints: every library and the
// host's functions, the library NAME names, else the commands and the
// host's function it names. Empty when it names none.
std::string HelpFor(const Host &host, const std::string &name, bool markdown);

}  // namespace tessary
