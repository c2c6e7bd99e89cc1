// The main menu loop: from the first screen change to Esc in the menu. It
// owns the thirteen menu items only for the length of one RunMenu.
#pragma once

#include <cstdint>

#include "screen/short_text.hpp"

namespace qm {

// How fast the menu screen comes back down over an article.
constexpr uint8_t WipeSpeed = 25;
// Every row's text: never drawn; with column 43 it puts the brackets at 42
// and 80, around the label the menu screen holds from column 44.
inline const Text MenuRowText = Text(std::string_view("                                    "));

// What every menu row names as its variable; a bracket row never uses it.
extern uint8_t menuScratch;

// Fades to the menu screen, runs the menu and the articles chosen from it
// until Esc in the menu, then ends the program with code 0.
[[noreturn]] void RunMainMenu();

}  // namespace qm
