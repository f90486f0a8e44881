/*
 * Maps a GDK key value to a virtual key code in two ways. Runs that are contiguous on both sides
 * (function keys, letters, digits, keypad digits) are computed from their distance to the first
 * key; everything else is looked up in two tables. A key value found in neither gives 0.
 */
#include "virtual_keys.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <utility>

namespace arbora {
namespace {

// Several key values may share a code: left and right Shift both give 16, and ISO_Left_Tab, which
// Shift+Tab produces, gives 9 like Tab.
constexpr std::array<std::pair<unsigned int, std::uint32_t>, 43> kNamedKeys{{
    {GDK_KEY_BackSpace, 8},   {GDK_KEY_Tab, 9},           {GDK_KEY_ISO_Left_Tab, 9},
    {GDK_KEY_Return, 13},     {GDK_KEY_KP_Enter, 13},     {GDK_KEY_Shift_L, 16},
    {GDK_KEY_Shift_R, 16},    {GDK_KEY_Control_L, 17},    {GDK_KEY_Control_R, 17},
    {GDK_KEY_Alt_L, 18},      {GDK_KEY_Alt_R, 18},        {GDK_KEY_Pause, 19},
    {GDK_KEY_Caps_Lock, 20},  {GDK_KEY_Escape, 27},       {GDK_KEY_space, 32},
    {GDK_KEY_Page_Up, 33},    {GDK_KEY_Page_Down, 34},    {GDK_KEY_End, 35},
    {GDK_KEY_Home, 36},       {GDK_KEY_Left, 37},         {GDK_KEY_Up, 38},
    {GDK_KEY_Right, 39},      {GDK_KEY_Down, 40},         {GDK_KEY_Print, 44},
    {GDK_KEY_Insert, 45},     {GDK_KEY_Delete, 46},       {GDK_KEY_Super_L, 91},
    {GDK_KEY_Super_R, 92},    {GDK_KEY_Menu, 93},         {GDK_KEY_KP_Multiply, 106},
    {GDK_KEY_KP_Add, 107},    {GDK_KEY_KP_Subtract, 109}, {GDK_KEY_KP_Decimal, 110},
    {GDK_KEY_KP_Divide, 111}, {GDK_KEY_Num_Lock, 144},    {GDK_KEY_Scroll_Lock, 145},
    {GDK_KEY_semicolon, 186}, {GDK_KEY_equal, 187},       {GDK_KEY_comma, 188},
    {GDK_KEY_minus, 189},     {GDK_KEY_period, 190},      {GDK_KEY_slash, 191},
    {GDK_KEY_grave, 192},
}};

constexpr std::array<std::pair<unsigned int, std::uint32_t>, 4> kBracketKeys{{
    {GDK_KEY_bracketleft, 219},
    {GDK_KEY_backslash, 220},
    {GDK_KEY_bracketright, 221},
    {GDK_KEY_apostrophe, 222},
}};

}  // namespace

std::uint32_t VirtualKeyFromKeyval(unsigned int keyval) {
  // F5 lies 4 after F1, so it gives 112 + 4 = 116.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 112 + (keyval - GDK_KEY_F1);
  // Both letter cases end at the capital's code: 'a' and 'A' give 65.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  // Keypad digits keep codes apart from the main row: KP_7 gives 96 + 7 = 103, while '7' gives 55.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 96 + (keyval - GDK_KEY_KP_0);
  for (const auto& [gdk, code] : kNamedKeys) {
    if (gdk == keyval) return code;
  }
  for (const auto& [gdk, code] : kBracketKeys) {
    if (gdk == keyval) return code;
  }
  return 0;
}

}  // namespace arbora
