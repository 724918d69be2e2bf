// The interactive prompt of `tessary` without a script.
#pragma once

namespace tessary {

class Host;

// Reads lines from standard input until it ends and runs each on the host's
// interpreter, as `lua` does: an expression prints its values, a statement
// runs, an unfinished statement reads on, an error prints and the prompt
// goes on. Prompts, a greeting and line editing only when standard input is
// a terminal. Answers the exit code.
int RunPrompt(Host &host);

}  // namespace tessary
