// The Linux console's font and the glyphs the screen is drawn with on it.
// The kernel draws a character its font lacks as the font's replacement (a
// diamond in Debian's default font), so each code page 437 glyph the font
// lacks is drawn as the nearest character it has instead.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qm {

// The characters the console font behind fd holds, sorted, each once; empty
// when fd is not a virtual console or the kernel will not tell.
std::vector<char32_t> ConsoleFontCharacters(int fd);

// The UTF-8 to write for each code: its own glyph (Cp437Utf8) where fontHas
// it, else the first substitute fontHas, else printable ASCII, which every
// console font holds and is never asked about. Every entry is one character
// one cell wide; no substitute is a diamond or '?', which read as missing.
std::array<std::string, 256> ConsoleGlyphs(const std::function<bool(char32_t)>& fontHas);

// What the reader tells the user where the font lacks one of the blocks and
// shades the screens are drawn with (░ ▒ ▓ █ ▄ ▌ ▐ ▀): which font to load.
// Printable ASCII lines ending in CR LF (any font shows them, in raw mode);
// empty where the font has them all.
std::string MissingBlocksNotice(const std::function<bool(char32_t)>& fontHas);
// How long the notice stands before the screen is taken.
inline constexpr int MissingBlocksNoticeMs = 2500;

}  // namespace qm
