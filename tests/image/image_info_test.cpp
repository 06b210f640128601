// Image files from the shell: --info and --compare on small images of both header layouts.
#include "image/image_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/image_origin.h"
#include "screens/screens_fixture.h"

namespace {

using namespace operations_test;

// The data bytes of the fixtures: i % 251, so that no two nearby blocks are alike.
std::string data(std::size_t n) {
  std::string s(n, '\0');
  // 512 is 2 * 251 + 10, so each block starts 10 further into the pattern than the one before. A
  // block compared with its neighbour by mistake therefore shows up as different.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

struct Output {
  int status;
  std::string out, err;
};

// Takes over the stream and closes it, which also deletes a tmpfile. The rewind is needed because
// the code under test left the position at the end of what it wrote.
std::string slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  // The int keeps a 0xFF byte apart from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

// The run must be over before either stream is read, so its status is taken in a statement of its
// own. Both streams are closed on return.
template <typename Run>
Output capture(Run run) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = run(out, err);
  return {status, slurp(out), slurp(err)};
}

Output info(const std::vector<std::string>& files) {
  std::vector<const char*> argv;
  // These pointers borrow from `files`, which outlives the call, so nothing is copied.
  for (const auto& f : files) argv.push_back(f.c_str());
  return capture([&](std::FILE* out, std::FILE* err) {
    return pos_info(static_cast<int>(argv.size()), argv.data(), out, err);
  });
}

// Taking paths lets a test pass "-" as it stands, and it reaches the tool unchanged.
Output compare(const fs::path& a, const fs::path& b) {
  return capture(
      [&](std::FILE* out, std::FILE* err) { return pos_compare(a.c_str(), b.c_str(), out, err); });
}

TEST(PosCrc, IsTheCommonCrc32) {
  const std::string check = "123456789";
  // The running value goes in first, 0 for a fresh start, and the result can be fed back in. That
  // is what lets a large file be summed piece by piece.
  EXPECT_EQ(crc32_update(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  // In pieces it comes out the same.
  uint32_t crc = crc32_update(0, reinterpret_cast<const uint8_t*>(check.data()), 4);
  crc = crc32_update(crc, reinterpret_cast<const uint8_t*>(check.data()) + 4, 5);
  EXPECT_EQ(crc, 0xCBF43926u);
}

class PosTool : public ::testing::Test {
 protected:
  // Returns the full host path, because the tool's messages name files by the path they were given
  // and the expected texts are built from it.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = drives_.root() / name;
    write_file(p, bytes);
    return p;
  }
  ScratchDrives drives_;
};

// `data_bytes` is independent of the size written in `header`, which is how a case makes a file
// too short or too long for its own header.
struct InfoCase {
  const char* name;
  std::string header;
  std::size_t data_bytes;
  std::vector<std::string> lines;  // expected lines after the file's name
  const char* err = "";            // after "zarnxu: <file>: " on standard error, with status 1
};

// GoogleTest finds this overload by the argument's type and prints the case's name when a test
// fails, in place of the struct's raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) {
  *os << c.name;
}

class Info : public PosTool, public ::testing::WithParamInterface<InfoCase> {};

// An empty `err` means status 0 and silence on standard error. With an `err`, the full listing is
// still expected on standard output: a file short of its size is shown and then complained about.
TEST_P(Info, ShowsTheHeaderAndChecksTheDataAgainstTheSize) {
  const InfoCase& c = GetParam();
  const fs::path p = file("image.pos", c.header + data(c.data_bytes));
  const Output o = info({p.string()});
  EXPECT_EQ(o.status, c.err[0] == '\0' ? 0 : 1);
  EXPECT_EQ(o.err, c.err[0] == '\0' ? "" : "zarnxu: " + p.string() + ": " + c.err + "\n");
  std::string expected = p.string() + "\n";
  for (const auto& line : c.lines) expected += line + "\n";
  EXPECT_EQ(o.out, expected);
}

// Headers take their size text in the width of their layout, five characters for 256 bytes and
// four for 128. "short" lacks 1024 - 1000 = 24 bytes and fails, while "longer" has 3072 - 2048 =
// 1024 too many and passes. "older" and "longer" share a CRC because both sum the same first 2048
// bytes, whatever the header or the tail.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Info,
    ::testing::Values(
        InfoCase{
            "current",
            header256("KASSE 3 DATENBANK", "03/07/1996", "   1K", "61000H", "vor Umbau"),
            1024,
            {"  description  KASSE 3 DATENBANK", "  date         03/07/1996",
             "  size         1K (1024 bytes)", "  start        61000H", "  remarks      vor Umbau",
             "  header       256 bytes (current layout)", "  data         1024 of 1024 bytes",
             "  crc-32       7be4dfd0", "  origin       no origin recorded"}},
        InfoCase{
            "older",
            header128("OLD", "12/31/1995", "  2K", "70000H", "from a 128-byte header"),
            2048,
            {"  description  OLD", "  date         12/31/1995", "  size         2K (2048 bytes)",
             "  start        70000H", "  remarks      from a 128-byte header",
             "  header       128 bytes (older layout)", "  data         2048 of 2048 bytes",
             "  crc-32       dd34ad61", "  origin       no origin recorded"}},
        // The CRC covers what a write sends: what the file has of the size's worth.
        InfoCase{"short",
                 header256("", "01/02/2003", "   1K", "60000H", ""),
                 1000,
                 {"  description", "  date         01/02/2003", "  size         1K (1024 bytes)",
                  "  start        60000H", "  remarks", "  header       256 bytes (current layout)",
                  "  data         1000 of 1024 bytes: 24 bytes short, a write would stop at the "
                  "end of the file",
                  "  crc-32       721746a6", "  origin       no origin recorded"},
                 "24 bytes short of its size"},
        InfoCase{"longer",
                 header256("", "01/02/2003", "   2K", "60000H", ""),
                 3072,
                 {"  description", "  date         01/02/2003", "  size         2K (2048 bytes)",
                  "  start        60000H", "  remarks", "  header       256 bytes (current layout)",
                  "  data         2048 of 2048 bytes, then 1024 bytes that are not part of the "
                  "image",
                  "  crc-32       dd34ad61", "  origin       no origin recorded"}},
        // More than the tool reads at a time, and not a whole number of its pieces.
        InfoCase{
            "large",
            header256("", "01/02/2003", " 100K", "60000H", ""),
            102400,
            {"  description", "  date         01/02/2003", "  size         100K (102400 bytes)",
             "  start        60000H", "  remarks", "  header       256 bytes (current layout)",
             "  data         102400 of 102400 bytes", "  crc-32       5cc1ce13",
             "  origin       no origin recorded"}}));

struct NotImageCase {
  const char* name;
  std::string bytes;
  // Follows "not an image: " in the message.
  const char* reason;
};

void PrintTo(const NotImageCase& c, std::ostream* os) {
  *os << c.name;
}

// No name generator is given for these cases, so their names may contain blanks; they appear only
// through PrintTo.
class NotAnImage : public PosTool, public ::testing::WithParamInterface<NotImageCase> {};

// The bad file comes first on purpose: it must not keep the good one from being shown, and the
// good one must not turn the status back to 0.
TEST_P(NotAnImage, GivesItsReasonAndStatus1) {
  const NotImageCase& c = GetParam();
  const fs::path good =
      file("good.pos", header256("", "03/07/1996", "   1K", "60000H", "") + data(1024));
  const fs::path bad = file("bad.pos", c.bytes);
  const Output o = info({bad.string(), good.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zarnxu: " + bad.string() + ": not an image: " + c.reason + "\n");
  // rfind with position 0 can match only at the very start, so this also shows that the bad file
  // put nothing on standard output.
  EXPECT_EQ(o.out.rfind(good.string() + "\n", 0), 0u) << "the image after it is still shown:\n"
                                                      << o.out;
}

// Each case gets past the checks before the one it is about. The 300 x's are longer than either
// header, so length is not the reason; "  1xK" has its K in place, so only the digits are wrong;
// "7000GH" has a good size, so the address is reached, and G is no hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Reasons, NotAnImage,
    ::testing::Values(
        NotImageCase{"tiny", "hello\n", "shorter than an image header (6 bytes)"},
        NotImageCase{"cut current header",
                     header256("", "03/07/1996", "   1K", "60000H", "").substr(0, 200),
                     "shorter than its 256-byte header (200 bytes)"},
        NotImageCase{"text", std::string(300, 'x'), "no size field ending in K at byte 45 or 46"},
        NotImageCase{"size not a number",
                     header256("", "03/07/1996", "  1xK", "60000H", "") + data(1024),
                     "the size field \"  1xK\" is not a size in K"},
        NotImageCase{"size zero", header256("", "03/07/1996", "   0K", "60000H", ""),
                     "the size field \"   0K\" is not a size in K"},
        NotImageCase{"address", header128("", "12/31/1995", "  1K", "7000GH", "") + data(1024),
                     "the start address field \"7000GH\" is not an address"}));

// Trouble with opening is worded differently from trouble with the contents, and the first failure
// does not end the run: both paths get their own line.
TEST_F(PosTool, FilesThatCannotBeOpenedSaySoNotThatTheyAreNoImages) {
  const fs::path dir = drives_.root() / "images";
  fs::create_directories(dir);
  const Output o = info({(drives_.root() / "missing.pos").string(), dir.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zarnxu: " + (drives_.root() / "missing.pos").string() +
                       ": cannot open: No such file or directory\nzarnxu: " + dir.string() +
                       ": cannot open: a directory\n");
}

// Blocks are 512 bytes and are named by the address of their first byte. Offset 600 lies in block
// 1, at 61000H + 200H = 61200H, and offset 2047 in block 3, at 61600H. The two files have headers
// of different length, so equal addresses stand at different file offsets.
TEST_F(PosTool, CompareNamesTheDifferingBlocksByTerminalAddress) {
  const std::string bytes = data(2048);
  std::string changed = bytes;
  changed[600] ^= 0x01;   // block 1
  changed[2047] ^= 0x10;  // block 3, its last byte
  const fs::path a = file("a.pos", header256("A", "03/07/1996", "   2K", "61000H", "") + bytes);
  const fs::path b = file("b.pos", header128("B", "03/08/1996", "  2K", "61000H", "") + changed);
  const fs::path same =
      file("same.pos", header256("C", "01/01/2000", "   2K", "61000H", "") + bytes);

  const Output differ = compare(a, b);
  EXPECT_EQ(differ.status, 1);
  EXPECT_EQ(differ.out,
            "61200H\n61600H\n2 of 4 blocks differ in the common range 61000H-617FFH (2K)\n");
  EXPECT_EQ(differ.err, "");

  // Status 0 means the same image, 1 a difference. Here only the header texts differ, and they do
  // not count.
  const Output equal = compare(a, same);
  EXPECT_EQ(equal.status, 0) << "descriptions and dates are not the image";
  EXPECT_EQ(equal.out, "0 of 4 blocks differ in the common range 61000H-617FFH (2K)\n");
}

// Status 0 takes more than equal common blocks: an address held by only one image makes the status
// 1 as well.
TEST_F(PosTool, CompareCountsWhatOnlyOneImageHoldsAndAnotherStart) {
  const fs::path big =
      file("big.pos", header256("", "03/07/1996", "   2K", "F0000H", "") + data(2048));
  const fs::path small =
      file("small.pos", header256("", "03/07/1996", "   1K", "F0000H", "") + data(1024));
  const fs::path moved =
      file("moved.pos", header256("", "03/07/1996", "   2K", "E0000H", "") + data(2048));

  // 1K from F0000H ends at F03FFH and 2K at F07FFH, so the upper 1K, F0400H to F07FFH, belongs to
  // the big image alone.
  const Output sizes = compare(small, big);
  EXPECT_EQ(sizes.status, 1);
  EXPECT_EQ(sizes.out, "size 1K in " + small.string() + ", 2K in " + big.string() +
                           "\nF0400H-F07FFH (1K) only in " + big.string() +
                           "\n0 of 2 blocks differ in the common range F0000H-F03FFH (1K)\n");

  // Both hold the same 2048 bytes, but the ranges E0000H-E07FFH and F0000H-F07FFH do not meet, so
  // there is nothing to compare and no block count.
  const Output start = compare(moved, big);
  EXPECT_EQ(start.status, 1) << "the same bytes at another place are another image";
  EXPECT_EQ(start.out, "start address E0000H in " + moved.string() + ", F0000H in " + big.string() +
                           "\nE0000H-E07FFH (2K) only in " + moved.string() +
                           "\nF0000H-F07FFH (2K) only in " + big.string() +
                           "\nno address in common\n");
}

// Two images of one terminal taken with other ranges: the bytes at the addresses both hold
// are compared, wherever they stand in the files.
TEST_F(PosTool, ComparePairsBlocksByTerminalAddress) {
  const std::string bytes = data(128 * 1024);
  const fs::path wide =
      file("wide.pos", header256("", "03/07/1996", " 128K", "60000H", "") + bytes);
  // 60000H + 65536 is 70000H, so the upper half of the wide image is exactly what this file must
  // hold to agree with it.
  const fs::path upper =
      file("upper.pos", header256("", "03/07/1996", "  64K", "70000H", "") + bytes.substr(65536));
  std::string touched = bytes.substr(65536);
  // The block holding 71234H starts at 71200H, the address expected below.
  touched[0x1234] ^= 0x01;  // terminal address 71234H
  const fs::path changed =
      file("changed.pos", header256("", "03/07/1996", "  64K", "70000H", "") + touched);
  const std::string ranges = "start address 60000H in " + wide.string() + ", 70000H in " +
                             upper.string() + "\nsize 128K in " + wide.string() + ", 64K in " +
                             upper.string() + "\n";

  const Output same = compare(wide, upper);
  EXPECT_EQ(same.status, 1) << "the first 64 K are only in one of them";
  EXPECT_EQ(same.out, ranges + "60000H-6FFFFH (64K) only in " + wide.string() +
                          "\n0 of 128 blocks differ in the common range 70000H-7FFFFH (64K)\n");

  const Output one = compare(wide, changed);
  EXPECT_EQ(one.status, 1);
  // The start and size lines name changed.pos here, not the upper.pos in `ranges`, so the check
  // begins behind the end of the size line.
  EXPECT_EQ(one.out.substr(one.out.find("\n", one.out.find("size")) + 1),
            "71200H\n60000H-6FFFFH (64K) only in " + wide.string() +
                "\n1 of 128 blocks differ in the common range 70000H-7FFFFH (64K)\n");
}

// Equal files taken at other addresses hold other data at the addresses they share; a start
// off the 512-byte grid makes the first and last blocks partial.
TEST_F(PosTool, CompareOfEqualFilesAtOtherAddressesFindsTheShiftedData) {
  const std::string bytes = data(2048);
  const fs::path a = file("a.pos", header256("", "03/07/1996", "   2K", "61000H", "") + bytes);
  const fs::path b = file("b.pos", header256("", "03/07/1996", "   2K", "61100H", "") + bytes);
  // At a shared address, a.pos is 256 bytes further into the pattern than b.pos, and 256 % 251 is
  // 5, so no shared byte agrees: at 61100H one holds 5 and the other 0. The common range begins in
  // the middle of a block, so it counts as 256 + 3 * 512 = 1792 bytes in 4 blocks.
  const Output o = compare(a, b);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "start address 61000H in " + a.string() + ", 61100H in " + b.string() +
                       "\n61100H\n61200H\n61400H\n61600H\n61000H-610FFH (256 bytes) only in " +
                       a.string() + "\n61800H-618FFH (256 bytes) only in " + b.string() +
                       "\n4 of 4 blocks differ in the common range 61100H-617FFH (1792 bytes)\n");
}

// Images larger than one read: blocks on both sides of every read's edge, the last block,
// and a file that ends inside a block.
TEST_F(PosTool, CompareLargeImagesBlockByBlock) {
  const std::string bytes = data(100 * 1024);
  std::string changed = bytes;
  // These offsets fall in blocks 63, 64, 127, 128 and 199. Block 63 starts at 63 * 512 = 7E00H,
  // which gives 67E00H, and block 199 gives 78E00H. Changing the last byte of block 127 and the
  // first of block 128 catches a comparison that is off by one at the edge.
  for (const std::size_t at : {63 * 512 + 5, 64 * 512, 127 * 512 + 511, 128 * 512, 100 * 1024 - 1})
    changed[at] ^= 0x40;
  const std::string header = header256("", "03/07/1996", " 100K", "60000H", "");
  const fs::path a = file("a.pos", header + bytes);
  const fs::path b = file("b.pos", header + changed);
  // The header still says 100K, so no size line is expected; what counts as common is what the
  // file really holds.
  const fs::path cut = file("cut.pos", header + bytes.substr(0, 70000));

  const Output differ = compare(a, b);
  EXPECT_EQ(differ.status, 1);
  EXPECT_EQ(differ.out,
            "67E00H\n68000H\n6FE00H\n70000H\n78E00H\n5 of 200 blocks differ in the common range "
            "60000H-78FFFH (100K)\n");

  // 70000 bytes: blocks 0 to 135 whole and block 136 in part are held by both and the same;
  // the rest is only in the whole file.
  const Output shorter = compare(a, cut);
  EXPECT_EQ(shorter.status, 1);
  // 70000 is 11170H, so the cut file's last address is 7116FH. 136 whole blocks make 69632 bytes,
  // and the 368 left over count as the 137th block.
  EXPECT_EQ(shorter.out, "71170H-78FFFH (32400 bytes) only in " + a.string() +
                             "\n0 of 137 blocks differ in the common range 60000H-7116FH (70000 "
                             "bytes)\n");
}

// Standard input replaced by a file (or a pipe) for as long as it lives.
class StdinFrom {
 public:
  // Takes ownership of `fd`. The real standard input is duplicated first, since dup2 closes what
  // was there; afterwards `fd` is a spare copy and is closed.
  explicit StdinFrom(int fd) : saved_(dup(STDIN_FILENO)) {
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  ~StdinFrom() {
    // Puts the real standard input back, which also closes the last copy of the replacement.
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

// "-" is standard input, read from a pipe as from a file; it can be read only once.
TEST_F(PosTool, StandardInputIsAnImageFromAPipe) {
  const std::string image = header256("PIPED", "03/07/1996", "   1K", "61000H", "") + data(1024);
  const fs::path same = file("same.pos", image);
  std::string other = image;
  // The 256 skips the header, so the change is at data offset 700, in block 1, which starts at
  // 61200H.
  other[256 + 700] ^= 0x02;
  const fs::path changed = file("changed.pos", other);
  // Makes a fresh pipe for each use, because what has been read from one is gone. The read end is
  // handed to StdinFrom, which closes it.
  const auto piped = [&image]() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // A 1 K image fits the pipe's buffer: written whole before anyone reads.
    EXPECT_EQ(write(fds[1], image.data(), image.size()), static_cast<ssize_t>(image.size()));
    // With the write end still open, a reader would wait for more after the last byte and never
    // see the end of the input.
    close(fds[1]);
    return fds[0];
  };
  {
    const StdinFrom in(piped());
    // The first "-" uses up the pipe, so the second is refused without spoiling what the first one
    // showed. The CRC is that of the "current" case above, since both hold the same 1024 data
    // bytes.
    const Output o = info({"-", "-"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.rfind("standard input\n  description  PIPED\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("  crc-32       7be4dfd0\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "zarnxu: -: standard input was read already\n");
  }
  {
    const StdinFrom in(piped());
    const Output o = compare("-", changed);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "61200H\n1 of 2 blocks differ in the common range 61000H-613FFH (1K)\n");
  }
  {
    const StdinFrom in(piped());
    // The pipe works as the second file too, and there it holds the very bytes of same.pos.
    EXPECT_EQ(compare(same, "-").status, 0);
  }
  // A write reads its image twice: "-" is a file's name there, not the pipe.
  {
    const StdinFrom in(piped());
    PosImageFacts facts{};
    char why[300];
    // An image is waiting on standard input, so the failure shows that it was not consulted: a
    // file called "-" was looked for in the working directory.
    EXPECT_FALSE(examine_pos_image("-", &facts, why, sizeof why));
    EXPECT_STREQ(why, "cannot open: No such file or directory");
  }
}

// An image that records its origin: info and compare say whether its data is what was read.
TEST_F(PosTool, InfoAndCompareCheckTheDataAgainstTheOrigin) {
  const std::string bytes = data(2048);
  std::string head = header256("", "12/29/2026", "   2K", "60000H", "");
  PosOrigin origin;
  // The CRC covers the data alone, without the header, and is taken from the unchanged bytes.
  origin.data_crc = crc32_update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  origin.data_bytes = 2048;
  origin.figures = {512, 0x60000, 128, false, false, true, 250};
  origin.read_utc = 1798573923;
  origin.proof = OriginProof::kVerifiedRead;
  std::strcpy(origin.program, "3.02");
  // Writes the record into the header in place. This comes before the files are put together, so
  // good.pos and bad.pos carry the same record and differ only in their data.
  put_pos_origin(reinterpret_cast<uint8_t*>(head.data()), origin);
  std::string flipped = bytes;
  // Offset 1500 is in block 2, which starts at 60000H + 400H = 60400H.
  flipped[1500] ^= 0x02;
  const fs::path good = file("good.pos", head + bytes);
  const fs::path bad = file("bad.pos", head + flipped);
  const fs::path plain =
      file("plain.pos", header256("", "12/29/2026", "   2K", "60000H", "") + bytes);

  const Output o = info({good.string(), bad.string()});
  // Looks for the text up to its line end, so a longer line that merely begins the same way does
  // not pass.
  const auto has = [&o](const std::string& line) {
    return o.out.find(line + "\n") != std::string::npos;
  };
  // One output covers both files, so both verdicts must be in it: the match from good.pos and the
  // mismatch from bad.pos.
  EXPECT_TRUE(has("  origin       data CRC-32 matches the header")) << o.out;
  EXPECT_TRUE(has("  origin       data CRC-32 does not match the header")) << o.out;
  EXPECT_TRUE(has("  read from    v250, 512K RAM, 128K at 60000H, basic")) << o.out;
  EXPECT_TRUE(has("  read at      2026-12-29 19:52:03 UTC, proof verified read, zarnxu 3.02"))
      << o.out;

  // Once one of the two images records an origin, each gets a line about it, between the differing
  // blocks and the summary. The earlier comparisons, with no origin on either side, expect no such
  // lines.
  const Output c = compare(bad, plain);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out, "60400H\n" + bad.string() + ": data CRC-32 does not match the header\n" +
                       plain.string() +
                       ": no origin recorded\n1 of 4 blocks differ in the common range "
                       "60000H-607FFH (2K)\n");
}

// Status 2 keeps a comparison that could not be made apart from one that found differences, which
// is 1. Nothing goes to standard output, so a script cannot take half a result for an answer.
TEST_F(PosTool, CompareWithAFileThatIsNotAnImageIsTrouble) {
  const fs::path a = file("a.pos", header256("", "03/07/1996", "   1K", "60000H", "") + data(1024));
  const fs::path text = file("notes.pos", std::string(300, 'x'));
  const Output o = compare(a, text);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "zarnxu: " + text.string() +
                       ": not an image: no size field ending in K at byte 45 or 46\n");
}

}  // namespace
