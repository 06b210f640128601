// The PC text attributes the screens use.
#pragma once

inline constexpr int kAttrNormal = 0x07;   // light grey on black: labels, values, prompts
inline constexpr int kAttrReverse = 0x70;  // black on light grey: the current item, messages
inline constexpr int kAttrPanel = 0x06;    // brown on black: information panels, the graph frame
inline constexpr int kAttrBlank = 0x03;    // cyan on black: cleared cells and box lines
