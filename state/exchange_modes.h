// What the serial exchange in progress is (the value of `operation`): the framing layer and
// the operator's keys behave by it.
#pragma once

#include <cstdint>

inline constexpr int16_t kExchangeNone = 0;
inline constexpr int16_t kExchangeQuery = 1;       // the terminal's memory layout
inline constexpr int16_t kExchangeRead = 2;        // a read with the basic command set
inline constexpr int16_t kExchangeWrite = 3;       // a write with the basic command set
inline constexpr int16_t kExchangePagedRead = 6;   // a read with the paged command set
inline constexpr int16_t kExchangePagedWrite = 7;  // a write with the paged command set
inline constexpr int16_t kExchangeVersion = 8;     // the terminal's version
