// LaTeX's accents and foreign letters, read as the characters they make.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At pos, just past a backslash: an accent over a letter ("\'e", "\"{o}", "\^{\i}",
// "\c{c}", "\v s"), an accent over nothing ("\~{}") or a foreign letter ("\ss", "\o{}",
// "\AE"). When there is one, appends its character in UTF-8 to out, moves pos past what
// it read and returns true; otherwise leaves both alone. The accents written with
// letters, and the letters, are taken only when named is set: the caller asks after
// them once no macro of that name is known.
bool readAccent(std::string_view text, std::size_t& pos, std::string& out, bool named);
