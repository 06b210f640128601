// Large program images: the pages beyond 768 K and the look at page 3 before writing it.
#include <cstring>

#include "engine/write.h"
#include "image/image_file.h"
#include "screens/transfer_screen.h"
#include "support/fault_rules.h"
#include "transfers/transfer_fixture.h"

namespace transfer_test {
namespace {

using zsim::FaultKind;
using zsim::Page3;

constexpr std::size_t kBlocksTo768K = 768 * 2;
constexpr uint32_t kPage3 = 0xC0000;  // where page 3 lives in the flash

class FlashTest : public LinkedTest {
 protected:
  void SetUp() override {
    LinkedTest::SetUp();
    use_command_set(CommandSet::kPaged);
    memory_size = 512;
    transfer_size = 128;
    transfer_start_adr = 0x60000;
    std::strcpy(path, "D:\\");
    window_ptr = 0;
  }
  zsim::PosTerminal& flash_terminal(int flash_kb, Page3 page3, int16_t version,
                                    std::vector<zsim::FaultRule> faults = {}) {
    zsim::Options o;
    o.flash_kb = flash_kb;
    o.page3 = page3;
    o.faults = std::move(faults);
    gv_real_bios_version = version;
    return start_terminal(o);
  }
  // A program image from 80000H, written with the flash confirmation answered yes.
  int16_t download_program(const char* size, std::size_t kb) {
    uint8_t header[kPosHeaderLen];
    EXPECT_TRUE(build_pos_header(header, "", "03/07/1996", size_text_kb(size), 0x80000, ""));
    data.assign(kb * 1024, 0);
    fill_pattern(data, 11);
    std::vector<uint8_t> file(header, header + kPosHeaderLen);
    file.insert(file.end(), data.begin(), data.end());
    write_host_file(dir / "PROG.pos", file);
    file_size[0] = size_text_kb(size);
    file_start_adr[0] = 0x80000;
    answer({'Y'});
    return get_file_and_xfer("PROG");
  }
  std::vector<Request> page3_tests() const {
    std::vector<Request> out;
    for (const Request& r : requests())
      if (r.command == 5) out.push_back(r);
    return out;
  }
  bool flash_holds(std::size_t n) const {
    return std::equal(data.begin(), data.begin() + static_cast<long>(n), term->flash().begin());
  }
  std::vector<uint8_t> data;
};

TEST_F(FlashTest, Exactly768KNeverLooksAtPage3) {
  flash_terminal(768, Page3::kMissingMirrorsPage1, 304);
  EXPECT_EQ(download_program(" 768K", 768), 1);
  EXPECT_TRUE(page3_tests().empty());
  EXPECT_EQ(blocks_xfered, static_cast<int16_t>(kBlocksTo768K));
  EXPECT_TRUE(flash_holds(768 * 1024));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].info.find("T12"), std::string::npos);  // no word of page 3
}

TEST_F(FlashTest, VersionBelow304StopsBeforePage3AsCompleted) {
  flash_terminal(1024, Page3::kPresent, 300);
  EXPECT_EQ(download_program("1024K", 1024), 1);
  EXPECT_TRUE(page3_tests().empty());
  EXPECT_EQ(blocks_xfered, static_cast<int16_t>(kBlocksTo768K));
  EXPECT_TRUE(flash_holds(768 * 1024));
  EXPECT_EQ(term->flash()[kPage3], 0xFF);
  ASSERT_EQ(shown.size(), 1u);  // the normal end, with the reason on the bottom row
  EXPECT_EQ(shown[0].status, "T73");
  EXPECT_EQ(shown[0].info, "T121");
  EXPECT_EQ(gv_no_rom_left, 1);
}

// A write that ended before page 3 is verified as far as it went, page by page.
TEST_F(FlashTest, VerifyAfterAnEarlyEndReadsWhatWasWritten) {
  flash_terminal(1024, Page3::kPresent, 300);
  auto scripted = host.on_idle;
  bool verified = false;
  host.on_idle = [&] {
    if (!verified && trimmed_row(6, 2, 10) == text_id(kTextContinueOrVerify)) {
      verified = true;
      shown.push_back({trimmed_row(24, 2), trimmed_row(25), trimmed_row(11, 19, 14)});
      host.keys({'V'});
    } else {
      scripted();
    }
  };
  EXPECT_EQ(download_program("1024K", 1024), 1);
  std::vector<Request> writes, reads;
  for (const Request& r : requests()) (r.command == 6 ? writes : reads).push_back(r);
  ASSERT_EQ(writes.size(), kBlocksTo768K);
  ASSERT_EQ(reads.size(), writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(reads[i].command, 5);
    EXPECT_EQ(reads[i].offset, writes[i].offset) << i;
    EXPECT_EQ(reads[i].segment, writes[i].segment) << i;
    EXPECT_EQ(reads[i].page, writes[i].page) << i;
  }
  EXPECT_EQ(writes.back().page, 2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].message, text_id(kTextVerified));
}

TEST_F(FlashTest, EarlyEndLeavesNoTailOfItsReasonOnTheBottomRow) {
  // Both reasons are longer than the file line they replace.
  set_text(121, std::string(68, 'V'));
  set_text(122, std::string(68, 'P'));
  flash_terminal(1024, Page3::kPresent, 300);
  EXPECT_EQ(download_program("1024K", 1024), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].info.substr(0, 68), std::string(68, 'V'));
  EXPECT_EQ(trimmed_row(25, 1, 73), "");  // the message part is blank again
}

struct Page3Case {
  const char* name;
  int flash_kb;
  Page3 page3;
  bool other_data;  // page 3 holds something other than erased flash
  bool written;
  friend void PrintTo(const Page3Case& c, std::ostream* os) { *os << c.name; }
};

class Page3Reply : public FlashTest, public ::testing::WithParamInterface<Page3Case> {};

TEST_P(Page3Reply, DecidesWhetherPage3IsWritten) {
  const Page3Case& c = GetParam();
  zsim::PosTerminal& t = flash_terminal(c.flash_kb, c.page3, 304);
  if (c.other_data) std::fill(t.flash().begin() + kPage3, t.flash().begin() + kPage3 + 64, 0x5A);

  EXPECT_EQ(download_program("1024K", 1024), 1);

  // Two replies that agree decide: a clean line pays one more read.
  const std::vector<Request> tests = page3_tests();
  ASSERT_EQ(tests.size(), 2u);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    EXPECT_EQ(tests[i].data_bytes, 0u);
    EXPECT_EQ(
        link->frames[kBlocksTo768K + i],
        testing_support::frame_of({0x05, 0x00, 0x00, 0x00, 0xE0, 0x40, 0x00, 0x03, 0x00, 0x00}));
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "T73");
  if (c.written) {
    EXPECT_EQ(blocks_xfered, 2048);
    EXPECT_TRUE(flash_holds(1024 * 1024));
    EXPECT_EQ(shown[0].info.find("T12"), std::string::npos);  // no word of page 3
  } else {
    EXPECT_EQ(blocks_xfered, static_cast<int16_t>(kBlocksTo768K));
    EXPECT_EQ(shown[0].info, "T122");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flash, Page3Reply,
    ::testing::Values(Page3Case{"MirrorOfPage1", 768, Page3::kMissingMirrorsPage1, false, false},
                      Page3Case{"Pattern00To3F", 768, Page3::kMissingPattern00to3F, false, false},
                      Page3Case{"Erased", 1024, Page3::kPresent, false, true},
                      Page3Case{"OtherData", 1024, Page3::kPresent, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

using testing_support::on_frames;

struct ProbeTrouble {
  const char* name;
  std::vector<zsim::FaultRule> faults;
  int16_t result;
  std::vector<std::string> errors;
  std::size_t attempts;
  friend void PrintTo(const ProbeTrouble& c, std::ostream* os) { *os << c.name; }
};

class Page3Trouble : public FlashTest, public ::testing::WithParamInterface<ProbeTrouble> {};

TEST_P(Page3Trouble, ThreeFailedAttemptsAbandon) {
  flash_terminal(1024, Page3::kPresent, 304, GetParam().faults);
  EXPECT_EQ(download_program("1024K", 1024), GetParam().result);
  EXPECT_EQ(errors(), GetParam().errors);
  EXPECT_EQ(page3_tests().size(), GetParam().attempts);
  EXPECT_EQ(blocks_xfered, GetParam().result == 1 ? 2048 : static_cast<int>(kBlocksTo768K));
}

constexpr int64_t kProbe = kBlocksTo768K + 1;  // frame number of the first look at page 3

INSTANTIATE_TEST_SUITE_P(
    Flash, Page3Trouble,
    ::testing::Values(ProbeTrouble{"TwoFailuresThenTwoReplies",
                                   {on_frames(FaultKind::kLostReply, kProbe, 1),
                                    on_frames(FaultKind::kNak, kProbe + 1, 1)},
                                   1,
                                   {},
                                   4},
                      // 768 K of the program are in: the terminal is told to be written again.
                      ProbeTrouble{"NoReplyThreeTimes",
                                   {on_frames(FaultKind::kLostReply, kProbe, 3)},
                                   0,
                                   {"T72", text_id(kTextPartlyWritten)},
                                   3},
                      ProbeTrouble{"RefusedThreeTimes",
                                   {on_frames(FaultKind::kNak, kProbe, 3)},
                                   0,
                                   {"T78", text_id(kTextPartlyWritten)},
                                   3},
                      ProbeTrouble{"LastFailureNames",
                                   {on_frames(FaultKind::kNak, kProbe, 2),
                                    on_frames(FaultKind::kLostReply, kProbe + 2, 1)},
                                   0,
                                   {"T72", text_id(kTextPartlyWritten)},
                                   3}),
    [](const auto& p) { return std::string(p.param.name); });

// The test's reply decides whether page 3 is written over, and a reply damaged with its
// checksum kept would make a missing page 3 look like one of its own: pages 3 and 4 would then
// go through the mirror onto page 1. Replies are taken when two agree, with the line quiet
// after each.
struct DamagedProbe {
  const char* name;
  int flash_kb;
  Page3 page3;
  int64_t damaged;         // test replies damaged, from the first
  bool stray_after_first;  // a noise byte follows the first reply
  std::size_t reads;       // test reads sent
  bool written;
  friend void PrintTo(const DamagedProbe& c, std::ostream* os) { *os << c.name; }
};

class Page3Damaged : public FlashTest, public ::testing::WithParamInterface<DamagedProbe> {};

TEST_P(Page3Damaged, TwoRepliesMustAgree) {
  const DamagedProbe& c = GetParam();
  std::vector<zsim::FaultRule> faults;
  if (c.damaged > 0) faults.push_back(on_frames(FaultKind::kDamagedPage3, kProbe, c.damaged));
  flash_terminal(c.flash_kb, c.page3, 304, faults);
  bool strayed = !c.stray_after_first;
  link->on_frame = [&](const std::vector<uint8_t>& frame) {
    if (!strayed && frame.size() == 14 && frame[3] == 0x05 && frame[10] == 0x03) {
      strayed = true;
      link->reply_after(5, {0x5A});
    }
  };

  EXPECT_EQ(download_program("1024K", 1024), 1);

  EXPECT_EQ(page3_tests().size(), c.reads);
  EXPECT_EQ(term->counters().faults_fired, c.damaged);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "T73");
  EXPECT_TRUE(flash_holds(768 * 1024)) << "page 1 as written";
  if (c.written) {
    EXPECT_EQ(blocks_xfered, 2048);
    EXPECT_TRUE(flash_holds(1024 * 1024));
  } else {
    EXPECT_EQ(blocks_xfered, static_cast<int16_t>(kBlocksTo768K));
    EXPECT_EQ(shown[0].info, "T122");
  }
}

INSTANTIATE_TEST_SUITE_P(Flash, Page3Damaged,
                         ::testing::Values(DamagedProbe{"Page1AgainFirstReplyDamaged", 768,
                                                        Page3::kMissingIsPage1, 1, false, 3, false},
                                           DamagedProbe{"PatternTwoRepliesDamaged", 768,
                                                        Page3::kMissingPattern00to3F, 2, false, 4,
                                                        false},
                                           DamagedProbe{"PresentFirstReplyDamaged", 1024,
                                                        Page3::kPresent, 1, false, 3, true},
                                           DamagedProbe{"Page1AgainStrayByteAfterFirstReply", 768,
                                                        Page3::kMissingIsPage1, 0, true, 3, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FlashTest, DatabaseDownloadsNeverLookAtPages) {
  // 768 K of database through the window goes to page 3 of the window without a look.
  zsim::Options o;
  o.ram_kb = 1024;
  start_terminal(o);
  gv_real_bios_version = 304;
  memory_size = 1024;
  transfer_size = 512;
  transfer_start_adr = 0x60000;
  // The whole file at once, header written over its start: growing a vector made from the
  // header trips a false -Warray-bounds in GCC 12 at -O3.
  std::vector<uint8_t> file(kPosHeaderLen + 512 * 1024, 0x33);
  ASSERT_TRUE(build_pos_header(file.data(), "", "03/07/1996", 512, 0x60000, ""));
  write_host_file(dir / "DB.pos", file);
  file_size[0] = 512;
  file_start_adr[0] = 0x60000;
  answer({'Y'});
  EXPECT_EQ(get_file_and_xfer("DB"), 1);
  EXPECT_TRUE(page3_tests().empty());
  EXPECT_EQ(blocks_xfered, 1024);
  EXPECT_EQ(term->ram()[0xDFFFF], 0x33);  // page 3 of the database window
}

}  // namespace
}  // namespace transfer_test
