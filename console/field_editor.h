// The field editor and the input checks.
#pragma once

#include <cstdint>

#include "state/figure_texts.h"

// The screen whose field the editor edits: each has rules of its own for the keys that leave
// a field (Enter completing the size, PgUp and PgDn on the port screen, a typed directory
// kept).
enum class FieldOwner : int16_t {
  kChangeMemory = 1,
  kReadParms = 2,
  kWrite = 3,
  kSaveStep = 4,
  kPort = 5,
};

int16_t update_cur_field_parm(char* buffer, int16_t length, int16_t field, uint8_t* key_holder,
                              int key, int16_t type, int16_t row, int16_t col, FieldOwner owner);
int16_t valid_alpha_key(uint8_t* key, int16_t type, uint8_t* sound_byte);
// Shows the refusal of mem_size_refusal (state/figure_texts) where a size is no memory size.
int16_t check_mem_size(SizeKb kb);
void strip_off_excess(const char* buffer, char* target_buffer);
// A directory field's value: the blanks after it are padding, the ones inside belong to the
// name ("My Images"). Leading blanks are dropped as strip_off_excess drops them.
void strip_directory_field(const char* buffer, char* target_buffer);
