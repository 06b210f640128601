// A range read from one simulated terminal, saved as an image file and written into a
// second one leaves the second terminal's memory equal to the first's.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "engine/read.h"
#include "engine/write.h"
#include "image/image_file.h"
#include "line/terminal_query.h"
#include "platform/dosfs.h"
#include "screens/query_screen.h"
#include "screens/transfer_screen.h"
#include "support/fault_rules.h"
#include "transfers/transfer_fixture.h"

namespace transfer_test {
namespace {

struct TripCase {
  const char* name;
  CommandSet set;
  const char* start;
  const char* size;
  const char* ram;  // the terminals' RAM as the query reports it
  bool flash;       // the range lies in the program flash
  uint32_t from;    // and starts there in that memory
  friend void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }
};

class RoundTrip : public LinkedTest, public ::testing::WithParamInterface<TripCase> {
 protected:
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
  gv_real_bios_version = 304;
  memory_size = size_text_kb(c.ram);
  transfer_start_adr = address_text_value(c.start);
  transfer_size = size_text_kb(c.size);
  const std::size_t bytes = static_cast<std::size_t>(size_text_kb(c.size)) * 1024;

  std::unique_ptr<zsim::PosTerminal> first = std::make_unique<zsim::PosTerminal>(options());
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
  const int h = platform::dos::open("D:temppos.xxx", platform::dos::kReadWrite);
  ASSERT_GE(h, 0);
  ASSERT_EQ(platform::dos::write(h, header, sizeof header), static_cast<long>(sizeof header));
  platform::dos::close(h);
  ASSERT_TRUE(platform::dos::rename("D:temppos.xxx", "D:IMAGE.pos"));
  ASSERT_EQ(std::filesystem::file_size(dir / "IMAGE.pos"), 256 + bytes);

  // Picked from the file list of the write screen.
  const int r = platform::dos::open("D:IMAGE.pos", platform::dos::kRead);
  uint8_t buf[kPosHeaderLen];
  PosHeaderInfo info;
  ASSERT_EQ(read_pos_header(r, buf, &info), 1);
  platform::dos::close(r);
  file_size[0] = size_text_kb(info.size);
  file_start_adr[0] = address_text_value(info.start_adr);
  window_ptr = 0;
  std::strcpy(path, "D:\\");

  zsim::PosTerminal& second = start_terminal(options());
  answer({'Y'});
  ASSERT_EQ(get_file_and_xfer("IMAGE"), 1);

  std::span<uint8_t> was = c.flash ? first->flash() : first->ram();
  std::span<uint8_t> now = c.flash ? second.flash() : second.ram();
  const uint8_t untouched = c.flash ? 0xFF : 0x00;
  EXPECT_TRUE(std::equal(was.begin() + c.from, was.begin() + c.from + bytes, now.begin() + c.from));
  if (c.from > 0) {
    EXPECT_EQ(now[c.from - 1], untouched);
  }
  if (c.from + bytes < now.size()) {
    EXPECT_EQ(now[c.from + bytes], untouched);
  }
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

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

// The terminal's own figures and headers decide: the query chooses the range and the command
// set, and the read is saved byte for byte whatever the reply headers carry.
struct KindCase {
  const char* name;
  int ram_kb;
  std::optional<uint32_t> second_address;  // set: the longer reply of the Tovik model
  std::optional<std::string> version;
  zsim::ReplyHeader reply_header;
  std::size_t bytes;  // the database the query reports, from 60000H
  bool write_back;    // and written into a second terminal of the same kind
  int refusal = 0;    // the text both directions are refused with, nothing sent
  std::vector<zsim::FaultRule> faults = {};
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalKinds : public LinkedTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  static zsim::Options options(const KindCase& c) {
    zsim::Options o;
    o.ram_kb = c.ram_kb;
    o.db_start = 0x60000;
    o.second_address = c.second_address;
    o.version = c.version;
    o.reply_header = c.reply_header;
    o.faults = c.faults;
    return o;
  }
  // What the terminal holds from 60000H on, as the chosen command set reaches it: the paged
  // set shows the RAM above 80000H through its window, the basic set reaches the flash.
  static std::vector<uint8_t> memory(zsim::PosTerminal& t, std::size_t bytes) {
    std::vector<uint8_t> out;
    for (std::size_t a = 0x60000; a < 0x60000 + bytes; ++a)
      out.push_back(a < 0x80000 || gv_read_op == 6 ? t.ram()[a] : t.flash()[a - 0x80000]);
    return out;
  }
};

TEST_P(TerminalKinds, ReadAndWrittenExactlyOrRefusedBeforeSending) {
  const KindCase& c = GetParam();
  zsim::PosTerminal& first = start_terminal(options(c));
  fill_pattern(first.ram(), 41);
  fill_pattern(first.flash(), 42);
  ASSERT_EQ(read_pos_parameters(), 1);
  ASSERT_EQ(static_cast<std::size_t>(kb_of(transfer_size)) * 1024, c.bytes);
  const std::size_t queries = link->frames.size();

  const int16_t read = input_file_from_app();
  if (c.refusal != 0) {
    EXPECT_EQ(read, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{text_id(c.refusal)});
    EXPECT_EQ(link->frames.size(), queries);
    EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
  } else {
    ASSERT_EQ(read, 1);
    const std::vector<uint8_t> file = host_file(dir / "temppos.xxx");
    ASSERT_EQ(file.size(), kPosHeaderLen + c.bytes);
    EXPECT_TRUE(std::ranges::equal(std::span(file).subspan(kPosHeaderLen), memory(first, c.bytes)));
    EXPECT_EQ(errors(), std::vector<std::string>{});
  }
  if (!c.write_back && c.refusal == 0) return;

  // The same range as an image file, into a second terminal of the same kind.
  const std::vector<uint8_t> image = memory(first, c.bytes);
  uint8_t header[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header(header, "", "03/07/1996", kb_of(transfer_size),
                               address_of(transfer_start_adr), ""));
  std::vector<uint8_t> content(header, header + kPosHeaderLen);
  content.insert(content.end(), image.begin(), image.end());
  write_host_file(dir / "IMAGE.pos", content);
  pick_listed_image();
  zsim::PosTerminal& second = start_terminal(options(c));
  ASSERT_EQ(read_pos_parameters(), 1);
  const std::size_t second_queries = link->frames.size();
  answer({'Y'});
  shown.clear();
  const int16_t wrote = get_file_and_xfer("IMAGE");
  if (c.refusal != 0) {
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{text_id(c.refusal)});
    EXPECT_EQ(link->frames.size(), second_queries);
    return;
  }
  ASSERT_EQ(wrote, 1);
  EXPECT_EQ(memory(second, c.bytes), image);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

constexpr auto kEcho = zsim::ReplyHeader::kEcho;
constexpr auto kPageZero = zsim::ReplyHeader::kPageZero;
constexpr auto kZeros = zsim::ReplyHeader::kZerosAfterCommand;
constexpr int kTextNoVersionPast7FFFF = 162;

INSTANTIATE_TEST_SUITE_P(
    Query, TerminalKinds,
    ::testing::Values(
        // RAM 512 K from 60000H plus the second address 4000:0000: 384 K, to BFFFFH.
        KindCase{"Tovik384KPast7FFFF", 512, 0x40000, "0300", kEcho, 384 * 1024, true},
        KindCase{"Paged640KEcho", 1024, std::nullopt, "0300", kEcho, 640 * 1024, false},
        KindCase{"Paged640KPageZero", 1024, std::nullopt, "0300", kPageZero, 640 * 1024, false},
        KindCase{"Paged640KZeros", 1024, std::nullopt, "0300", kZeros, 640 * 1024, false},
        // The first block's answer lost: one may still come, and the first block of page 1
        // answers in the same header. It is taken for the late one once, then for its own.
        KindCase{"Paged640KPageZeroFirstReplyLost",
                 1024,
                 std::nullopt,
                 "0300",
                 kPageZero,
                 640 * 1024,
                 false,
                 0,
                 {testing_support::on_frames(zsim::FaultKind::kLostReply, 3)}},
        KindCase{"Basic64KEcho", 448, std::nullopt, "0100", kEcho, 64 * 1024, false},
        KindCase{"Basic64KPageZero", 448, std::nullopt, "0100", kPageZero, 64 * 1024, false},
        KindCase{"Basic64KZeros", 448, std::nullopt, "0100", kZeros, 64 * 1024, true},
        // No version reply: the basic set is all that is sure, and it stops at 7FFFFH. A
        // version from 201 to 299 also gets the basic set, and its range is its own.
        KindCase{"NoVersionPast7FFFF", 896, std::nullopt, std::nullopt, kEcho, 512 * 1024, false,
                 kTextNoVersionPast7FFFF},
        KindCase{"Version250Past7FFFF", 896, std::nullopt, "0250", kEcho, 512 * 1024, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace transfer_test
