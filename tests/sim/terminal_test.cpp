// The simulated terminal as the transfer program meets it: frames in, replies out,
// on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/pos_terminal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zsim::FaultKind;
using zsim::Options;
using zsim::PosTerminal;

// A frame as the program sends it: SOH, length of header + data + checksum, header,
// data, XOR of header and data.
Bytes frame(const Bytes& header, const Bytes& data = {}) {
  // The length goes out low byte first and leaves out the start byte and the two length bytes. A
  // query with the header {0x03} has length 1 + 0 + 1 = 2 and becomes 01 02 00 03 03.
  Bytes f = {0x01, static_cast<uint8_t>((header.size() + data.size() + 1) & 0xFF),
             static_cast<uint8_t>((header.size() + data.size() + 1) >> 8)};
  // The XOR starts after the length field, so the checksum says nothing about the start byte or
  // the length.
  uint8_t x = 0;
  for (uint8_t b : header) f.push_back(b), x ^= b;
  for (uint8_t b : data) f.push_back(b), x ^= b;
  f.push_back(x);
  return f;
}

// Memory command header; page < 0 gives the 7-byte basic form.
Bytes mem_header(uint8_t cmd, uint16_t seg, uint16_t off, uint16_t count, int page = -1) {
  // Offset comes before segment, then the count, each low byte first: 6000:0200 with count 4 gives
  // cmd, 00 02, 00 60, 04 00.
  Bytes h = {cmd,
             static_cast<uint8_t>(off & 0xFF),
             static_cast<uint8_t>(off >> 8),
             static_cast<uint8_t>(seg & 0xFF),
             static_cast<uint8_t>(seg >> 8),
             static_cast<uint8_t>(count & 0xFF),
             static_cast<uint8_t>(count >> 8)};
  // Page 0 is a real page with its own 10-byte header, so the basic form needs a negative value to
  // mark it.
  if (page >= 0) {
    h.push_back(static_cast<uint8_t>(page));
    h.push_back(0);
    h.push_back(0);
  }
  return h;
}

// Steps of 7 modulo 256 repeat only after 256 bytes, so a block stored a few bytes off its place
// doesn't compare equal. With seed 1 the bytes run 1, 8, 15, 22.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// The data part of a reply frame, after checking the frame's own structure.
Bytes data_of(const Bytes& reply, size_t header_len) {
  // Start byte, two length bytes and checksum make up the 4. EXPECT lets the function run on, so
  // the return below is what keeps the indexing inside a short or empty reply.
  EXPECT_GE(reply.size(), header_len + 4);
  if (reply.size() < header_len + 4) return {};
  EXPECT_EQ(reply[0], 0x01);
  EXPECT_EQ(reply[1] | (reply[2] << 8), static_cast<int>(reply.size() - 3));
  uint8_t x = 0;
  // Writing the bound as i + 1 < size() leaves out the checksum byte itself without subtracting
  // from an unsigned size.
  for (size_t i = 3; i + 1 < reply.size(); ++i) x ^= reply[i];
  EXPECT_EQ(x, reply.back()) << "checksum";
  return Bytes(reply.begin() + 3 + static_cast<long>(header_len), reply.end() - 1);
}

// One end of the line: sends bytes at `now` and collects what comes back, moving the
// clock to each byte as it falls due.
struct Line {
  // Every call to the terminal gets its time from outside. Tests that check exact moments call
  // `term` directly and set `now` themselves instead of using drain().
  PosTerminal term;
  int64_t now = 0;
  explicit Line(const Options& o = {}) : term(o) {}

  // Sending neither moves the clock nor fetches a reply, so a test can put several frames on the
  // line, or let time pass, before it drains.
  void send(const Bytes& b) { term.receive(b.data(), b.size(), now); }
  // Runs until the terminal reports kNone. A terminal that always has another byte scheduled would
  // keep the loop going, so the junk tests below step their own clock up to a limit.
  Bytes drain() {
    Bytes out;
    for (int64_t t; (t = term.next_output_ms()) != PosTerminal::kNone;) {
      // Output that fell due before `now` must not turn the clock back.
      now = std::max(now, t);
      uint8_t buf[2048];
      const size_t n = term.transmit(buf, sizeof buf, now);
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Replies come back joined without a mark between them: two acknowledgements give {6, 6}, and
  // silence gives an empty vector.
  Bytes exchange(const Bytes& f) {
    send(f);
    return drain();
  }
};

// Changes the version alone and leaves the other options at their defaults. With std::nullopt the
// version query gets no answer.
Options with_version(std::optional<std::string> v) {
  Options o;
  o.version = std::move(v);
  return o;
}

// --- replies byte for byte ------------------------------------------------------------

TEST(SimReplies, QueryAndVersionFramesByteForByte) {
  // The expected replies are written out by hand instead of built with frame(), so a mistake in
  // that helper can't hide one in the terminal. The RAM size comes first: 640 is 0x0280, sent as
  // 80 02. The start 0x61234 follows as offset 1234 and segment 6000, sent as 34 12 00 60.
  Options big;
  big.ram_kb = 640;
  big.db_start = 0x61234;
  Options tovik;
  // A second address adds four bytes to the reply, so its length grows from 8 to 0x0C. 0x20000
  // travels as offset 0000, segment 2000.
  tovik.second_address = 0x20000;
  struct Case {
    const char* name;
    Options options;
    Bytes request;
    Bytes reply;
  } cases[] = {
      {"standard query",
       {},
       {1, 2, 0, 3, 3},
       {1, 8, 0, 3, 0x00, 0x02, 0x00, 0x00, 0x00, 0x60, 0x61}},
      {"640 K, start 61234",
       big,
       {1, 2, 0, 3, 3},
       {1, 8, 0, 3, 0x80, 0x02, 0x34, 0x12, 0x00, 0x60, 0xC7}},
      {"10-byte form",
       tovik,
       {1, 2, 0, 3, 3},
       {1, 0x0C, 0, 3, 0x00, 0x02, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x20, 0x41}},
      {"version 0300", {}, {1, 2, 0, 7, 7}, {1,   0x12, 0,   7,   '0', '3', '0', '0', ' ', ' ', ' ',
                                             ' ', ' ',  ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x04}},
      {"no version", with_version(std::nullopt), {1, 2, 0, 7, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own terminal, so no memory, counter or pending output carries over from
    // the case before.
    Line line(c.options);
    EXPECT_EQ(line.exchange(c.request), c.reply);
  }
}

TEST(SimReplies, ReadReplyEchoesTheHeaderThenTheBytes) {
  Line line;
  const Bytes content = {0xAA, 0x55, 0x0F, 0xF0};
  // The bytes go straight into RAM, so the read is tested without relying on the write command.
  // RAM is indexed by linear address: segment 6000 times 16 is 0x60000.
  std::copy(content.begin(), content.end(), line.term.ram().begin() + 0x60000);
  const Bytes reply = line.exchange(frame(mem_header(0x01, 0x6000, 0x0000, 4)));
  // Length 0x0C is 7 header bytes, 4 data bytes and the checksum. The data cancels itself out (AA
  // ^ 55 and 0F ^ F0 are both FF), which leaves 01 ^ 60 ^ 04 = 65.
  EXPECT_EQ(reply, (Bytes{1, 0x0C, 0, 0x01, 0, 0, 0, 0x60, 4, 0, 0xAA, 0x55, 0x0F, 0xF0, 0x65}));
  EXPECT_EQ(line.term.counters().reads, 1);
}

TEST(SimReplies, ReadReplyHeaderFollowsTheHeaderMode) {
  const Bytes paged = mem_header(0x05, 0x6000, 0x0200, 2, 1);
  const Bytes basic = mem_header(0x01, 0x6000, 0x0200, 2);
  struct Case {
    // The mode alters only the header sent back. Under kPageZero just the page byte turns to 0, so
    // a basic header, which has none, comes back unchanged.
    zsim::ReplyHeader mode;
    Bytes request;
    Bytes header;  // of the reply
  } cases[] = {
      {zsim::ReplyHeader::kEcho, paged, paged},
      {zsim::ReplyHeader::kPageZero, paged, {0x05, 0, 2, 0, 0x60, 2, 0, 0, 0, 0}},
      {zsim::ReplyHeader::kPageZero, basic, basic},
      {zsim::ReplyHeader::kZerosAfterCommand, paged, {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {zsim::ReplyHeader::kZerosAfterCommand, basic, {0x01, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Options o;
    // Page 1 of the RAM window starts at 0x80000, which is 512 K, so the paged cases need more RAM
    // than that.
    o.ram_kb = 1024;
    o.reply_header = c.mode;
    Line line(o);
    const uint32_t at = c.request.size() == 10 ? 0x80200 : 0x60200;  // page 1: RAM from 80000H
    line.term.ram()[at] = 0xAB;
    line.term.ram()[at + 1] = 0xCD;
    const Bytes reply = line.exchange(frame(c.request));
    // The data must come from the page that was asked for even when the reply header names
    // another. frame() works out the checksum over the expected header, so the terminal has to
    // compute its own over the header it really sends.
    EXPECT_EQ(reply, frame(c.header, {0xAB, 0xCD}));
  }
}

TEST(SimReplies, WriteIsAcknowledgedStoredAndReadsBack) {
  Line line;
  const Bytes block = pattern(512, 3);
  // 512 is the largest count a command may carry; a read of 513 is refused further down. The
  // acknowledgement is a bare 0x06 without a frame around it.
  EXPECT_EQ(line.exchange(frame(mem_header(0x02, 0x6000, 0x0200, 512), block)), Bytes{0x06});
  EXPECT_TRUE(std::equal(block.begin(), block.end(), line.term.ram().begin() + 0x60200));
  EXPECT_EQ(data_of(line.exchange(frame(mem_header(0x01, 0x6000, 0x0200, 512))), 7), block);
  EXPECT_EQ(line.term.counters().writes, 1);
  // Still 1 after the read, since a read reply isn't counted as an acknowledgement.
  EXPECT_EQ(line.term.counters().acks_sent, 1);
}

// --- address windows -----------------------------------------------------------------

TEST(SimMemory, SegmentOffsetAndPageSelectTheByte) {
  // In the basic set, linear addresses below 0x80000 are RAM and those from there on are flash
  // counted from 0: F000:FFF8 is 0xFFFF8, flash index 0x7FFF8. A page moves only two windows, RAM
  // at 6000-7FFF and flash at E000-FFFF. Pages from 1 up lie 0x20000 apart from index 0x80000, so
  // page 3 at F000:FFF8 is 0x80000 + 2 * 0x20000 + 0x1FFF8 = 0xDFFF8. Outside the windows the page
  // has no effect, as with 5000 on page 1.
  Options o;
  o.ram_kb = 1024;
  o.flash_kb = 1024;  // flash page 3 present
  enum Mem { kRam, kFlash };
  struct Case {
    int page;  // -1: basic command set
    uint16_t seg, off;
    Mem mem;
    uint32_t index;
  } cases[] = {
      {-1, 0x8000, 0x0000, kFlash, 0x00000}, {-1, 0x8000, 0x0200, kFlash, 0x00200},
      {-1, 0x9000, 0x0000, kFlash, 0x10000}, {-1, 0xF000, 0xFFF8, kFlash, 0x7FFF8},
      {-1, 0x6000, 0x0000, kRam, 0x60000},   {-1, 0x0000, 0x0100, kRam, 0x00100},
      {-1, 0x6123, 0x0004, kRam, 0x61234},   {0, 0x6000, 0x0000, kRam, 0x60000},
      {0, 0x7000, 0x0000, kRam, 0x70000},    {1, 0x6000, 0x0000, kRam, 0x80000},
      {1, 0x7000, 0x0200, kRam, 0x90200},    {2, 0x6000, 0x0000, kRam, 0xA0000},
      {1, 0x5000, 0x0000, kRam, 0x50000},    {0, 0x8000, 0x0000, kFlash, 0x00000},
      {1, 0x8000, 0x0000, kFlash, 0x00000},  {1, 0xE000, 0x0000, kFlash, 0x80000},
      {1, 0xF000, 0x0000, kFlash, 0x90000},  {2, 0xE000, 0x0000, kFlash, 0xA0000},
      {3, 0xE000, 0x0000, kFlash, 0xC0000},  {3, 0xF000, 0xFFF8, kFlash, 0xDFFF8},
  };
  // One terminal serves all the cases, so memory fills up as they run and the expected images have
  // to be copied afresh before each write.
  Line line(o);
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "page " << c.page << " " << std::hex << c.seg << ":" << c.off);
    Bytes ram_after(line.term.ram().begin(), line.term.ram().end());
    Bytes flash_after(line.term.flash().begin(), line.term.flash().end());
    // The seed wraps at 256 but doesn't repeat within these cases. A case that hits an address
    // already written, such as 6000:0000 on page 0, therefore still has to change it.
    const Bytes data = pattern(8, seed += 40);
    const bool paged = c.page >= 0;
    EXPECT_EQ(line.exchange(frame(mem_header(paged ? 0x06 : 0x02, c.seg, c.off, 8, c.page), data)),
              Bytes{0x06});
    // Exactly those eight bytes changed, nowhere else.
    std::copy(data.begin(), data.end(),
              (c.mem == kRam ? ram_after : flash_after).begin() + c.index);
    EXPECT_TRUE(std::equal(ram_after.begin(), ram_after.end(), line.term.ram().begin()));
    EXPECT_TRUE(std::equal(flash_after.begin(), flash_after.end(), line.term.flash().begin()));
    EXPECT_EQ(
        data_of(line.exchange(frame(mem_header(paged ? 0x05 : 0x01, c.seg, c.off, 8, c.page))),
                paged ? 10 : 7),
        data);
  }
}

// Page 1 is filled first so that a mirror has something to show. 768 K of flash ends at 0xC0000,
// where page 3 would begin, and 640 K ends at 0xA0000, where page 2 would begin. 512 K of RAM ends
// at 0x80000, the start of RAM page 1.
TEST(SimMemory, MissingPagesShowWhatTheOptionSaysAndIgnoreWrites) {
  Bytes counting(64);
  for (size_t i = 0; i < 64; ++i) counting[i] = static_cast<uint8_t>(i);
  const Bytes page1 = pattern(64, 9);
  struct Case {
    const char* name;
    int flash_kb;
    zsim::Page3 page3;
    uint16_t seg;
    int page;
    Bytes expected;  // what the window reads after page 1 was written with `page1`
  } cases[] = {
      {"page 3 mirrors page 1", 768, zsim::Page3::kMissingMirrorsPage1, 0xE000, 3, page1},
      {"page 3 reads 00..3F", 768, zsim::Page3::kMissingPattern00to3F, 0xE000, 3, counting},
      {"page 3 reads 00..3F at F000", 768, zsim::Page3::kMissingPattern00to3F, 0xF000, 3, counting},
      {"page 3 present reads erased", 768, zsim::Page3::kPresent, 0xE000, 3, Bytes(64, 0xFF)},
      {"page 2 beyond a 640 K flash", 640, zsim::Page3::kMissingMirrorsPage1, 0xE000, 2,
       Bytes(64, 0xFF)},
      {"RAM page 1 beyond 512 K", 768, zsim::Page3::kMissingMirrorsPage1, 0x6000, 1,
       Bytes(64, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.flash_kb = c.flash_kb;
    o.page3 = c.page3;
    Line line(o);
    // ASSERT, because the mirror case compares against this block and means nothing if it was not
    // stored.
    ASSERT_EQ(line.exchange(frame(mem_header(0x06, 0xE000, 0, 64, 1), page1)), Bytes{0x06});
    const Bytes read = mem_header(0x05, c.seg, 0, 64, c.page);
    EXPECT_EQ(data_of(line.exchange(frame(read)), 10), c.expected);
    if (c.page3 == zsim::Page3::kPresent) continue;  // a present page takes writes
    const Bytes ram_before(line.term.ram().begin(), line.term.ram().end());
    const Bytes flash_before(line.term.flash().begin(), line.term.flash().end());
    // The write is acknowledged although nothing is stored, so an ACK alone doesn't prove that a
    // page exists. With the mirror, the flash comparison below also shows that the write did not
    // go through to page 1.
    EXPECT_EQ(line.exchange(frame(mem_header(0x06, c.seg, 0, 64, c.page), pattern(64, 77))),
              Bytes{0x06});
    EXPECT_TRUE(std::equal(ram_before.begin(), ram_before.end(), line.term.ram().begin()));
    EXPECT_TRUE(std::equal(flash_before.begin(), flash_before.end(), line.term.flash().begin()));
    EXPECT_EQ(data_of(line.exchange(frame(read)), 10), c.expected);
  }
}

// --- command set -----------------------------------------------------------------------

TEST(SimCommands, PagedCommandsOnlyForAPagedVersion) {
  // The table holds no simple threshold: 0200 has the paged commands while 0250 has not, and a
  // blank in place of the leading zero still counts as paged.
  struct Case {
    std::optional<std::string> version;
    bool paged;
  } cases[] = {{"0300", true},  {"0304", true}, {"0200", true},       {"0250", false},
               {"0199", false}, {" 300", true}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value_or("none"));
    Line line(with_version(c.version));
    // A terminal without paged commands stays silent instead of sending a NAK, so the sender
    // learns of it only by waiting.
    EXPECT_EQ(line.exchange(frame(mem_header(0x05, 0x6000, 0, 8, 0))).empty(), !c.paged);
    // The basic read works with every version here, and right after an ignored paged command,
    // which shows that the ignored frame doesn't block the line.
    EXPECT_EQ(data_of(line.exchange(frame(mem_header(0x01, 0x6000, 0, 8))), 7).size(), 8u);
  }
}

TEST(SimCommands, DamagedOrMalformedFramesAreRefused) {
  Bytes bad_checksum = frame(mem_header(0x02, 0x6000, 0, 4), {1, 2, 3, 4});
  // Only the checksum byte changes; header and data stay as they were, so nothing but the XOR can
  // give the frame away.
  bad_checksum.back() ^= 0x01;
  // Apart from the first, these frames have correct lengths and checksums, and the fault lies in
  // what they say. A short write announces 4 bytes and brings 3; a 10-byte header under command 02
  // leaves three bytes more than the count allows. An unknown command gets silence, not a NAK.
  struct Case {
    const char* name;
    Bytes request;
    Bytes reply;
  } cases[] = {
      {"write with a wrong checksum", bad_checksum, {0x15}},
      {"read of 0 bytes", frame(mem_header(0x01, 0x6000, 0, 0)), {0x15}},
      {"read of 513 bytes", frame(mem_header(0x01, 0x6000, 0, 513)), {0x15}},
      {"write short of its count", frame(mem_header(0x02, 0x6000, 0, 4), {1, 2, 3}), {0x15}},
      {"write with a 10-byte header in the basic set",
       frame(mem_header(0x02, 0x6000, 0, 4, 0), {1, 2, 3, 4}),
       {0x15}},
      {"query with data", frame({0x03}, {0x00}), {0x15}},
      {"unknown command", frame({0x09}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    EXPECT_EQ(line.exchange(c.request), c.reply);
    // RAM starts as zeros and the data bytes sent are not zero, so even a partly stored block
    // would show.
    EXPECT_TRUE(std::all_of(line.term.ram().begin(), line.term.ram().end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(line.term.counters().writes, 0);
  }
}

// --- framing ------------------------------------------------------------------------

TEST(SimFraming, WaitsForTheNextStartByteAfterNoise) {
  const Bytes query = frame({0x03});
  // An impossible length is dropped as soon as it has been read. The query follows at the same
  // clock time, so recovery here needs no silence on the line.
  struct Case {
    const char* name;
    Bytes noise;
  } cases[] = {
      {"bytes outside a frame", {0x00, 0xFF, 0x06, 0x15}},
      {"length 0", {0x01, 0x00, 0x00}},
      {"length beyond the largest frame", {0x01, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    line.send(c.noise);
    EXPECT_EQ(data_of(line.exchange(query), 1).size(), 6u);
    // The start and length bytes of a rejected frame count as discarded too, 3 bytes in each of
    // the two length cases.
    EXPECT_EQ(line.term.counters().discarded_bytes, static_cast<int64_t>(c.noise.size()));
  }
}

TEST(SimFraming, AnIncompleteFrameIsAbandonedAfterSilence) {
  Line line;
  // The whole frame is 3 + 7 + 8 + 1 = 19 bytes. Six arrive and the query adds five, so at 11 the
  // terminal still waits and gives no answer.
  const Bytes write = frame(mem_header(0x02, 0x6000, 0, 8), pattern(8, 1));
  line.send(Bytes(write.begin(), write.begin() + 6));  // cut off mid-header
  line.now += 500;  // still within the frame: the query is taken as its continuation
  EXPECT_EQ(line.exchange(frame({0x03})), Bytes{});
  // After more than a second without a byte the partial frame is given up, and the next 01 is
  // taken as a start byte again.
  line.now += 1001;
  EXPECT_EQ(data_of(line.exchange(frame({0x03})), 1).size(), 6u);
  EXPECT_EQ(line.term.counters().writes, 0);
}

// --- faults ----------------------------------------------------------------------------

TEST(SimFaults, ByFrameCount) {
  // Reply and storage are listed separately because a fault can set them at odds: a lost reply
  // leaves the block stored, while NAK as ACK confirms a block that was not. Each case sends four
  // writes, and the rule names the first frame it hits and, if given, how many frames in a row.
  struct Case {
    const char* name;
    zsim::FaultRule rule;
    Bytes replies[4];
    bool stored[4];
    // Milliseconds from sending the second frame to the last byte of its reply; 0 where the reply
    // comes at once or not at all.
    int64_t delay_of_second;
    // The hang-up comes after frame 2 has been stored but before its ACK gets out. Frames 3 and 4
    // then reach nobody.
    bool hung_up_after_second;
  } cases[] = {
      {"NAK", {FaultKind::kNak, 2}, {{6}, {0x15}, {6}, {6}}, {1, 0, 1, 1}, 0, false},
      {"NAK on frames 2-3",
       {FaultKind::kNak, 2, 2},
       {{6}, {0x15}, {0x15}, {6}},
       {1, 0, 0, 1},
       0,
       false},
      {"lost reply", {FaultKind::kLostReply, 2}, {{6}, {}, {6}, {6}}, {1, 1, 1, 1}, 0, false},
      {"damaged write",
       {FaultKind::kWrongChecksum, 2},
       {{6}, {0x15}, {6}, {6}},
       {1, 0, 1, 1},
       0,
       false},
      {"late reply",
       {FaultKind::kLateReply, 2, 1, 0.0, 5000},
       {{6}, {6}, {6}, {6}},
       {1, 1, 1, 1},
       5000,
       false},
      {"hang-up", {FaultKind::kHangUp, 2}, {{6}, {}, {}, {}}, {1, 1, 0, 0}, 0, true},
      {"ACK lost on the line",
       {FaultKind::kDropByte, 2},
       {{6}, {}, {6}, {6}},
       {1, 1, 1, 1},
       0,
       false},
      {"write damaged on its way",
       {FaultKind::kFlipBitReq, 2},
       {{6}, {0x15}, {6}, {6}},
       {1, 0, 1, 1},
       0,
       false},
      {"NAK as ACK", {FaultKind::kNakAsAck, 2}, {{6}, {6}, {6}, {6}}, {1, 0, 1, 1}, 0, false},
      {"ACK twice",
       {FaultKind::kDoubleAck, 2, 2},
       {{6}, {6, 6}, {6, 6}, {6}},
       {1, 1, 1, 1},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.faults = {c.rule};
    Line line(o);
    for (int k = 0; k < 4; ++k) {
      // Each frame writes to its own place, 0x60000, 0x60100 and so on, so the check on stored[k]
      // can't be met by an earlier frame.
      const uint16_t off = static_cast<uint16_t>(k * 0x100);
      const Bytes data = pattern(8, static_cast<uint8_t>(k + 1));
      const int64_t sent = line.now;
      EXPECT_EQ(line.exchange(frame(mem_header(0x02, 0x6000, off, 8), data)), c.replies[k])
          << "frame " << k + 1;
      if (k == 1) {
        EXPECT_EQ(line.now - sent, c.delay_of_second);
        EXPECT_EQ(line.term.hung_up(), c.hung_up_after_second);
      }
      EXPECT_EQ(std::equal(data.begin(), data.end(), line.term.ram().begin() + 0x60000 + off),
                c.stored[k])
          << "frame " << k + 1;
    }
  }
}

TEST(SimFaults, ReadRepliesDamagedOrCutByAHangUp) {
  Options o;
  // The rules count frames, so the first read gets the wrong checksum and the second is cut off.
  o.faults = {{FaultKind::kWrongChecksum, 1}, {FaultKind::kHangUp, 2}};
  Line line(o);
  const Bytes read = frame(mem_header(0x01, 0x6000, 0, 512));
  Bytes damaged = line.exchange(read);
  ASSERT_EQ(damaged.size(), 7u + 512 + 4);
  uint8_t x = 0;
  for (size_t i = 3; i + 1 < damaged.size(); ++i) x ^= damaged[i];
  EXPECT_NE(x, damaged.back());

  const Bytes half = line.exchange(read);
  // Whole division: 523 / 2 = 261 bytes arrive before the line goes dead.
  EXPECT_EQ(half.size(), damaged.size() / 2);
  // The damaged reply can stand in for a good one here because its first half is unchanged.
  EXPECT_TRUE(std::equal(half.begin(), half.end(), damaged.begin()));
  EXPECT_TRUE(line.term.hung_up());
  EXPECT_EQ(line.exchange(frame({0x03})), Bytes{});  // nobody listens on a dead line

  line.term.reconnect();
  EXPECT_FALSE(line.term.hung_up());
  EXPECT_EQ(data_of(line.exchange(frame({0x03})), 1).size(), 6u);
}

// Noise on a read reply, over many seeds: where it falls is the seed's, what it does is
// the kind's. Only the same bit flipped twice gets past the checksum.
TEST(SimFaults, NoiseOnAReply) {
  const Bytes read = frame(mem_header(0x01, 0x6000, 0, 64));
  // An identical terminal without faults supplies the reply that each damaged one is measured
  // against.
  Line clean_line;
  std::copy_n(pattern(64, 9).begin(), 64, clean_line.term.ram().begin() + 0x60000);
  const Bytes clean = clean_line.exchange(read);
  // The size check comes before back(), so an empty reply yields false instead of a read past the
  // end.
  auto checksum_agrees = [](const Bytes& r) {
    uint8_t x = 0;
    for (size_t i = 3; i + 1 < r.size(); ++i) x ^= r[i];
    return r.size() >= 4 && x == r.back();
  };
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // A new terminal for every kind starts the seed's sequence afresh, so the result of one kind
    // doesn't depend on those tried before it.
    auto damaged = [&](FaultKind kind) {
      Options o;
      o.seed = seed;
      o.faults = {{kind, 1}};
      Line line(o);
      std::copy_n(pattern(64, 9).begin(), 64, line.term.ram().begin() + 0x60000);
      return line.exchange(read);
    };
    const Bytes inserted = damaged(FaultKind::kInsertByte);
    ASSERT_EQ(inserted.size(), clean.size() + 1);
    EXPECT_EQ(inserted.front(), 0x01) << "inside the reply, never before it";
    // Finds the first difference; from there the original must continue one place later. If the
    // inserted byte equals its neighbour, the difference only shows further on, and the comparison
    // still holds.
    size_t at = 0;
    while (at < clean.size() && inserted[at] == clean[at]) ++at;
    EXPECT_TRUE(std::equal(clean.begin() + static_cast<long>(at), clean.end(),
                           inserted.begin() + static_cast<long>(at) + 1));

    const Bytes dropped = damaged(FaultKind::kDropByte);
    ASSERT_EQ(dropped.size(), clean.size() - 1);

    // Compares position by position, so it needs replies of equal length, hence the ASSERT on the
    // size before each call. `bits` keeps the mask of the last difference only.
    auto differing = [&](const Bytes& r, uint8_t* bits) {
      int n = 0;
      for (size_t i = 0; i < clean.size(); ++i) {
        if (r[i] != clean[i]) ++n, *bits = static_cast<uint8_t>(r[i] ^ clean[i]);
      }
      return n;
    };
    uint8_t bit = 0;
    const Bytes flipped = damaged(FaultKind::kFlipBit);
    ASSERT_EQ(flipped.size(), clean.size());
    EXPECT_EQ(differing(flipped, &bit), 1);
    EXPECT_EQ(std::popcount(bit), 1);

    const Bytes twice = damaged(FaultKind::kFlipSameBitTwice);
    ASSERT_EQ(twice.size(), clean.size());
    EXPECT_EQ(differing(twice, &bit), 2);
    EXPECT_EQ(std::popcount(bit), 1);
    // differing() shows the mask of one of the two bytes. That the checksum still agrees proves
    // the other has the same mask, since two changes cancel under XOR only when they are equal.
    EXPECT_TRUE(checksum_agrees(twice));
    // These three bytes lie outside the checksum, so a pair with one flip among them would not
    // cancel.
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 3, twice.begin()))
        << "start and length stay";
  }
}

// The frame the program sent, damaged on its way: a single flip is refused; the same bit
// twice passes the checksum and the terminal acts on what it got; an inserted byte ends the
// frame early; a lost byte leaves the terminal waiting for one more. None of them stores the
// block that was sent.
TEST(SimFaults, NoiseOnTheFrameSent) {
  const Bytes data = pattern(64, 3);
  const Bytes write = frame(mem_header(0x02, 0x6000, 0x100, 64), data);
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    for (FaultKind kind :
         {FaultKind::kInsertByteReq, FaultKind::kFlipBitReq, FaultKind::kFlipSameBitTwiceReq}) {
      Options o;
      o.seed = seed;
      o.faults = {{kind, 1}};
      Line line(o);
      const Bytes reply = line.exchange(write);
      EXPECT_FALSE(std::equal(data.begin(), data.end(), line.term.ram().begin() + 0x60100))
          << zsim::fault_kind_name(kind);
      // Only the single flip has a fixed answer; for the other two kinds the reply may depend on
      // where the noise falls, so it is left unchecked.
      if (kind == FaultKind::kFlipBitReq) {
        EXPECT_EQ(reply, Bytes{0x15});
      }
      // The next frame is read as it comes once the line has been quiet.
      line.now += 1001;
      EXPECT_EQ(line.exchange(write), Bytes{0x06}) << zsim::fault_kind_name(kind);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), line.term.ram().begin() + 0x60100));
      EXPECT_EQ(line.term.counters().frames_received, 2) << "a damaged frame is one frame";
    }
    // Tested apart from the other kinds because here silence is certain: the frame announces 75
    // bytes in all and 74 arrive, so the terminal keeps waiting until the pause ends the frame.
    Options o;
    o.seed = seed;
    o.faults = {{FaultKind::kDropByteReq, 1}};
    Line line(o);
    EXPECT_EQ(line.exchange(write), Bytes{});
    line.now += 1001;
    EXPECT_EQ(line.exchange(write), Bytes{0x06});
  }
}

TEST(SimFaults, NakAsAckAndDamagedFigures) {
  Options o;
  o.faults = {{FaultKind::kNakAsAck, 1}, {FaultKind::kDamagedParams, 2}};
  Line line(o);
  Bytes bad = frame(mem_header(0x02, 0x6000, 0, 4), {1, 2, 3, 4});
  // The broken checksum would earn a NAK; the rule for frame 1 turns it into 0x06 while the write
  // is still refused.
  bad.back() ^= 0x01;
  EXPECT_EQ(line.exchange(bad), Bytes{0x06});
  EXPECT_EQ(line.term.counters().writes, 0);

  Line clean_line;
  const Bytes figures = data_of(clean_line.exchange(frame({0x03})), 1);
  const Bytes damaged = data_of(line.exchange(frame({0x03})), 1);  // its checksum agrees
  ASSERT_EQ(damaged.size(), figures.size());
  int differ = 0;
  uint8_t bits = 0;
  for (size_t i = 0; i < figures.size(); ++i) {
    // The masks are ORed together, so a single bit in the result means that both differing bytes
    // changed in the same position. That is why the checksum in data_of() still agrees.
    if (damaged[i] != figures[i]) ++differ, bits |= static_cast<uint8_t>(damaged[i] ^ figures[i]);
  }
  EXPECT_EQ(differ, 2);
  EXPECT_EQ(std::popcount(bits), 1);
}

TEST(SimFaults, JunkComesOnItsOwnClock) {
  // Runs one terminal from a query at 5000 up to 6000 and returns only its junk bytes, so that
  // runs with equal and different seeds can be compared.
  auto junk = [](uint64_t seed) {
    Options o;
    o.seed = seed;
    o.junk_every_ms = 100;
    PosTerminal term(o);
    int64_t now = 5000;
    Bytes got;
    std::vector<int64_t> times;
    term.receive(frame({0x03}).data(), frame({0x03}).size(), now);
    // The clock jumps from one due time to the next and the loop ends with the output at 6000,
    // which makes ten junk bytes, at 5100, 5200 and so on.
    while (now < 6000) {
      now = term.next_output_ms();
      uint8_t buf[64];
      const size_t n = term.transmit(buf, sizeof buf, now);
      // The unpaced reply arrives as 11 bytes in one call, so a call that yields a single byte
      // brought junk.
      if (n == 1) times.push_back(now);
      got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(times.front(), 5100);
    EXPECT_EQ(times.back(), 6000);
    EXPECT_EQ(term.counters().junk_bytes, 10);
    return Bytes(got.begin() + 11, got.end());  // after the query's reply
  };
  const Bytes a = junk(3);
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(a, junk(3));
  EXPECT_NE(a, junk(4));
  for (uint8_t b : a) EXPECT_TRUE(b != 0x01 && b != 0x06 && b != 0x15) << int{b};
}

TEST(SimFaults, JunkInsideAReplyThatLostAByteIsCounted) {
  // A paced 512-byte read reply takes about 300 ms: junk every 50 ms lands inside it. Only a
  // reply that lost a byte arrives at its own length with the junk in it.
  auto inside = [](bool drop) {
    Options o;
    o.pace = true;
    o.junk_every_ms = 50;
    if (drop) o.faults = {{FaultKind::kDropByte, 1, 1}};
    PosTerminal term(o);
    // Read of 512 bytes at 6000:0000; the count 00 02 is low byte first.
    const Bytes read = frame({0x01, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02});
    int64_t now = 1000;
    term.receive(read.data(), read.size(), now);
    // The iteration limit ends the loop even if the clock should stop advancing; otherwise it ends
    // once the time reaches 2000.
    for (int i = 0; i < 2000 && now < 2000; ++i) {
      now = term.next_output_ms();
      uint8_t buf[64];
      (void)term.transmit(buf, sizeof buf, now);
    }
    // Shows that junk was running with and without the lost byte, so the 0 expected for a whole
    // reply doesn't come from a quiet line.
    EXPECT_GT(term.counters().junk_bytes, 3);
    return term.counters().junk_in_short_reply;
  };
  EXPECT_GT(inside(true), 0);
  EXPECT_EQ(inside(false), 0);
}

TEST(SimFaults, ProbabilityFollowsTheSeed) {
  auto naks = [](uint64_t seed) {
    Options o;
    o.seed = seed;
    // Frame number 0 names no single frame; each frame is hit with probability 0.3 instead.
    o.faults = {{FaultKind::kNak, 0, 1, 0.3}};
    Line line(o);
    std::string marks;
    // A NAK is one byte and a query reply is 11, so the size tells them apart. The marks keep the
    // order as well as the number, and seeds are compared by which frames they hit.
    for (int i = 0; i < 200; ++i) marks += line.exchange(frame({0x03})).size() == 1 ? 'N' : '.';
    return marks;
  };
  const std::string a = naks(7);
  EXPECT_EQ(a, naks(7));
  EXPECT_NE(a, naks(8));
  const auto n = std::count(a.begin(), a.end(), 'N');
  // About 200 * 0.3 = 60 NAKs are expected, with a standard deviation near 6.5, so both limits lie
  // more than four deviations away.
  EXPECT_GT(n, 30);
  EXPECT_LT(n, 90);
}

// --- timing ------------------------------------------------------------------------------

TEST(SimPacing, BytesFallDueAtTheLineRate) {
  Options paced;
  paced.pace = true;
  Line line(paced);
  line.send(frame({0x03}));  // 5 bytes in: the frame is complete at 2.865 ms
  // Reply byte k is due at 2.865 + k * 0.573 ms.
  struct Step {
    int64_t at_ms;
    size_t total;
  } steps[] = {{3, 0}, {4, 1}, {6, 5}, {9, 10}, {10, 11}};
  // transmit() hands over just what has fallen due since the last call, so the counts are added
  // up. At 6 ms, (6 - 2.865) / 0.573 = 5.47, which makes 5 bytes.
  size_t total = 0;
  for (const Step& s : steps) {
    uint8_t buf[64];
    total += line.term.transmit(buf, sizeof buf, s.at_ms);
    EXPECT_EQ(total, s.total) << "at " << s.at_ms << " ms";
  }
  EXPECT_EQ(line.term.next_output_ms(), PosTerminal::kNone);

  // Two questions in a row: the second answer waits for the first to leave the line.
  line.now = 100;
  const Bytes query = frame({0x03});
  Bytes twice = query;
  twice.insert(twice.end(), query.begin(), query.end());
  EXPECT_EQ(line.exchange(twice).size(), 22u);
  // Due times are rounded up to a whole millisecond, so on this clock no byte shows before it has
  // fully left the line.
  EXPECT_EQ(line.now, 100 + 16);  // 5 in, 11 out, 11 out: 27 * 0.573 = 15.5 ms

  // A 512-byte write (523 bytes) is taken in at the line rate before it is acknowledged.
  line.now = 1000;
  line.send(frame(mem_header(0x02, 0x6000, 0, 512), pattern(512, 0)));
  EXPECT_EQ(line.term.next_output_ms(), 1000 + 301);  // 523 in, ACK out: 524 * 0.573 = 300.2 ms
}

// On the nanosecond clock (the zarnsim program's) every byte keeps its own time: byte k of a
// paced run ends k * 11 / 19200 s after it starts, not at the next whole millisecond.
TEST(SimPacing, OnTheNanosecondClockBytesKeepTheirExactTimes) {
  Options paced;
  paced.pace = true;
  PosTerminal term(paced);
  const int64_t start = 5'000'300'000;  // not on a millisecond
  const Bytes query = frame({0x03});    // 5 bytes in, 11 out
  // The bytes coming in are each timed with the fraction cut off, 572916 ns instead of 572916.67.
  // The reply is timed as one run from its start, so its rounding doesn't add up: byte 3 ends
  // after 1718750 ns, not 3 * 572916 = 1718748.
  term.receive_ns(query.data(), query.size(), start);
  // The bytes taken in one at a time, 572916 ns each; the reply a run of 11 from there.
  const int64_t reply_start = start + 5 * 572'916;
  for (int64_t k = 1; k <= 11; ++k) {
    const int64_t due = term.next_output_ns();
    ASSERT_EQ(due, reply_start + k * 11 * 1'000'000'000 / 19200) << "reply byte " << k;
    // The buffer has room for the whole reply, so a result of 1 comes from the due time and not
    // from lack of space.
    uint8_t buf[16];
    EXPECT_EQ(term.transmit_ns(buf, sizeof buf, due - 1), 0u) << "early, byte " << k;
    EXPECT_EQ(term.transmit_ns(buf, sizeof buf, due), 1u) << "byte " << k;
  }
  EXPECT_EQ(term.next_output_ns(), PosTerminal::kNone);
}

TEST(SimPacing, UnpacedRepliesComeWholeAfterTheTurnaround) {
  Options o;
  // The turnaround counts from the moment the frame is in: 100 + 30 = 130, with nothing at 129 and
  // all 11 bytes at 130.
  o.turnaround_ms = 30;
  Line line(o);
  line.now = 100;
  line.send(frame({0x03}));
  uint8_t buf[64];
  EXPECT_EQ(line.term.transmit(buf, sizeof buf, 129), 0u);
  EXPECT_EQ(line.term.next_output_ms(), 130);
  EXPECT_EQ(line.term.transmit(buf, sizeof buf, 130), 11u);
}

TEST(SimPacing, RepliesKeepTheirOrderBehindALateOne) {
  Options o;
  o.faults = {{FaultKind::kLateReply, 1, 1, 0.0, 5000}};
  Line line(o);
  line.send(frame(mem_header(0x02, 0x6000, 0, 4), {1, 2, 3, 4}));
  line.now = 4000;  // the sender gives up waiting and asks again
  line.send(frame({0x03}));
  const Bytes out = line.drain();
  ASSERT_EQ(out.size(), 1u + 11);
  EXPECT_EQ(out[0], 0x06);
  // The query's answer was ready at 4000 but may not overtake the late ACK, so both arrive at
  // 5000.
  EXPECT_EQ(line.now, 5000);
}

// --- memory files --------------------------------------------------------------------

TEST(SimMemory, SavedMemoryLoadsBackAndOversizedFilesAreRefused) {
  const std::string path = testing::TempDir() + "zsim_ram.bin";
  Line line;
  const Bytes block = pattern(512, 5);
  // Puts something other than zeros into RAM, so that the comparison after loading can tell a
  // loaded file from a fresh memory.
  ASSERT_EQ(line.exchange(frame(mem_header(0x02, 0x7000, 0, 512), block)), Bytes{0x06});
  ASSERT_TRUE(line.term.save_ram(path.c_str())) << line.term.error();

  // Built from the same default options, so its RAM has the size of the saved file.
  PosTerminal copy{Options{}};
  ASSERT_TRUE(copy.load_ram(path.c_str())) << copy.error();
  EXPECT_TRUE(std::equal(line.term.ram().begin(), line.term.ram().end(), copy.ram().begin()));

  Options small;
  // The file holds the full default RAM, which is 512 K. It must be refused as a whole, not cut to
  // fit, and the message has to say why.
  small.ram_kb = 256;
  PosTerminal little(small);
  EXPECT_FALSE(little.load_ram(path.c_str()));
  EXPECT_NE(little.error().find("larger"), std::string::npos);
  EXPECT_FALSE(little.load_ram((path + ".missing").c_str()));
  std::remove(path.c_str());
}

}  // namespace
