// A range read from one simulated terminal, saved as an image file and written into a
// second one leaves the second terminal's memory equal to the first's.
#include <cstring>

#include "operations/posfile.h"
#include "platform/dosfs.h"
#include "transfer/transfer_fixture.h"
#include "transfer/zarnxfer_download.h"
#include "transfer/zarnxfer_upload.h"

namespace transfer_test {
namespace {

struct TripCase {
  const char* name;
  CommandSet set;
  const char* start;
  const char* size;
  const char* ram;  // the terminals' RAM as the query reports it
  bool flash;       // the range lies in the program flash
  // An offset into the chosen memory, not the address the program uses: the flash case starts at
  // 80000H but at offset 0.
  uint32_t from;    // and starts there in that memory
  // Makes GoogleTest print a failing case by its name instead of its raw bytes.
  friend void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }
};

class RoundTrip : public LinkedTest, public ::testing::WithParamInterface<TripCase> {
 protected:
  // Both terminals are built from these options, so one offset means the same place in each. RAM
  // is 1024 KB even where the case tells the program 512K, which leaves memory past the range to
  // check for stray writes.
  static zsim::Options options() {
    zsim::Options o;
    o.ram_kb = 1024;
    o.flash_kb = 1024;
    o.page3 = zsim::Page3::kPresent;
    o.version = "0304";
    return o;
  }
};

TEST_P(RoundTrip, SecondTerminalEqualsTheFirst) {
  const TripCase& c = GetParam();
  use_command_set(c.set);
  // No query runs in this test, so its results are set by hand; 304 has to agree with the version
  // "0304" in options().
  gv_real_bios_version = 304;
  std::strcpy(memory_size, c.ram);
  std::strcpy(transfer_start_adr, c.start);
  std::strcpy(transfer_size, c.size);
  const std::size_t bytes = static_cast<std::size_t>(size_text_kb(c.size)) * 1024;

  // Owned by the test because its memory is compared after the second terminal has taken over the
  // line.
  std::unique_ptr<zsim::PosTerminal> first = std::make_unique<zsim::PosTerminal>(options());
  // RAM and flash get different patterns, so data taken from the wrong one does not pass as right.
  fill_pattern(first->ram(), 21);
  fill_pattern(first->flash(), 22);
  link->connect(first.get());
  ASSERT_EQ(input_file_from_app(), 1);

  // Saved as the read-and-save step does: the header over the placeholder, then the name.
  std::snprintf(save_description, sizeof save_description, "%-32s", "ROUND TRIP");
  std::snprintf(save_remarks, sizeof save_remarks, "%-64s", c.name);
  std::strcpy(save_date, "03/07/1996");
  uint8_t header[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header_from_state(header));
  // Opened without creating it anew: the header replaces the first 256 bytes and the data behind
  // them stays.
  const int h = platform::dos::open("D:temppos.xxx", platform::dos::kReadWrite);
  ASSERT_GE(h, 0);
  ASSERT_EQ(platform::dos::write(h, header, sizeof header), static_cast<long>(sizeof header));
  platform::dos::close(h);
  ASSERT_TRUE(platform::dos::rename("D:temppos.xxx", "D:IMAGE.pos"));
  // For " 384K" this is 256 + 393216 = 393472 bytes.
  ASSERT_EQ(std::filesystem::file_size(dir / "IMAGE.pos"), 256 + bytes);

  // Picked from the file list of the write screen.
  const int r = platform::dos::open("D:IMAGE.pos", platform::dos::kRead);
  uint8_t buf[kPosHeaderLen];
  PosHeaderInfo info;
  ASSERT_EQ(read_pos_header(r, buf, &info), 1);
  platform::dos::close(r);
  // Size and start come from the header just read back, so an error in saving them would show in
  // the second terminal's memory.
  std::strcpy(file_size_buf[0], info.size);
  std::strcpy(file_start_adr_buf[0], info.start_adr);
  file_size[0] = file_size_buf[0];
  file_start_adr[0] = file_start_adr_buf[0];
  window_ptr = 0;
  std::strcpy(path, "D:\\");

  zsim::PosTerminal& second = start_terminal(options());
  // Queued beforehand, since the next call returns only when the transfer is over; the key is
  // handed over while the program waits.
  answer({'Y'});
  ASSERT_EQ(get_file_and_xfer("IMAGE"), 1);

  std::span<uint8_t> was = c.flash ? first->flash() : first->ram();
  std::span<uint8_t> now = c.flash ? second.flash() : second.ram();
  // What a fresh terminal holds where nothing was written: FF in flash, 0 in RAM.
  const uint8_t untouched = c.flash ? 0xFF : 0x00;
  EXPECT_TRUE(std::equal(was.begin() + c.from, was.begin() + c.from + bytes, now.begin() + c.from));
  // The bytes on either side of the range catch a write that starts early or runs long. A range
  // touching an end of the memory has no neighbour there; the flash case, offset 0 and 1024 KB
  // long, has neither.
  if (c.from > 0) {
    EXPECT_EQ(now[c.from - 1], untouched);
  }
  if (c.from + bytes < now.size()) {
    EXPECT_EQ(now[c.from + bytes], untouched);
  }
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The ranges end in different places: 20000H + 384K stops exactly at 80000H, 60000H + 512K crosses
// it and ends at E0000H, and 60100H + 64K both starts and ends 100H past a 1 KB boundary.
INSTANTIATE_TEST_SUITE_P(Transfer, RoundTrip,
                         ::testing::Values(TripCase{"BasicDatabase", CommandSet::kBasic, "20000H",
                                                    " 384K", " 512K", false, 0x20000},
                                           TripCase{"PagedDatabase", CommandSet::kPaged, "60000H",
                                                    " 512K", "1024K", false, 0x60000},
                                           TripCase{"PagedFlashPastPage3", CommandSet::kPaged,
                                                    "80000H", "1024K", "1024K", true, 0},
                                           TripCase{"OffTheBlockGrid", CommandSet::kBasic, "60100H",
                                                    "  64K", " 512K", false, 0x60100}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace transfer_test
