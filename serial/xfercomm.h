// Message framing on the serial line: frames, acknowledgements and time-outs.
#pragma once

#include <cstdint>

// Link results.
inline constexpr int16_t kLinkAccepted = 6;
inline constexpr int16_t kLinkRejected = 21;
inline constexpr int16_t kLinkStopped = 3;
inline constexpr int16_t kLinkTimeout = 4;

inline constexpr int16_t kLineControl8N2 = 0x17;

int16_t check_com_port(const char* port_text);
// The message of an exchange that failed (error type 2, waiting for F8). After a hang-up,
// row 25 says so and names the device meanwhile, as it does for a port that does not open.
void link_failed(int16_t text_number);
int16_t pms_comms_init(int16_t port_number, int16_t line_control);
void comms_var_init();
int16_t pms_comms_tx(const uint8_t* data, int16_t data_length, const uint8_t* header,
                     int16_t header_length, int32_t start_time, int16_t exchange_kind);
int16_t send_read_mem_size_cmd(const uint8_t* header, int16_t header_length, int32_t start_time);
// `data_capacity`: bytes the data buffer holds (0: exactly *expected_length). A longer
// Tovik reply that would not fit ends the reception as rejected.
int16_t pms_comms_rx(uint8_t* data, int16_t* expected_length, int16_t header_length,
                     int32_t start_time, int16_t data_capacity = 0);
int16_t receive_char(int32_t start_time, uint8_t* byte);
