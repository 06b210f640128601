// Upload of terminal memory into the temporary file, against a simulated terminal.
#include "engine/read.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "line/terminal_query.h"
#include "screens/query_screen.h"
#include "screens/transfer_screen.h"
#include "state/text_numbers.h"
#include "support/fault_rules.h"
#include "transfers/transfer_fixture.h"

namespace transfer_test {
namespace {

using zsim::FaultKind;

class UploadTest : public LinkedTest {
 protected:
  void SetUp() override {
    LinkedTest::SetUp();
    zsim::Options o;
    o.ram_kb = 1024;
    start_terminal(o);
    fill_pattern(term->ram(), 1);
    fill_pattern(term->flash(), 2);
    use_command_set(CommandSet::kBasic);
  }
  void range(const char* start, const char* size) {
    transfer_start_adr = address_text_value(start);
    transfer_size = size_text_kb(size);
  }
  // The temporary file's data part must be exactly `expected`, behind 256 blanks.
  void expect_file(const std::filesystem::path& p, std::span<const uint8_t> expected) {
    const std::vector<uint8_t> file = host_file(p);
    ASSERT_EQ(file.size(), 256 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 256),
              std::vector<uint8_t>(256, ' '));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 256));
  }
};

struct Expected {
  std::size_t index;
  unsigned offset, segment, count;
  int page;
};

struct RangeCase {
  const char* name;
  CommandSet set;
  const char* start;
  const char* size;
  std::size_t requests;
  std::vector<Expected> expected;
  bool flash;  // where the terminal keeps the range
  uint32_t from;
  friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
};

class UploadRanges : public UploadTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(UploadRanges, RequestsAndFile) {
  const RangeCase& c = GetParam();
  use_command_set(c.set);
  range(c.start, c.size);

  ASSERT_EQ(input_file_from_app(), 1);

  const std::vector<Request> req = requests();
  ASSERT_EQ(req.size(), c.requests);
  for (const Expected& e : c.expected) {
    const Request& r = req[e.index];
    EXPECT_EQ(r.command, c.set == CommandSet::kPaged ? 5 : 1) << "request " << e.index;
    EXPECT_EQ(r.offset, e.offset) << "request " << e.index;
    EXPECT_EQ(r.segment, e.segment) << "request " << e.index;
    EXPECT_EQ(r.count, e.count) << "request " << e.index;
    EXPECT_EQ(r.page, e.page) << "request " << e.index;
    EXPECT_EQ(r.data_bytes, 0u);
  }
  const std::size_t bytes = static_cast<std::size_t>(std::atoi(c.size)) * 1024;
  std::span<const uint8_t> mem = c.flash ? term->flash() : term->ram();
  expect_file(dir / "temppos.xxx", mem.subspan(c.from, bytes));
  EXPECT_STREQ(temp_file_buf, "D:temppos.xxx");
  ASSERT_EQ(shown.size(), 1u);  // the end of the transfer, waiting for F8
  EXPECT_EQ(shown[0].status, "T73");
}

INSTANTIATE_TEST_SUITE_P(Upload, UploadRanges,
                         ::testing::Values(RangeCase{"OneSegment",
                                                     CommandSet::kBasic,
                                                     "60000H",
                                                     "  64K",
                                                     128,
                                                     {{0, 0x0000, 0x6000, 512, -1},
                                                      {1, 0x0200, 0x6000, 512, -1},
                                                      {127, 0xFE00, 0x6000, 512, -1}},
                                                     false,
                                                     0x60000},
                                           RangeCase{"PagedDatabaseWindow",
                                                     CommandSet::kPaged,
                                                     "70000H",
                                                     " 128K",
                                                     256,
                                                     {{0, 0x0000, 0x7000, 512, 0},
                                                      {127, 0xFE00, 0x7000, 512, 0},
                                                      {128, 0x0000, 0x6000, 512, 1},
                                                      {255, 0xFE00, 0x6000, 512, 1}},
                                                     false,
                                                     0x70000},
                                           RangeCase{"PagedFlashWindow",
                                                     CommandSet::kPaged,
                                                     "F0000H",
                                                     " 128K",
                                                     256,
                                                     {{0, 0x0000, 0xF000, 512, 0},
                                                      {127, 0xFE00, 0xF000, 512, 0},
                                                      {128, 0x0000, 0xE000, 512, 1},
                                                      {255, 0xFE00, 0xE000, 512, 1}},
                                                     true,
                                                     0x70000},
                                           RangeCase{"HalfBlocksAtBothEnds",
                                                     CommandSet::kBasic,
                                                     "60100H",
                                                     "  64K",
                                                     129,
                                                     {{0, 0x0100, 0x6000, 256, -1},
                                                      {1, 0x0200, 0x6000, 512, -1},
                                                      {127, 0xFE00, 0x6000, 512, -1},
                                                      {128, 0x0000, 0x7000, 256, -1}},
                                                     false,
                                                     0x60100},
                                           RangeCase{"BasicSetAtItsLimit",
                                                     CommandSet::kBasic,
                                                     "00000H",
                                                     " 512K",
                                                     1024,
                                                     {{1023, 0xFE00, 0x7000, 512, -1}},
                                                     false,
                                                     0x00000}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UploadTest, BasicSetRefusesMoreThan512KBeforeCreatingAnything) {
  range("00000H", " 544K");
  EXPECT_EQ(input_file_from_app(), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"T107"});
  EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
  EXPECT_TRUE(link->frames.empty());
}

// A terminal that echoes its requests answers one as if it had asked for another block (the
// request damaged on its way): the reply is refused and the request sent again, counted as a
// rejection, so the fourth in a row ends the read with text 78.
struct OtherBlockCase {
  const char* name;
  std::vector<int> damaged;  // read requests (from 1) answered for another block
  int16_t result;
  std::vector<std::string> errors;
};

class OtherBlock : public UploadTest, public ::testing::WithParamInterface<OtherBlockCase> {};

TEST_P(OtherBlock, IsRefusedAndAskedForAgain) {
  const OtherBlockCase& c = GetParam();
  range("60000H", "   4K");
  link->connect(nullptr);
  int reads = 0;
  link->on_frame = [&](const std::vector<uint8_t>& f) {
    if (f.size() != 11 || f[3] != 1) return;
    ++reads;
    std::vector<uint8_t> header(f.begin() + 3, f.begin() + 10);
    const auto hit = std::find(c.damaged.begin(), c.damaged.end(), reads);
    if (hit != c.damaged.end())
      header[2] = static_cast<uint8_t>(header[2] + 2 * (1 + hit - c.damaged.begin()));
    const std::size_t at = (std::size_t{header[3]} | std::size_t{header[4]} << 8) * 16 +
                           (std::size_t{header[1]} | std::size_t{header[2]} << 8);
    const std::size_t count = std::size_t{header[5]} | std::size_t{header[6]} << 8;
    link->reply_after(5, testing_support::frame_of(
                             header, std::vector<uint8_t>(term->ram().begin() + at,
                                                          term->ram().begin() + at + count)));
  };
  EXPECT_EQ(input_file_from_app(), c.result);
  EXPECT_EQ(errors(), c.errors);
  if (c.result == 1) {
    EXPECT_EQ(reads, 8 + static_cast<int>(c.damaged.size()));
    expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 4096));
  }
}

INSTANTIATE_TEST_SUITE_P(Upload, OtherBlock,
                         ::testing::Values(OtherBlockCase{"Once", {3}, 1, {}},
                                           OtherBlockCase{"ThreeInARow", {3, 4, 5}, 1, {}},
                                           OtherBlockCase{"FourInARow", {3, 4, 5, 6}, 0, {"T78"}}),
                         [](const auto& p) { return std::string(p.param.name); });

// The terminal's figures leave no database: nothing to read.
TEST_F(UploadTest, NoDatabaseIsRefusedBeforeCreatingAnything) {
  constexpr int kTextNoDatabase = 128;
  for (const char* size : {"   0K", "-256K"}) {
    SCOPED_TRACE(size);
    shown.clear();
    range("60000H", size);
    EXPECT_EQ(input_file_from_app(), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"T" + std::to_string(kTextNoDatabase)});
    EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
    EXPECT_TRUE(link->frames.empty());
  }
}

TEST_F(UploadTest, NoSuchDriveIsSaidSoBeforeCreatingAnything) {
  constexpr int kTextNoSuchDrive = 142;  // not the text of too little room
  range("60000H", "  64K");
  std::strcpy(drive, "Q");
  EXPECT_EQ(input_file_from_app(), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"T" + std::to_string(kTextNoSuchDrive)});
  EXPECT_TRUE(link->frames.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The temporary file that cannot be made: why and where on row 25, and a directory that does
// not exist has its own message.
TEST_F(UploadTest, TemporaryFileThatCannotBeMadeSaysWhyAndWhere) {
  constexpr int kTextCannotCreate = 76;
  range("60000H", "  32K");
  std::filesystem::create_directories(dir / "BUSY" / "temppos.xxx" / "inside");
  struct Case {
    const char* directory;
    int message;
    std::string info;
  } cases[] = {
      {"BUSY", kTextCannotCreate, "File exists: " + (dir / "BUSY" / "temppos.xxx").string()},
      {"NOPE", texts::kTextNoSuchDirectory,
       "No such file or directory: " + (dir / "NOPE").string()},
  };
  for (const Case& c : cases) {
    shown.clear();
    std::snprintf(directory, sizeof directory, "%-32s", c.directory);
    EXPECT_EQ(input_file_from_app(), 0);
    ASSERT_EQ(shown.size(), 1u) << c.directory;
    EXPECT_EQ(shown[0].message, text_id(c.message));
    EXPECT_EQ(shown[0].info.substr(1, c.info.size()), c.info);  // from column 2
    EXPECT_TRUE(link->frames.empty());
  }
}

struct TroubleCase {
  const char* name;
  std::vector<zsim::FaultRule> faults;
  int16_t result;
  std::vector<std::string> messages;
  friend void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }
};

using testing_support::on_frames;

class UploadTrouble : public UploadTest, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(UploadTrouble, CountedPerKindAndStartAgainAfterAGoodReply) {
  zsim::Options o;
  o.ram_kb = 1024;
  o.faults = GetParam().faults;
  start_terminal(o);
  fill_pattern(term->ram(), 3);
  range("60000H", "  32K");

  EXPECT_EQ(input_file_from_app(), GetParam().result);
  EXPECT_EQ(errors(), GetParam().messages);
  // While its last message waits for F8, the status word says how the transfer ended.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().status,
            GetParam().result == 1 ? "T73" : "T" + std::to_string(kTextFailed));
  // Every retry asks again for the same block: frames 5 on all ask for block 5.
  const std::vector<Request> req = requests();
  ASSERT_GE(req.size(), 5u);
  EXPECT_EQ(req[4].offset, 4u * 512);
  EXPECT_EQ(req[5].offset, 4u * 512);
  if (GetParam().result == 1) expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 32768));
  if (GetParam().result == 0) {
    EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Upload, UploadTrouble,
    ::testing::Values(
        TroubleCase{"ThreeTimeoutsGoOn", {on_frames(FaultKind::kLostReply, 5, 3)}, 1, {}},
        TroubleCase{"FourthTimeoutFails", {on_frames(FaultKind::kLostReply, 5, 4)}, 0, {"T72"}},
        TroubleCase{"ThreeNaksGoOn", {on_frames(FaultKind::kNak, 5, 3)}, 1, {}},
        TroubleCase{"FourthNakFails", {on_frames(FaultKind::kNak, 5, 4)}, 0, {"T78"}},
        TroubleCase{
            "DamagedReplyCountsAsNak", {on_frames(FaultKind::kWrongChecksum, 5, 4)}, 0, {"T78"}},
        TroubleCase{"KindsCountedApart",
                    {on_frames(FaultKind::kLostReply, 5, 3), on_frames(FaultKind::kNak, 8, 3)},
                    1,
                    {}},
        TroubleCase{
            "GoodReplyStartsCountAgain",
            {on_frames(FaultKind::kLostReply, 5, 3), on_frames(FaultKind::kLostReply, 9, 3)},
            1,
            {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A byte inserted on the line inside a block's reply, of a value that makes the byte at the
// checksum place match: the reply is taken, and the real checksum comes after it, in the line
// before the next request goes out or as the first byte of the next reply (or, after the
// last block, while nothing else is due). The block is asked for again and the image is exact.
struct InsertedByteCase {
  const char* name;
  int64_t frame;           // the request whose reply is damaged (64 K: 128 blocks)
  int64_t checksum_after;  // ms from the rest of the reply to the real checksum
  std::size_t requests;
  friend void PrintTo(const InsertedByteCase& c, std::ostream* os) { *os << c.name; }
};

class InsertedByte : public UploadTest, public ::testing::WithParamInterface<InsertedByteCase> {};

TEST_P(InsertedByte, ReadsThatBlockAgain) {
  const InsertedByteCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = 1024;
  o.faults = {testing_support::on_frames(FaultKind::kLostReply, c.frame)};
  o.pace = true;  // the next reply takes line time: the real checksum comes before it
  start_terminal(o);
  fill_pattern(term->ram(), 4);
  range("60000H", "  64K");
  link->on_frame = [&](const std::vector<uint8_t>& f) {
    if (static_cast<int64_t>(link->frames.size()) != c.frame) return;
    const std::vector<uint8_t> header(f.begin() + 3, f.begin() + 10);
    const uint32_t at = ((header[3] | (header[4] << 8)) << 4) + (header[1] | (header[2] << 8));
    const std::size_t n = header[5] | (header[6] << 8);
    std::vector<uint8_t> data(term->ram().begin() + at, term->ram().begin() + at + n);
    const std::vector<uint8_t> good = testing_support::frame_of(header, data);
    // The last data byte lands on the checksum place; the inserted byte makes it match.
    uint8_t x = data.back();
    for (std::size_t i = 3; i + 2 < good.size(); ++i) x ^= good[i];
    std::vector<uint8_t> bad(good.begin(), good.end() - 1);
    bad.insert(bad.begin() + 3 + 7 + 100, x);
    link->reply_after(5, bad);
    link->reply_after(5 + c.checksum_after, {good.back()});
  };
  ASSERT_EQ(input_file_from_app(), 1);
  expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 65536));
  EXPECT_EQ(requests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Upload, InsertedByte,
                         ::testing::Values(InsertedByteCase{"BeforeTheNextRequest", 5, 0, 130},
                                           InsertedByteCase{"StartingTheNextReply", 5, 1, 130},
                                           InsertedByteCase{"BlockThatFillsTheBuffer", 63, 1, 130},
                                           InsertedByteCase{"LastBlock", 128, 1, 129}),
                         [](const auto& p) { return std::string(p.param.name); });

// Both version requests go unanswered in time; the first one's reply comes as the read
// begins. It is known by its length and command and passed over: no block is asked twice,
// and the query cost its two waits (2.5 s in all) and no guard after them.
TEST_F(UploadTest, LateVersionReplyIsPassedOver) {
  zsim::Options o;
  o.ram_kb = 512;
  o.db_start = 0x70000;
  o.faults = {testing_support::on_frames(FaultKind::kLateReply, 3, 1, 4500),
              testing_support::on_frames(FaultKind::kLostReply, 4)};
  start_terminal(o);
  fill_pattern(term->ram(), 6);
  const int64_t t0 = host.now_ms;
  ASSERT_EQ(read_pos_parameters(), 1);
  EXPECT_LE(host.now_ms - t0, 2700) << "the two waits for the version";
  EXPECT_EQ(gv_read_op, 2) << "no version: the basic set";
  ASSERT_EQ(input_file_from_app(), 1);
  expect_file(dir / "temppos.xxx", term->ram().subspan(0x70000, 65536));
  EXPECT_EQ(requests().size(), 128u);
  EXPECT_LE(host.now_ms - t0, 5000) << "no guard: done as soon as the late reply is by";
}

// After a time-out the line is guarded only while an answer is still due: a reply 6 s late
// and the answer to the request sent again (which follows it at once) end the guard; a lost
// reply keeps it, for its answer may still come.
struct GuardCase {
  const char* name;
  zsim::FaultRule fault;   // on the fifth request
  int64_t min_ms, max_ms;  // the whole read, less a clean one's time
  // What the terminal's replies carry in their header: a reply that names its request needs
  // no guard before the next one, since a late answer to another is known by its header.
  zsim::ReplyHeader header = zsim::ReplyHeader::kEcho;
  friend void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }
};

class GuardAfterATimeout : public UploadTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardAfterATimeout, LastsWhileAnAnswerIsDue) {
  const GuardCase& c = GetParam();
  const auto timed = [&](std::vector<zsim::FaultRule> faults) {
    zsim::Options o;
    o.ram_kb = 1024;
    o.faults = std::move(faults);
    o.reply_header = c.header;
    start_terminal(o);
    fill_pattern(term->ram(), 8);
    range("60000H", "  64K");
    const int64_t t0 = host.now_ms;
    EXPECT_EQ(input_file_from_app(), 1);
    expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 65536));
    return host.now_ms - t0;
  };
  const int64_t clean = timed({});
  const int64_t added = timed({c.fault}) - clean;
  EXPECT_GE(added, c.min_ms);
  EXPECT_LE(added, c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, GuardAfterATimeout,
    ::testing::Values(GuardCase{"LateReply",
                                testing_support::on_frames(FaultKind::kLateReply, 5, 1, 6000), 6000,
                                6100},
                      GuardCase{"LostReply", testing_support::on_frames(FaultKind::kLostReply, 5),
                                4000, 5000 + 100},
                      GuardCase{"LostReplyHeadersNamingNoBlock",
                                testing_support::on_frames(FaultKind::kLostReply, 5), 4000 + 2500,
                                5000 + 2500 + 100, zsim::ReplyHeader::kZerosAfterCommand}),
    [](const auto& p) { return std::string(p.param.name); });

struct PathCase {
  const char* name;
  const char* directory;
  const char* temp_path;
  const char* host_dir;  // under the drive's directory
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class UploadPaths : public UploadTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(UploadPaths, TemporaryFileInTheChosenDirectory) {
  std::filesystem::create_directories(dir / GetParam().host_dir);
  std::snprintf(directory, sizeof directory, "%-32s", GetParam().directory);
  const std::filesystem::path temp = dir / GetParam().host_dir / "temppos.xxx";
  // A file left over from an earlier read is replaced without a question.
  write_host_file(temp, std::vector<uint8_t>(100000, 0xEE));
  range("60000H", "  32K");

  ASSERT_EQ(input_file_from_app(), 1);
  EXPECT_STREQ(temp_file_buf, GetParam().temp_path);
  expect_file(temp, term->ram().subspan(0x60000, 32768));
}

INSTANTIATE_TEST_SUITE_P(
    Upload, UploadPaths,
    ::testing::Values(PathCase{"Blank", "", "D:temppos.xxx", "."},
                      PathCase{"Root", "\\", "D:\\temppos.xxx", "."},
                      PathCase{"Directory", "\\DATA", "D:\\DATA\\temppos.xxx", "DATA"},
                      PathCase{"InnerBlanks", "My  Data", "D:My  Data\\temppos.xxx", "My  Data"}),
    [](const auto& p) { return std::string(p.param.name); });

// A link under the temporary name, to a file or to none, is replaced by a file of its own.
TEST_F(UploadTest, LinkUnderTheTemporaryNameIsNotFollowed) {
  range("60000H", "  32K");
  const std::filesystem::path victim = dir / "victim", absent = dir / "absent";
  write_host_file(victim, std::vector<uint8_t>(10, 0x55));
  for (const auto& target : {victim, absent}) {
    std::filesystem::remove(dir / "temppos.xxx");
    std::filesystem::create_symlink(target, dir / "temppos.xxx");
    ASSERT_EQ(input_file_from_app(), 1) << target;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "temppos.xxx"));
    expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 32768));
    EXPECT_EQ(host_file(victim), std::vector<uint8_t>(10, 0x55));
    EXPECT_FALSE(std::filesystem::exists(absent));
  }
}

// The verified read: damage that keeps the checksum gets into a plain read, never into a
// verified one; a block whose reads never agree ends the read as damaged replies do.
struct TwiceCase {
  const char* name;
  std::vector<zsim::FaultRule> faults;
  bool read_twice;
  int16_t result;
  bool right;
  std::size_t requests;
  std::string report;  // row 24 while the end waits for F8 begins so
  friend void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.name; }
};

class VerifiedRead : public UploadTest, public ::testing::WithParamInterface<TwiceCase> {};

TEST_P(VerifiedRead, TakesABlockOnlyWhenTwoReadsAgree) {
  const TwiceCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = 1024;
  o.faults = c.faults;
  start_terminal(o);
  fill_pattern(term->ram(), 7);
  range("60000H", "  32K");

  EXPECT_EQ(input_file_from_app(c.read_twice), c.result);
  EXPECT_EQ(requests().size(), c.requests);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.back().message.starts_with(c.report)) << shown.back().message;
  if (c.result == 1) {
    const std::vector<uint8_t> file = host_file(dir / "temppos.xxx");
    ASSERT_EQ(file.size(), 256u + 32768);
    EXPECT_EQ(std::equal(file.begin() + 256, file.end(), term->ram().begin() + 0x60000), c.right);
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
  }
}

using testing_support::on_frames;

INSTANTIATE_TEST_SUITE_P(
    Upload, VerifiedRead,
    ::testing::Values(TwiceCase{"PlainReadTakesAChecksumKeepingFlip",
                                {on_frames(FaultKind::kFlipSameBitTwice, 5)},
                                false,
                                1,
                                false,
                                64,
                                ""},
                      TwiceCase{
                          "CleanLineReadsEachBlockTwice", {}, true, 1, true, 128, "T181 0, 00:00"},
                      TwiceCase{"FlipCaughtByTheSecondRead",
                                {on_frames(FaultKind::kFlipSameBitTwice, 5)},
                                true,
                                1,
                                true,
                                129,
                                "T181 1, 00:00"},
                      TwiceCase{"FirstTwoReadsDamaged",
                                {on_frames(FaultKind::kFlipSameBitTwice, 5, 2)},
                                true,
                                1,
                                true,
                                130,
                                "T181 2, 00:00"},
                      TwiceCase{"TimeOutBetweenTheReads",
                                {on_frames(FaultKind::kLostReply, 6)},
                                true,
                                1,
                                true,
                                129,
                                "T181 0, 00:0"},  // the time-out and its guard: seconds
                      TwiceCase{"ReadsThatNeverAgree",
                                {on_frames(FaultKind::kFlipSameBitTwice, 5, 9)},
                                true,
                                0,
                                false,
                                9,
                                "T78"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UploadTest, StopWithF6) {
  zsim::Options o;
  o.ram_kb = 1024;
  o.pace = true;  // replies take line time, so the clock moves on while blocks go by
  start_terminal(o);
  range("60000H", "  64K");
  press_at(host.now_ms + 2000, key::kF6);

  EXPECT_EQ(input_file_from_app(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "T74");
  const std::size_t sent = requests().size();
  EXPECT_GT(sent, 1u);
  EXPECT_LT(sent, 20u);  // about 0.3 s per block
  // A stopped read leaves no half-read file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
}

// While answers to another block's requests may still come, the line is let go quiet for
// up to a block's four time-outs; F6 stops that wait at once, as it stops any other.
TEST_F(UploadTest, StopWhileLateAnswersMayStillCome) {
  zsim::Options o;
  o.ram_kb = 1024;
  o.reply_header = zsim::ReplyHeader::kZerosAfterCommand;
  o.faults = {testing_support::on_frames(FaultKind::kLateReply, 8, 4, 10800),
              testing_support::on_frames(FaultKind::kLateReply, 12, 4, 13900)};
  start_terminal(o);
  fill_pattern(term->ram(), 6);
  range("60000H", "  32K");
  // The wait runs from about 29.8 s to 39.4 s after the start.
  const int64_t pressed = host.now_ms + 32000;
  press_at(pressed, key::kF6);

  EXPECT_EQ(input_file_from_app(true), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "T74");
  EXPECT_LT(host.now_ms, pressed + 1000);
}

TEST_F(UploadTest, WriteCutShortByAFullDiskIsReported) {
  range("60000H", "  64K");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 256 + 10000;  // the first write of 63 blocks gets only part way
  ::setrlimit(RLIMIT_FSIZE, &small);
  const int16_t result = input_file_from_app();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"T77"});
  EXPECT_FALSE(std::filesystem::exists(dir / "temppos.xxx"));
  // Row 25 says why, and of which file, while the message waits.
  ASSERT_EQ(shown.size(), 1u);
  const std::string where = ": " + (dir / "temppos.xxx").string();
  EXPECT_EQ(shown[0].info.find(where), shown[0].info.size() - where.size()) << shown[0].info;
}

// A terminal that stops inside each of its replies, after the 200th byte: the first such
// reply is given up as cut short, its rest then comes as one piece after the next request
// went out, and is known for what it is; the pause is learned and waited for from then on,
// on a line as fast as a pseudo-terminal as on one at 19200 baud. The read costs its pauses
// and little more.
struct PauseCase {
  const char* name;
  bool paced;
  int64_t pause_ms;
};

class PauseInsideReplies : public UploadTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseInsideReplies, CostOnlyThePauses) {
  const PauseCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = 1024;
  o.pace = c.paced;
  o.pause_after_bytes = 200;
  o.pause_ms = c.pause_ms;
  start_terminal(o);
  fill_pattern(term->ram(), 5);
  range("60000H", "  32K");
  const int64_t from = host.now_ms;
  EXPECT_EQ(input_file_from_app(), 1);
  EXPECT_EQ(errors(), std::vector<std::string>{});
  expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 32768));
  // 64 blocks: their pauses, their line time (534 bytes a block at 19200 baud), and the one
  // block given up before the pause was known, read again.
  const int64_t blocks = 64;
  const int64_t line_ms = c.paced ? 534 * 11 * 1000 / 19200 : 0;
  EXPECT_LE(host.now_ms - from, (blocks + 1) * (c.pause_ms + line_ms) + 1000);
}

INSTANTIATE_TEST_SUITE_P(Upload, PauseInsideReplies,
                         ::testing::Values(PauseCase{"FastLineShortPause", false, 300},
                                           PauseCase{"FastLineLongPause", false, 3500},
                                           PauseCase{"PacedLineShortPause", true, 300},
                                           PauseCase{"PacedLineLongPause", true, 3500}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A terminal whose replies name no request (the command byte and zeros) sends a block's reply
// again a moment later: nothing in the copy tells it from the next block's reply. A reply that
// equals one taken before, or that begins sooner after its request than this terminal has
// ever answered, is read again after a quiet line and taken only when that read agrees: the
// image is exact, on either kind of line, whether the copy comes at once or long after. A
// copy that holds back the answer behind it can leave two answers on their way once the block
// is read again: a read that agrees with an earlier block's reply proves nothing until the line
// has been quiet.
struct ReplyAgainCase {
  const char* name;
  bool paced;
  int64_t delay_ms;
  std::vector<zsim::FaultRule> faults = {};  // in place of the two copies of frames 5 and 20
  bool twice = false;
};

class ReplySentAgain : public UploadTest, public ::testing::WithParamInterface<ReplyAgainCase> {};

TEST_P(ReplySentAgain, IsNeverTakenForTheNextBlock) {
  const ReplyAgainCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = 1024;
  o.pace = c.paced;
  o.reply_header = zsim::ReplyHeader::kZerosAfterCommand;
  o.faults = c.faults;
  if (o.faults.empty())
    o.faults = {testing_support::on_frames(FaultKind::kReplyAgain, 5, 1, c.delay_ms),
                testing_support::on_frames(FaultKind::kReplyAgain, 20, 1, c.delay_ms)};
  start_terminal(o);
  fill_pattern(term->ram(), 6);
  range("60000H", "  32K");
  EXPECT_EQ(input_file_from_app(c.twice), 1);
  expect_file(dir / "temppos.xxx", term->ram().subspan(0x60000, 32768));
}

INSTANTIATE_TEST_SUITE_P(
    Upload, ReplySentAgain,
    ::testing::Values(
        ReplyAgainCase{"FastLineAtOnce", false, 5}, ReplyAgainCase{"FastLineLater", false, 2000},
        ReplyAgainCase{"PacedLineAtOnce", true, 5}, ReplyAgainCase{"PacedLineLater", true, 2000},
        // Block 5's copy holds its answer back past the
        // read again of block 6, whose own copy then comes
        // ahead of two answers, block 7's request lost.
        ReplyAgainCase{"TwoAnswersOnTheirWay",
                       true,
                       1500,
                       {testing_support::on_frames(FaultKind::kReplyAgain, 5, 1, 1500),
                        testing_support::on_frames(FaultKind::kReplyAgain, 7, 1, 1500),
                        testing_support::on_frames(FaultKind::kDropByteReq, 9, 1)}},
        // Eight requests for one block answered 10 and 14 s late, past every time-out: six
        // answers are still on their way when the next block is asked for, and each of them
        // equals the block before. Two of them must not agree as the next block's.
        ReplyAgainCase{"AnswersLaterThanTheTimeOut",
                       false,
                       0,
                       {testing_support::on_frames(FaultKind::kLateReply, 8, 4, 10800),
                        testing_support::on_frames(FaultKind::kLateReply, 12, 4, 13900)},
                       true}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace transfer_test
