// What rollnodes shows, byte for byte: the menu, its prompts and its
// messages. The wording ("SPACIFIC", "TRAVERS", "EXITn", "Travers") is kept
// letter for letter, because scripts match these texts.
#pragma once

#include <string_view>

namespace rollnodes::texts {

inline constexpr std::string_view menu =
    "\n\n\n1.INSERT NODE\n\n2.INSERT NODE AT SPACIFIC POSITION\n\n"
    "3.DELETE NODE\n\n4.TRAVERS\n\n0.EXITn\n\n= ";
inline constexpr std::string_view position_prompt = "\nEnter Position= ";
inline constexpr std::string_view roll_prompt = "Enter Rollno= ";
inline constexpr std::string_view list_empty = "\n\nList Is Empty";
inline constexpr std::string_view position_not_found = "\n\nPosition Not Found";
inline constexpr std::string_view traverse_heading = "\n\nTravers\n\n";

}  // namespace rollnodes::texts
