/*
 * Holds the storage for the variables that the rest of the program reads and writes directly, and
 * one function that puts them back to their start values. Static storage starts zeroed, so a
 * variable needs an initializer here only if it starts at something else. The start values are
 * thus stated twice, at the definitions and in the reset, and a new or changed variable needs both
 * places kept in step. Nothing here locks, so the sharing relies on its users taking turns.
 */
#include "state/program_state.h"

#include <cstring>

#include "state/exchange_modes.h"

int16_t com_port;
char drive[2];
char directory[33];
char write_drive[2];
char write_directory[33];
char save_filename[9];
char save_description[33];
char save_remarks[65];
char save_date[11];
int16_t pos_mem_and_adr_change;

SizeKb transfer_size;
Address transfer_start_adr;
SizeKb save_size;
Address save_start_adr;
SizeKb scale_size;

SizeKb memory_size;
SizeKb program_size;
Address memory_start_adr;
int16_t gv_real_bios_version;
int16_t gv_bios_version;
int16_t gv_tovik_test;
int16_t gv_version_unanswered;
int16_t gv_read_cmd;
int16_t gv_write_cmd;
int16_t gv_read_op;
int16_t gv_write_op;

int16_t operation;
int32_t duration;
int16_t bytes_to_xmit;
int32_t new_address;
int16_t adjusted_bytes;
int16_t gv_mem_page;
int16_t blocks_xfered;
int16_t gv_no_rom_left;
int16_t last_graph_status;
int16_t running_status_word;

// The bytes are used as a str_pos_files, so they need that type's alignment, which a plain byte
// array does not promise. An entry takes 9 + 1 + 4 = 14 bytes, so 500 entries and the 2-byte
// number come to 7002 of the 7168. More entries or longer names stop the build at the assertion
// below.
alignas(str_pos_files) unsigned char util_buffer[7168];
static_assert(sizeof(str_pos_files) <= sizeof(util_buffer));
str_pos_files* const pos_file_ptr = reinterpret_cast<str_pos_files*>(util_buffer);
int16_t file_count;
int16_t window_start;
int16_t window_end;
int16_t window_ptr;
// Starts at 1, not 0, so the reset sets it apart from the other list counters.
int16_t column = 1;
char* file_data_window[10];
char* file_info[10];
char* file_remarks[10];
char* file_date[10];
int32_t file_size[10];
uint32_t file_start_adr[10];
char file_data_buf[10][10];
char file_info_buf[10][100];
char file_remark_buf[10][100];
char file_date_buf[10][11];
char path[50];
char temp_buffer[50];

const char* xfer_text[200];
char block[kTextBlockBytes];
const char* scr_id_ptr[16];
char version[10];
char sav_text[80];
unsigned char write_buffer[32768];
char temp_file_buf[50];
char original_drive[2];
char original_dir[33];
int16_t files_left_out;
MenuNotice menu_notice;
LastWrite last_write{WriteProof::kNone, 0, -1, -1, -1, -1};
bool read_unfinished;

void reset_program_state() {
  com_port = 0;
  std::memset(drive, 0, sizeof drive);
  std::memset(directory, 0, sizeof directory);
  std::memset(write_drive, 0, sizeof write_drive);
  std::memset(write_directory, 0, sizeof write_directory);
  std::memset(save_filename, 0, sizeof save_filename);
  std::memset(save_description, 0, sizeof save_description);
  std::memset(save_remarks, 0, sizeof save_remarks);
  std::memset(save_date, 0, sizeof save_date);
  pos_mem_and_adr_change = 0;
  // Back to no value at all, which differs from a size of 0 K or address 0.
  transfer_size = save_size = scale_size = std::nullopt;
  transfer_start_adr = save_start_adr = std::nullopt;
  memory_size = program_size = std::nullopt;
  memory_start_adr = std::nullopt;
  gv_real_bios_version = gv_bios_version = gv_tovik_test = 0;
  gv_version_unanswered = 0;
  gv_read_cmd = gv_write_cmd = gv_read_op = gv_write_op = 0;
  operation = kExchangeNone;
  duration = 0;
  bytes_to_xmit = 0;
  new_address = 0;
  adjusted_bytes = 0;
  gv_mem_page = 0;
  blocks_xfered = 0;
  gv_no_rom_left = 0;
  last_graph_status = 0;
  running_status_word = 0;
  // Also empties the file list, because pos_file_ptr points into these bytes. The pointer itself
  // is const and stays as it is.
  std::memset(util_buffer, 0, sizeof util_buffer);
  file_count = window_start = window_end = window_ptr = 0;
  column = 1;
  // The pointers go to null together with the text buffers cleared below, so no window row keeps
  // pointing at a text of the run before.
  for (int i = 0; i < 10; ++i) {
    file_data_window[i] = file_info[i] = file_remarks[i] = nullptr;
    file_date[i] = nullptr;
    file_size[i] = 0;
    file_start_adr[i] = 0;
  }
  std::memset(file_data_buf, 0, sizeof file_data_buf);
  std::memset(file_info_buf, 0, sizeof file_info_buf);
  std::memset(file_remark_buf, 0, sizeof file_remark_buf);
  std::memset(file_date_buf, 0, sizeof file_date_buf);
  std::memset(path, 0, sizeof path);
  std::memset(temp_buffer, 0, sizeof temp_buffer);
  // text() turns these nulls into empty texts until a translation is put in place.
  for (auto& t : xfer_text) t = nullptr;
  std::memset(block, 0, sizeof block);
  for (auto& s : scr_id_ptr) s = nullptr;
  std::memset(version, 0, sizeof version);
  std::memset(sav_text, 0, sizeof sav_text);
  std::memset(write_buffer, 0, sizeof write_buffer);
  std::memset(temp_file_buf, 0, sizeof temp_file_buf);
  std::memset(original_drive, 0, sizeof original_drive);
  std::memset(original_dir, 0, sizeof original_dir);
  files_left_out = 0;
  menu_notice = MenuNotice{};
  last_write = LastWrite{WriteProof::kNone, 0, -1, -1, -1, -1};
  read_unfinished = false;
}
