// Download of an image file into a simulated terminal: the checks and questions before the
// write, the write itself, and every way it can end.
#include "engine/write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "image/data_crc.h"
#include "image/image_file.h"
#include "image/image_origin.h"
#include "line/uart_ring.h"
#include "screens/transfer_screen.h"
#include "support/fault_rules.h"
#include "transfers/transfer_fixture.h"

namespace transfer_test {
namespace {

using zsim::FaultKind;

class DownloadTest : public LinkedTest {
 protected:
  void SetUp() override {
    LinkedTest::SetUp();
    zsim::Options o;
    o.ram_kb = 1024;
    start_terminal(o);
    use_command_set(CommandSet::kBasic);
    terminal(" 512K", "  64K", "60000H");
    std::strcpy(path, "D:\\");
    window_ptr = 0;
  }
  // What the terminal query would have found.
  static void terminal(const char* ram, const char* size, const char* start) {
    memory_size = size_text_kb(ram);
    transfer_size = size_text_kb(size);
    transfer_start_adr = address_text_value(start);
  }
  // D:\NAME.pos with a header for `size` at `start` and `data_bytes` bytes of image data,
  // selected in the file list as the picker would have it.
  std::vector<uint8_t> image(const char* name, const char* size, const char* start,
                             std::size_t data_bytes) {
    uint8_t header[kPosHeaderLen];
    EXPECT_TRUE(build_pos_header(header, "", "03/07/1996", size_text_kb(size),
                                 address_text_value(start), ""));
    std::vector<uint8_t> data(data_bytes);
    fill_pattern(data, 7);
    std::vector<uint8_t> file(header, header + kPosHeaderLen);
    file.insert(file.end(), data.begin(), data.end());
    write_host_file(dir / (std::string(name) + ".pos"), file);
    file_size[0] = size_text_kb(size);
    file_start_adr[0] = address_text_value(start);
    return data;
  }
  // get_file_and_xfer, checking that the terminal's start address is back as it was.
  int16_t download(const char* name) {
    const Address before = transfer_start_adr;
    const int16_t r = get_file_and_xfer(name);
    EXPECT_EQ(transfer_start_adr, before);
    return r;
  }
  bool ram_holds(uint32_t at, const std::vector<uint8_t>& data, std::size_t n) {
    return std::equal(data.begin(), data.begin() + static_cast<long>(n), term->ram().begin() + at);
  }
  std::vector<std::string> questions() const {
    std::vector<std::string> out;
    for (const auto& a : asked) out.push_back(a.prompt + "|" + a.question);
    return out;
  }
};

TEST_F(DownloadTest, SameSizeAndAddressAsksForConfirmation) {
  const auto data = image("SAME", "  64K", "60000H", 65536);
  answer({'Y'});
  EXPECT_EQ(download("SAME"), 1);
  EXPECT_EQ(questions(), std::vector<std::string>{"|T103"});
  EXPECT_TRUE(ram_holds(0x60000, data, 65536));
  EXPECT_EQ(term->counters().writes, 128);
  EXPECT_EQ(blocks_xfered, 128);
  EXPECT_EQ(scale_size, 64);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "T73");
}

// ZARNXU_WRITE_CHANGED=1: the block the terminal holds otherwise is the one written; the
// information window says so while it runs and the end gives the blocks left, written and
// read back, with no verify offered.
TEST_F(DownloadTest, ChangedOnlySettingWritesTheBlockThatDiffers) {
  const auto data = image("SAME", "  64K", "60000H", 65536);
  std::copy(data.begin(), data.end(), term->ram().begin() + 0x60000);
  term->ram()[0x60000 + 40 * 512 + 3] ^= 0x08;
  setenv("ZARNXU_WRITE_CHANGED", "1", 1);
  answer({'Y'});
  const int16_t r = download("SAME");
  unsetenv("ZARNXU_WRITE_CHANGED");
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(ram_holds(0x60000, data, 65536));
  EXPECT_EQ(term->counters().writes, 1);
  EXPECT_EQ(last_write_proof(), WriteProof::kChangedOnly);
  EXPECT_EQ(trimmed_row(14, 57, 22), "T196");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message, "T197 127, 1, 1");
  EXPECT_EQ(shown[0].status, "T73");
}

TEST_F(DownloadTest, ConfirmationAnsweredNoSendsNothing) {
  image("SAME", "  64K", "60000H", 65536);
  answer({'N'});
  EXPECT_EQ(download("SAME"), -1);
  EXPECT_EQ(term->counters().writes, 0);
}

TEST_F(DownloadTest, SizeQuestionTakesThePlaceOfTheConfirmation) {
  const auto data = image("SMALL", "  32K", "60000H", 32768);
  answer({'F'});
  EXPECT_EQ(download("SMALL"), 1);
  EXPECT_EQ(questions(), std::vector<std::string>{"T81|T113   32K"});
  EXPECT_EQ(scale_size, 32);
  EXPECT_TRUE(ram_holds(0x60000, data, 32768));
  EXPECT_EQ(term->ram()[0x68000], 0);
}

TEST_F(DownloadTest, TerminalsSmallerSizeSendsOnlyThatMuch) {
  terminal(" 512K", "  32K", "60000H");
  const auto data = image("BIG", "  64K", "60000H", 65536);
  answer({'T'});
  EXPECT_EQ(download("BIG"), 1);
  EXPECT_TRUE(ram_holds(0x60000, data, 32768));
  EXPECT_EQ(term->ram()[0x68000], 0);
  EXPECT_EQ(term->counters().writes, 64);
}

TEST_F(DownloadTest, AddressQuestion) {
  const auto data = image("AT70", "  64K", "70000H", 65536);
  answer({'F'});
  EXPECT_EQ(download("AT70"), 1);
  EXPECT_EQ(questions(), std::vector<std::string>{"T82|T114 70000H"});
  EXPECT_TRUE(ram_holds(0x70000, data, 65536));  // then put back to 60000H

  shown.clear();
  asked.clear();
  answer({'t'});
  EXPECT_EQ(download("AT70"), 1);
  EXPECT_TRUE(ram_holds(0x60000, data, 65536));
}

TEST_F(DownloadTest, BothQuestionsAndNoConfirmation) {
  const auto data = image("BOTH", "  32K", "70000H", 32768);
  answer({'F', 'T'});
  EXPECT_EQ(download("BOTH"), 1);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(ram_holds(0x60000, data, 32768));
}

TEST_F(DownloadTest, CancelledQuestionSendsNothing) {
  image("AT70", "  64K", "70000H", 65536);
  answer({key::kEsc});
  EXPECT_EQ(download("AT70"), -1);
  EXPECT_TRUE(link->frames.empty());
}

TEST_F(DownloadTest, FlashImageGoesWhereItCameFromWithoutChecks) {
  use_command_set(CommandSet::kPaged);
  terminal(" 256K", " 128K", "60000H");  // nothing of this fits the image
  std::vector<uint8_t> data = image("PROG", "  64K", "80000H", 65536);
  answer({'Y'});
  EXPECT_EQ(download("PROG"), 1);
  EXPECT_EQ(questions(), std::vector<std::string>{"|T104"});
  EXPECT_TRUE(std::equal(data.begin(), data.end(), term->flash().begin()));
  EXPECT_EQ(scale_size, 64);
}

struct EndCase {
  const char* name;
  const char* size;
  int16_t result;
  std::vector<std::string> errors;
  std::size_t questions;
  int16_t tovik = 0;  // the second terminal model reports no RAM end that holds here
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class MemoryEnd : public DownloadTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MemoryEnd, ImageMustEndInsideTheRam) {
  terminal(" 512K", GetParam().size, "10000H");
  gv_tovik_test = GetParam().tovik;
  image("LOW", GetParam().size, "10000H", 1024);
  answer({'N'});
  EXPECT_EQ(download("LOW"), GetParam().result);
  EXPECT_EQ(errors(), GetParam().errors);
  EXPECT_EQ(asked.size(), GetParam().questions);
  EXPECT_TRUE(link->frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Download, MemoryEnd,
                         ::testing::Values(EndCase{"EndsAtTheEnd", " 448K", -1, {}, 1},
                                           EndCase{"Beyond", " 480K", -1, {"T119"}, 0},
                                           EndCase{"NotCheckedForTovik", " 480K", -1, {}, 1, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadTest, BasicSetRefusesMoreThan512K) {
  terminal("1024K", " 544K", "00000H");
  image("HUGE", " 544K", "00000H", 1024);
  answer({'Y'});
  EXPECT_EQ(download("HUGE"), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"T107"});
  EXPECT_TRUE(link->frames.empty());
}

// The file's length is weighed against the size before anything is sent, with the header
// form's own length: a terminal is never left half written by a short file.
struct LengthCase {
  const char* name;
  bool older_header;  // 128 bytes instead of 256
  std::size_t data_bytes;
  int16_t result;
  std::vector<std::string> errors;
  friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class ImageLength : public DownloadTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ImageLength, ShortImagesSendNothing) {
  const LengthCase& c = GetParam();
  std::vector<uint8_t> data = image("LEN", "  64K", "60000H", c.data_bytes);
  if (c.older_header) {
    // 64K at 42..45 with the K at 45, the address at 46, then the data from byte 128.
    std::vector<uint8_t> file(kOldPosHeaderLen, ' ');
    std::memcpy(file.data() + 42, " 64K60000H", 10);
    file.insert(file.end(), data.begin(), data.end());
    write_host_file(dir / "LEN.pos", file);
  }
  answer({'Y'});
  EXPECT_EQ(download("LEN"), c.result);
  EXPECT_EQ(errors(), c.errors);
  if (c.result == 1) {
    EXPECT_TRUE(ram_holds(0x60000, data, 65536));
  } else {
    EXPECT_TRUE(link->frames.empty());
    EXPECT_EQ(term->counters().writes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Download, ImageLength,
                         ::testing::Values(LengthCase{"FarTooShort", false, 40000, -1, {"T70"}},
                                           LengthCase{"OneByteShort", false, 65535, -1, {"T70"}},
                                           LengthCase{"OlderHeaderWhole", true, 65536, 1, {}},
                                           LengthCase{"OlderHeaderShort", true, 65535, -1, {"T70"}},
                                           LengthCase{"LongerThanItsSize", false, 70000, 1, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

// An image that records its origin: refused when its data is not what was read, asked about
// when it was read from a terminal of other figures (here version 250 into a 304), written as
// any image otherwise. Nothing is sent before the answer.
struct OriginCase {
  const char* name;
  int image_version;  // 0: an older image, without the block
  bool flip_a_data_byte;
  std::vector<int> keys;
  int16_t result;
  std::vector<std::string> questions;
  std::vector<std::string> errors;
  friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

class ImageOrigin : public DownloadTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(ImageOrigin, IsCheckedBeforeAnythingIsSent) {
  const OriginCase& c = GetParam();
  gv_real_bios_version = 304;
  memory_start_adr = 0x60000;
  program_size = 128;
  std::vector<uint8_t> data = image("ORIGIN", "  64K", "60000H", 65536);
  std::vector<uint8_t> file = host_file(dir / "ORIGIN.pos");
  PosOrigin origin =
      origin_of_read(crc32_update(0, data.data(), data.size()), 65536, OriginProof::kNone);
  origin.figures.version = c.image_version;
  if (c.image_version != 0) put_pos_origin(file.data(), origin);
  if (c.flip_a_data_byte) file[kPosHeaderLen + 30000] ^= 0x01;
  write_host_file(dir / "ORIGIN.pos", file);

  answer(c.keys);
  EXPECT_EQ(download("ORIGIN"), c.result);
  EXPECT_EQ(questions(), c.questions);
  EXPECT_EQ(errors(), c.errors);
  if (c.result == 1) {
    EXPECT_TRUE(ram_holds(0x60000, data, 65536));
  } else {
    EXPECT_TRUE(link->frames.empty());
    EXPECT_EQ(term->counters().writes, 0);
  }
}

const std::string kOtherTerminal =
    "T186 v250, 512K RAM, 128K at 60000H, basic|T187 v304, 512K RAM, 128K at 60000H, basic  T188";

INSTANTIATE_TEST_SUITE_P(
    Download, ImageOrigin,
    ::testing::Values(
        OriginCase{"SameTerminalAsksOnlyTheConfirmation", 304, false, {'Y'}, 1, {"|T103"}, {}},
        OriginCase{"OlderImageIsWrittenAsToday", 0, false, {'Y'}, 1, {"|T103"}, {}},
        OriginCase{"DamagedIsRefused", 304, true, {}, -1, {}, {"T185"}},
        OriginCase{"DamagedFromAnotherTerminalIsRefusedUnasked", 250, true, {}, -1, {}, {"T185"}},
        OriginCase{
            "OtherTerminalAnsweredYes", 250, false, {'Y', 'Y'}, 1, {kOtherTerminal, "|T103"}, {}},
        OriginCase{"OtherTerminalAnsweredN", 250, false, {'N'}, -1, {kOtherTerminal}, {}},
        OriginCase{"OtherTerminalAnsweredEsc", 250, false, {key::kEsc}, -1, {kOtherTerminal}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The shipped wording of the damaged-image message and of the question about another
// terminal, with the longest figures, fits its row (columns 2 to 79) uncut.
TEST(ImageOriginTexts, FitTheirRows) {
  std::vector<std::string> lines{""};
  if (FILE* f = std::fopen(ZARNXU_SOURCE_DIR "/data/xuzarn.trn", "rb")) {
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c != '\r' && c != '\n') {
        line += static_cast<char>(c);
      } else if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
    }
    std::fclose(f);
  }
  using namespace texts;
  ASSERT_GT(lines.size(), static_cast<std::size_t>(kTextWriteAnyway));
  constexpr std::size_t kRow = 78;
  EXPECT_LE(lines[kTextImageDamaged].size(), kRow);
  EXPECT_LE(lines[kTextOtherTerminal].size() + 1 + kFiguresTextMax, kRow);
  EXPECT_LE(
      lines[kTextThisTerminal].size() + 1 + kFiguresTextMax + 2 + lines[kTextWriteAnyway].size(),
      kRow);
}

// A size field that is no number is no image: nothing is asked and nothing is sent.
TEST_F(DownloadTest, HeaderWithoutASizeIsRefused) {
  const struct {
    const char* name;
    std::array<uint8_t, 5> size_field;
  } cases[] = {{"0xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
               {"NUL", {0, 0, 0, 0, 0}},
               {"NUL before the K", {' ', 0, 0, 0, 'K'}},
               {"zero", {' ', ' ', ' ', '0', 'K'}}};
  for (const auto& c : cases) {
    shown.clear();
    std::vector<uint8_t> file(kPosHeaderLen, 0xFF);
    std::memcpy(file.data() + 42, c.size_field.data(), c.size_field.size());
    file.resize(kPosHeaderLen + 65536, 0x5A);
    write_host_file(dir / "NOSIZE.pos", file);
    file_size[0] = 64;  // whatever the list made of it
    file_start_adr[0] = 0x60000;
    EXPECT_EQ(download("NOSIZE"), 0) << c.name;
    EXPECT_EQ(errors(), std::vector<std::string>{"T61"}) << c.name;
    EXPECT_TRUE(asked.empty()) << c.name;
  }
  EXPECT_TRUE(link->frames.empty());
}

TEST_F(DownloadTest, StartOffTheBlockGridReachesConsecutiveAddresses) {
  terminal(" 512K", "  64K", "60100H");
  const auto data = image("ODD", "  64K", "60100H", 65536);
  answer({'Y'});
  EXPECT_EQ(download("ODD"), 1);
  EXPECT_TRUE(ram_holds(0x60100, data, 65536));
  EXPECT_EQ(term->ram()[0x600FF], 0);
  EXPECT_EQ(term->ram()[0x70100], 0);
  uint32_t next = 0x60100;
  for (const Request& r : requests()) {
    EXPECT_EQ(r.segment * 16 + r.offset, next);
    EXPECT_EQ(r.data_bytes, r.count);
    EXPECT_LE(r.offset + r.count, 0x10000u);  // never across a 64 K bank
    next += r.count;
  }
  EXPECT_EQ(next, 0x70100u);
}

TEST_F(DownloadTest, StopWithF6KeepsWhatWasAcknowledged) {
  zsim::Options o;
  o.ram_kb = 1024;
  o.pace = true;  // blocks take line time, so the key arrives part way
  start_terminal(o);
  const auto data = image("SAME", "  64K", "60000H", 65536);
  std::strcpy(file_info_buf[0], "SAME  the image being sent");
  file_info[0] = file_info_buf[0];
  answer({'Y'});
  press_at(host.now_ms + 2000, key::kF6);

  EXPECT_EQ(download("SAME"), 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].status, "T74");
  EXPECT_EQ(shown[1].message, text_id(kTextPartlyWritten)) << "after the stop";
  EXPECT_NE(shown[0].info.find("SAME"), std::string::npos);  // the file line while it waits
  EXPECT_GT(blocks_xfered, 0);
  EXPECT_LT(blocks_xfered, 20);
  const auto acknowledged = static_cast<std::size_t>(blocks_xfered) * 512;
  EXPECT_TRUE(ram_holds(0x60000, data, acknowledged));
  EXPECT_EQ(trimmed_row(25, 1, 60), "");
  EXPECT_EQ(trimmed_row(24), "");
}

// F4 on the message of a write stopped after blocks went in goes on from the first block not
// proven, in the same run: the terminal then holds the image, each block sent about once.
TEST_F(DownloadTest, F4OnThePartlyWrittenMessageGoesOnWhereItStopped) {
  zsim::Options o;
  o.ram_kb = 1024;
  o.pace = true;
  start_terminal(o);
  const auto data = image("SAME", "  64K", "60000H", 65536);
  answer({'Y'});
  press_at(host.now_ms + 4000, key::kF6);
  const auto standard = host.on_idle;
  std::string offered;
  int64_t first_run = 0;
  host.on_idle = [&] {
    if (offered.empty() && trimmed_row(24, 2) == text_id(kTextPartlyWritten)) {
      offered = trimmed_row(25);
      first_run = term->counters().writes;
      host.keys({key::kF4});
      return;
    }
    standard();
  };

  EXPECT_EQ(download("SAME"), 1);
  EXPECT_EQ(offered, "T195");
  EXPECT_TRUE(ram_holds(0x60000, data, 65536));
  EXPECT_GT(first_run, 0);
  EXPECT_LT(first_run, 100) << "the stop came part way";
  EXPECT_LE(term->counters().writes, 130) << "blocks sent in both runs together";
  EXPECT_EQ(trimmed_row(25, 1, 60), "");
}

// A write sent twice draws at most two answers. Once both have come, alike, and the line is
// quiet, nothing more can come for it: the doubt ends without the settle or a read-back. While
// one is still due, the settle and the read-back stay. An ACK that no transmission is owed (a
// terminal that sends each twice) is dropped and puts nothing in doubt.
struct AnswerCase {
  const char* name;
  std::vector<zsim::FaultRule> faults;  // frame 5 is the fifth block
  bool doubled_acks;
  std::size_t read_backs;
  int64_t min_ms, max_ms;  // the whole download
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

// A clean 64 K download on the unpaced line takes this long, most of it its end (the bells).
constexpr int64_t kCleanMs = 580;

class WriteAnswers : public DownloadTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(WriteAnswers, EndTheDoubtWhenAllHaveCome) {
  const AnswerCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = 1024;
  o.faults = c.faults;
  start_terminal(o);
  if (c.doubled_acks) {
    link->on_frame = [&](const std::vector<uint8_t>& f) {
      if (f[3] == 0x02) link->reply_after(1, {0x06});
    };
  }
  const std::vector<uint8_t> data = image("SAME", "  64K", "60000H", 65536);
  answer({'Y', 'N'});
  const int64_t t0 = host.now_ms;
  EXPECT_EQ(download("SAME"), 1);
  EXPECT_TRUE(ram_holds(0x60000, data, data.size()));
  std::size_t reads = 0;
  for (const Request& r : requests()) reads += r.command == 1;
  EXPECT_EQ(reads, c.read_backs);
  EXPECT_GE(host.now_ms - t0, c.min_ms);
  EXPECT_LE(host.now_ms - t0, c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Download, WriteAnswers,
    ::testing::Values(
        // The ACK 6 s late, after the block went again; the second ACK follows at once.
        AnswerCase{"DuplicateAckInsideTheWindow",
                   {testing_support::on_frames(FaultKind::kLateReply, 5, 1, 6000)},
                   false,
                   0,
                   6000,
                   6000 + kCleanMs + 100},
        // The second transmission's answer never comes: settle, then read the block back.
        AnswerCase{"OutstandingAnswerGetsTheSettle",
                   {testing_support::on_frames(FaultKind::kLateReply, 5, 1, 6000),
                    testing_support::on_frames(FaultKind::kLostReply, 6)},
                   false,
                   1,
                   6000 + 2500,
                   6000 + 2500 + kCleanMs + 100},
        AnswerCase{"EveryAckTwice", {}, true, 0, 0, kCleanMs + 50}),
    [](const auto& p) { return std::string(p.param.name); });

// The ACK of block 5 comes again 0.7 to 3 s later, while block 6 is lost on its way: the late
// ACK answers no block, yet comes where block 6's would. It comes outside the time this
// terminal takes to answer, so block 6 is in doubt, read back, and written again: the write
// completes with the image whole, on either kind of line.
struct LateDuplicateCase {
  const char* name;
  bool paced;
  int64_t delay_ms;
};

class LateDuplicateAck : public DownloadTest,
                         public ::testing::WithParamInterface<LateDuplicateCase> {};

TEST_P(LateDuplicateAck, NeverStandsForTheLostBlock) {
  const LateDuplicateCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = 1024;
  o.pace = c.paced;
  o.faults = {testing_support::on_frames(FaultKind::kLateDoubleAckNextLost, 5, 1, c.delay_ms)};
  start_terminal(o);
  const std::vector<uint8_t> data = image("SAME", "  32K", "60000H", 32768);
  terminal(" 512K", "  32K", "60000H");
  answer({'Y', 'N'});
  EXPECT_EQ(download("SAME"), 1);
  EXPECT_TRUE(ram_holds(0x60000, data, data.size()));
  std::size_t reads = 0;
  for (const Request& r : requests()) reads += r.command == 1;
  EXPECT_GE(reads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Download, LateDuplicateAck,
                         ::testing::Values(LateDuplicateCase{"FastLineSoon", false, 700},
                                           LateDuplicateCase{"FastLineLate", false, 3000},
                                           LateDuplicateCase{"PacedLineSoon", true, 700},
                                           LateDuplicateCase{"PacedLineLate", true, 3000}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LinkTrouble {
  const char* name;
  FaultKind kind;
  int64_t nth;  // the first block that meets the trouble
  std::vector<std::string> errors;
  std::size_t frames;  // sent in all
  bool hung_up;        // row 25 names the line while the first message waits
  int64_t longest_ms;  // the whole download took at most this
  friend void PrintTo(const LinkTrouble& c, std::ostream* os) { *os << c.name; }
};

class DownloadTrouble : public DownloadTest, public ::testing::WithParamInterface<LinkTrouble> {};

TEST_P(DownloadTrouble, EndsTheDownload) {
  zsim::Options o;
  o.ram_kb = 1024;
  zsim::FaultRule rule;
  rule.kind = GetParam().kind;
  rule.nth = GetParam().nth;
  rule.count = 1000;
  o.faults = {rule};
  start_terminal(o);
  image("SAME", "  64K", "60000H", 65536);
  answer({'Y'});
  const int64_t t0 = host.now_ms;
  EXPECT_EQ(download("SAME"), 0);
  EXPECT_LE(host.now_ms - t0, GetParam().longest_ms);
  EXPECT_EQ(errors(), GetParam().errors);
  EXPECT_EQ(blocks_xfered, GetParam().nth - 1);
  EXPECT_EQ(link->frames.size(), GetParam().frames);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].status, "T" + std::to_string(kTextFailed)) << "while the reason waits";
  const std::string hung_up = " Line hung up: " + std::string(Line::in_force().device_path(0));
  if (GetParam().hung_up)
    EXPECT_EQ(shown[0].info, hung_up);
  else
    EXPECT_EQ(shown[0].info.find("hung up"), std::string::npos) << shown[0].info;
  EXPECT_EQ(trimmed_row(25, 1, 60), "");
}

// Once a block is in, the terminal is neither as it was nor as the image: say so.
INSTANTIATE_TEST_SUITE_P(
    Download, DownloadTrouble,
    ::testing::Values(
        // The troubled block goes three times.
        LinkTrouble{"NoAnswer",
                    FaultKind::kLostReply,
                    3,
                    {"T72", text_id(kTextPartlyWritten)},
                    5,
                    false,
                    20'000},
        LinkTrouble{
            "Refused", FaultKind::kNak, 3, {"T78", text_id(kTextPartlyWritten)}, 5, false, 1'000},
        LinkTrouble{"FirstBlockRefused", FaultKind::kNak, 1, {"T78"}, 3, false, 1'000},
        // A line that hangs up answers nothing more: no block is sent again, no time-out
        // waited for, and row 25 names the line.
        LinkTrouble{
            "HangUp", FaultKind::kHangUp, 3, {"T72", text_id(kTextPartlyWritten)}, 3, true, 1'000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadTest, UnreadableImages) {
  write_host_file(dir / "TINY.pos", std::vector<uint8_t>(100, ' '));
  EXPECT_EQ(download("TINY"), 0);
  EXPECT_EQ(download("MISSING"), 0);
  EXPECT_EQ(errors(), (std::vector<std::string>{"T61", "T60"}));
}

// Takes write access away from a file, for root too where the file system can (immutable
// flag); undone when it goes out of scope.
class ReadOnly {
 public:
  explicit ReadOnly(const std::filesystem::path& p) : path_(p) {
    std::filesystem::permissions(p, std::filesystem::perms::owner_read);
    if (::geteuid() != 0) {
      ok_ = true;
      return;
    }
    const int fd = ::open(p.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ok_ = immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  ~ReadOnly() {
    if (!immutable_) return;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
  bool immutable_ = false;
};

TEST_F(DownloadTest, ReadOnlyImageStillReachesTheTerminal) {
  const auto data = image("RO", "  64K", "60000H", 65536);
  ReadOnly read_only(dir / "RO.pos");
  if (!read_only.ok()) GTEST_SKIP() << "running as root on a file system without immutable files";
  answer({'Y'});
  EXPECT_EQ(download("RO"), 1);
  EXPECT_TRUE(ram_holds(0x60000, data, 65536));
}

// The verify after a write: every written block is read back with the command set in use
// and compared with the file; blocks the terminal acknowledged but stored wrong are counted
// and the first named by its address, and nothing is written again.
class VerifyTest : public DownloadTest {
 protected:
  // The 64K image written (with a header of the older form when asked), `verify_answer`
  // given to the verify question, and `spoiled` bytes of the terminal's RAM changed before
  // it is answered, as a terminal that acknowledged blocks it did not store right.
  int16_t write_and_verify(const std::vector<int>& keys_at_end,
                           const std::vector<uint32_t>& spoiled = {}, bool older_header = false) {
    data = image("IMAGE", "  64K", "60000H", 65536);
    if (older_header) {
      std::vector<uint8_t> file(kOldPosHeaderLen, ' ');
      std::memcpy(file.data() + 42, " 64K60000H", 10);
      file.insert(file.end(), data.begin(), data.end());
      write_host_file(dir / "IMAGE.pos", file);
    }
    // The keys go in only once the write's end is up: the write's own looks for F5 and F6
    // would take a key scripted ahead.
    auto answer_scripted = host.on_idle;
    host.on_idle = [this, answer_scripted, spoiled, keys_at_end] {
      if (!asked_to_verify && trimmed_row(6, 2, 10) == text_id(kTextContinueOrVerify)) {
        asked_to_verify = true;
        shown.push_back({trimmed_row(24, 2), trimmed_row(25), trimmed_row(11, 19, 14)});
        writes_before_question = term->counters().writes;
        bells_at_end = host.bells;
        for (uint32_t a : spoiled) term->ram()[a] ^= 0x5A;
        for (int k : keys_at_end) host.keys({k});
        return;
      }
      answer_scripted();
    };
    link->on_frame = [this](const std::vector<uint8_t>& frame) {
      if (frame.size() > 3 && frame[3] == 1 && ++reads == 1)
        verifying_word = trimmed_row(11, 19, 14);
      if (reads > 0 && on_read) on_read(reads);
    };
    answer({'Y'});
    return download("IMAGE");
  }
  // The reads (in order) must be the writes (in order): the same blocks, nothing else.
  void expect_reads_follow_writes() const {
    std::vector<Request> writes, reads_sent;
    for (const Request& r : requests()) {
      // A block that differs is read again at once, before it counts as differing.
      const bool again = r.command == 1 && !reads_sent.empty() &&
                         reads_sent.back().offset == r.offset &&
                         reads_sent.back().segment == r.segment;
      if (!again) (r.command == 2 ? writes : reads_sent).push_back(r);
    }
    ASSERT_EQ(reads_sent.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(reads_sent[i].offset, writes[i].offset) << i;
      EXPECT_EQ(reads_sent[i].segment, writes[i].segment) << i;
      EXPECT_EQ(reads_sent[i].count, writes[i].count) << i;
    }
    // Every read comes after the last write.
    const auto all = requests();
    const auto first_read =
        std::find_if(all.begin(), all.end(), [](const Request& r) { return r.command == 1; });
    EXPECT_TRUE(
        std::none_of(first_read, all.end(), [](const Request& r) { return r.command == 2; }));
  }

  std::vector<uint8_t> data;
  bool asked_to_verify = false;
  int bells_at_end = 0;
  int64_t writes_before_question = -1;
  int reads = 0;
  std::string verifying_word;
  std::function<void(int)> on_read;
};

struct VerifyCase {
  const char* name;
  std::vector<uint32_t> spoiled;
  bool older_header;
  int16_t result;
  std::string message;  // what the verify ends with
  int status;           // the status word it leaves
  friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

class VerifyOutcome : public VerifyTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyOutcome, ReadsEveryWrittenBlockBackAndReportsWhatDiffers) {
  const VerifyCase& c = GetParam();
  EXPECT_EQ(write_and_verify({'V'}, c.spoiled, c.older_header), c.result);
  EXPECT_EQ(last_write_proof(), c.spoiled.empty() ? WriteProof::kVerified : WriteProof::kDiffer);
  EXPECT_TRUE(asked_to_verify);
  expect_reads_follow_writes();
  EXPECT_EQ(reads, 128 + static_cast<int>(c.spoiled.size())) << "a block that differs read twice";
  EXPECT_EQ(term->counters().writes, writes_before_question) << "the verify wrote nothing";
  EXPECT_EQ(verifying_word, text_id(kTextVerifying));
  ASSERT_EQ(shown.size(), 2u);  // the write's end, then the verify's
  EXPECT_EQ(shown[0].status, "T73");
  EXPECT_EQ(shown[1].message, c.message);
  EXPECT_EQ(shown[1].status, text_id(c.status));
  for (uint32_t a : c.spoiled) EXPECT_NE(term->ram()[a], data[a - 0x60000]) << "left as it was";
}

const std::string kDiffer = text_id(kTextBlocksDiffer);
const std::string kFirstAt = text_id(kTextFirstDiffering);

INSTANTIATE_TEST_SUITE_P(
    Download, VerifyOutcome,
    ::testing::Values(
        VerifyCase{"Clean", {}, false, 1, text_id(kTextVerified), 73},
        VerifyCase{"OlderHeader", {}, true, 1, text_id(kTextVerified), 73},
        VerifyCase{"OneBlockStoredWrong",
                   {0x61400},
                   false,
                   0,
                   kDiffer + " 1, " + kFirstAt + " 61400H",
                   kTextFailed},
        // Three blocks, spoiled out of order and one at its last byte: the lowest is first.
        VerifyCase{"ThreeBlocks",
                   {0x6F1FF, 0x61401, 0x6A000},
                   false,
                   0,
                   kDiffer + " 3, " + kFirstAt + " 61400H",
                   kTextFailed},
        VerifyCase{"OlderHeaderFirstBlock",
                   {0x60000},
                   true,
                   0,
                   kDiffer + " 1, " + kFirstAt + " 60000H",
                   kTextFailed}),
    [](const auto& p) { return std::string(p.param.name); });

// The write ends on F8; the keys that answered the question the verify once had do nothing.
TEST_F(VerifyTest, F8GoesOnAndOnlyVVerifies) {
  EXPECT_EQ(write_and_verify({key::kEnter, 'y', 'Y', 'n', key::kF8}, {0x61400}), 1);
  EXPECT_EQ(host.bells - bells_at_end, 4);
  EXPECT_TRUE(asked_to_verify);
  EXPECT_EQ(reads, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "T73");
  EXPECT_EQ(last_write_proof(), WriteProof::kNone);  // what the job log says of it
}

// F5 pauses the verify as any transfer (F8 goes on, with its status word again); F6 stops
// it with the stopped word, and the write stays completed.
TEST_F(VerifyTest, F5PausesAndF6StopsIt) {
  std::string word_after_pause, prompt_before_pause, prompt_after_pause;
  on_read = [&](int n) {
    if (n == 5) prompt_before_pause = trimmed_row(6, 2);
    if (n == 10) host.keys({key::kF5});
    if (n == 20) {
      word_after_pause = trimmed_row(11, 19, 14);
      prompt_after_pause = trimmed_row(6, 2);
      host.keys({key::kF6});
    }
  };
  EXPECT_EQ(write_and_verify({'v'}), 1);
  EXPECT_EQ(word_after_pause, text_id(kTextVerifying));
  // The prompt row says the verify's keys, and says them again after the pause.
  EXPECT_EQ(prompt_before_pause, text_id(texts::kTextVerifyKeys));
  EXPECT_EQ(prompt_after_pause, text_id(texts::kTextVerifyKeys));
  EXPECT_LT(reads, 25);
  EXPECT_GE(reads, 20);
  ASSERT_EQ(shown.size(), 3u);  // the write's end, the pause, the stop
  EXPECT_EQ(shown[1].status, "T87");
  EXPECT_EQ(shown[2].status, "T74");
  EXPECT_EQ(term->counters().writes, writes_before_question);
  EXPECT_EQ(last_write_proof(), WriteProof::kNotFinished);
}

}  // namespace
}  // namespace transfer_test
