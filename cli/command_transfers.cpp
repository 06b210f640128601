// The commands' transfers: the engine with the command as its front end. A command asks
// nothing: the questions the full screen would ask are answered by its flags, or it refuses
// naming them. What a read brings is kept until it is whole, then put in place at once.
#include "cli/command_transfers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command_journal.h"
#include "cli/exit_status.h"
#include "engine/changed_write.h"
#include "engine/read.h"
#include "engine/read_back.h"
#include "engine/write.h"
#include "image/image_file.h"
#include "image/image_info.h"
#include "image/journal.h"
#include "image/place_image.h"
#include "line/framing.h"
#include "line/line.h"
#include "line/memory_commands.h"
#include "line/terminal_query.h"
#include "line/transfer_observer.h"
#include "platform/command_host.h"
#include "platform/host.h"
#include "platform/hostfile.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;
constexpr uint64_t kMaxImageBytes = 2048 * 1024;

const char* status_word(TransferStatus s) {
  switch (s) {
    case TransferStatus::kRunning:
      return "running";
    case TransferStatus::kPaused:
      return "paused";
    case TransferStatus::kVerifying:
      return "verifying";
    case TransferStatus::kInDoubt:
      return "in doubt";
  }
  return "";
}

// The command as the front end of the engine: a signal stops, the figures go to the report,
// and the questions are answered by the flags.
class CommandObserver final : public TransferObserver {
 public:
  CommandObserver(ProgressReport& report, ProgressFigures& figures)
      : report_(report), figures_(figures) {}

  OperatorRequest poll_request(int32_t) override {
    return platform::stop_signal() != 0 ? OperatorRequest::kStop : OperatorRequest::kNone;
  }
  void tick(int32_t) override {}
  unsigned request_wakes() const override { return platform::kWakeStop; }
  void progress(int32_t done, int32_t total) override {
    figures_.blocks_done = done;
    figures_.blocks_total = total;
    figures_.bytes = std::min<uint64_t>(static_cast<uint64_t>(done) * kBlockBytes,
                                        static_cast<uint64_t>(figures_.size_kb) * 1024);
    show();
  }
  void status(TransferStatus s) override { figures_.status = status_word(s); }
  void retried(Retry kind) override {
    if (kind == Retry::kTimeout)
      ++figures_.timeouts;
    else
      ++figures_.naks;
  }
  void message(int16_t text_number, std::string_view) override {
    if (text_number != kTextAskingTerminal) last_message = text(text_number);
  }
  Answer ask(Question q) override {
    if (q == Question::kConfirmWrite) return Answer::kYes;  // --yes is required
    const RangeChoice c = q == Question::kSizeDiffers ? size_choice : address_choice;
    if (c == RangeChoice::kAsk) {
      unanswered = q;
      return Answer::kCancel;
    }
    return c == RangeChoice::kFile ? Answer::kFile : Answer::kTerminal;
  }

  void begin(int32_t start, int32_t size_bytes, const char* status = "running") {
    figures_.status = status;
    figures_.start = start;
    figures_.size_kb = size_bytes / 1024;
    figures_.blocks_done = 0;
    figures_.blocks_total = size_bytes / kBlockBytes;
    figures_.bytes = 0;
    start_ms_ = platform::host().mono_ms();
    figures_.elapsed_ms = 0;
    report_.begin(figures_, start_ms_);
  }
  int64_t elapsed_ms() const { return platform::host().mono_ms() - start_ms_; }

  RangeChoice size_choice = RangeChoice::kAsk, address_choice = RangeChoice::kAsk;
  Question unanswered = Question::kSizeDiffers;  // the question a flag should have answered
  std::string last_message;

 private:
  void show() {
    const int64_t now = platform::host().mono_ms();
    figures_.elapsed_ms = now - start_ms_;
    report_.update(figures_, now);
  }

  ProgressReport& report_;
  ProgressFigures& figures_;
  int64_t start_ms_ = 0;
};

// What a command's transfer holds while it runs: its figures, its front end and its line, the
// device the command opened and locked as COM1, let go when the transfer ends.
struct CommandRun {
  CommandRun(const CliLine& port, const ProgressFigures& shown, ProgressReport& report)
      : figures(shown), observer(report, figures), line(*port.line, 0, port.device.c_str()) {}
  ProgressFigures figures;
  CommandObserver observer;
  Line line;
};

// The end line of a transfer that moved its range (a verify that found differences too).
void finish(CommandRun& run, ProgressReport& report, const std::string& file, CliOutcome* out) {
  out->duration_ms = run.observer.elapsed_ms();
  out->result.file = file;
  out->result.outcome = out->outcome;
  run.figures.status = "ended";
  run.figures.bytes = out->bytes;
  run.figures.elapsed_ms = out->duration_ms;
  if (out->exit_status == 0 || out->exit_status == cli_status::kDiffer)
    report.end(run.figures, out->result);
}

std::string with_detail(int16_t text_number, const std::string& detail) {
  std::string s = text(text_number);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (!detail.empty()) s += ": " + detail;
  return s;
}

// The exit status and message of an engine outcome that is not complete.
void ended(const Outcome& o, CliOutcome* out) {
  switch (o.kind) {
    case OutcomeKind::kComplete:
      out->outcome = "complete";
      return;
    case OutcomeKind::kStopped: {
      out->outcome = "stopped";
      const int sig = platform::stop_signal();
      out->exit_status = 128 + (sig != 0 ? sig : 2);
      out->message = with_detail(kTextStopped, sig != 0 ? strsignal(sig) : "");
      return;
    }
    case OutcomeKind::kRefused:
      out->outcome = "refused";
      out->message = text(o.text);
      out->exit_status = o.text == kTextShortImage || o.text == kTextBeyondMemory ||
                                 o.text == kTextTerminalTooLarge
                             ? cli_status::kBadImage
                             : cli_status::kRefused;
      return;
    case OutcomeKind::kFailed:
      out->outcome = "failed";
      out->message = with_detail(o.text, o.detail);
      switch (o.reason) {
        case FailReason::kFile:
          out->exit_status = cli_status::kOutput;
          break;
        case FailReason::kImage:
          out->exit_status = cli_status::kBadImage;
          break;
        case FailReason::kDiffer:
          out->exit_status = cli_status::kDiffer;
          break;
        default:
          out->exit_status = cli_status::kLine;
          break;
      }
      return;
  }
}

// The port opened for the engine and the terminal asked its figures: false with the outcome
// filled when either fails.
bool open_and_ask(CommandRun& run, CliOutcome* out) {
  const char* why = "";
  if (open_com_port(run.line, 1, &why) != PortOpen::kOpen) {
    out->exit_status = cli_status::kPort;
    out->message = with_detail(kTextPortFailed, why);
    return false;
  }
  out->transferred = true;
  const Outcome q = query_terminal(run.line, run.observer);
  if (q.ok()) return true;
  ended(q, out);
  return false;
}

// An image file's header facts and its data, up to the largest image.
struct LoadedImage {
  PosImageFacts facts{};
  uint8_t header[kPosHeaderLen] = {};
  std::vector<uint8_t> data;
};

bool load_image(const std::string& path, LoadedImage* image, CliOutcome* out) {
  char why[300] = "";
  platform::HostFile file;
  bool ok = examine_pos_image(path.c_str(), &image->facts, why, sizeof why) &&
            file.open(path.c_str(), why, sizeof why);
  if (ok) {
    const auto n = static_cast<std::size_t>(image->facts.info.header_len);
    image->data.resize(std::min<uint64_t>(image->facts.available, kMaxImageBytes));
    ok = file.read(image->header, n, why, sizeof why) == static_cast<long>(n) &&
         file.read(image->data.data(), image->data.size(), why, sizeof why) ==
             static_cast<long>(image->data.size());
    if (ok) return true;
    if (why[0] == '\0') std::snprintf(why, sizeof why, "shorter than its header says");
  }
  out->exit_status = cli_status::kBadImage;
  out->message = with_detail(kTextCannotOpen, path + ": " + why);
  return false;
}

// A resume that cannot go on, as the command's outcome.
CliOutcome resume_refused(const ResumeRefusal& refusal, CliOutcome* out = nullptr) {
  CliOutcome none;
  CliOutcome& o = out != nullptr ? *out : none;
  o.exit_status = refusal.exit_status;
  o.message = refusal.message;
  o.outcome = "failed";
  return o;
}

// The first `bytes` of a read from `start` cut back to whole blocks as the read takes them
// (the first block ends at a 512-byte boundary).
int32_t whole_blocks(int32_t start, int32_t bytes) {
  const int32_t first = kBlockBytes - (start % kBlockBytes);
  if (bytes < first) return 0;
  return first + (bytes - first) / kBlockBytes * kBlockBytes;
}

std::string range_text(int32_t start, int32_t kb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.5lXH %dK", static_cast<unsigned long>(start),
                static_cast<int>(kb));
  return buf;
}

// "3 blocks differ, first at 61400H" in the texts the full screen shows.
std::string differ_text(const VerifyResult& found, int32_t start) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s %d, %s %5.5lXH", text(kTextBlocksDiffer), found.differing,
                text(kTextFirstDiffering), static_cast<unsigned long>(start + found.first_offset));
  return buf;
}

// The verify of `download`'s blocks: the result in words; the status and message of a verify
// that found differences or could not finish.
void run_verify(Download& download, int32_t start, CommandRun& run, CliOutcome* out) {
  VerifyResult found;
  const Outcome v = download.verify(run.line, run.observer, platform::now_seconds(), &found);
  if (v.ok()) {
    out->result.verify = "verified";
    out->result.differing_blocks = 0;
    out->outcome = "complete";
    return;
  }
  if (v.reason == FailReason::kDiffer) {
    out->result.verify = differ_text(found, start);
    out->result.differing_blocks = found.differing;
    out->result.first_differing = start + found.first_offset;
    out->outcome = "differs";
    out->exit_status = cli_status::kDiffer;
    return;
  }
  ended(v, out);
  out->result.verify = "not finished";
  out->message = "verify: " + out->message;
}

// The whole image read on standard output or under its name: false with the reason, and
// `name_taken` when another program took the name meanwhile.
bool put_out(const CliReadJob& job, const std::vector<uint8_t>& read, std::string* why,
             bool* name_taken) {
  if (job.out_path == "-") return platform::write_stdout(read.data(), read.size(), why);
  const platform::Placed placed =
      image::place_image(image::ImageSource::bytes(read.data(), read.size()),
                         {job.out_path, image::kCommandScratch, job.replace});
  if (!placed.ok()) *why = image::place_failure_reason(placed, job.out_path);
  *name_taken = placed.step == platform::PlaceStep::kTaken;
  return placed.ok();
}

// An image whose origin block names a terminal of other figures than the one asked: false with
// the refusal, naming both, filled in.
bool same_terminal(const LoadedImage& image, const std::string& path, CliOutcome* out) {
  PosOrigin origin;
  if (get_pos_origin(image.header, image.facts.info.header_len, &origin) != OriginState::kFound)
    return true;
  const TerminalFigures here = terminal_figures_from_state();
  if (origin.figures == here) return true;
  char theirs[64], ours[64];
  figures_text(origin.figures, theirs, sizeof theirs);
  figures_text(here, ours, sizeof ours);
  out->outcome = "failed";
  out->exit_status = cli_status::kRefused;
  out->message = path + " was read from another terminal (" + theirs + "); this terminal: " + ours +
                 ". --any-terminal writes it all the same";
  return false;
}

}  // namespace

CliOutcome run_cli_query(const CliLine& port, const ProgressFigures& figures,
                         ProgressReport& report, TerminalFigures* found) {
  CliOutcome out;
  CommandRun run(port, figures, report);
  if (!open_and_ask(run, &out)) return out;
  *found = terminal_figures_from_state();
  return out;
}

CliOutcome run_cli_read(const CliReadJob& job, ProgressReport& report) {
  CliOutcome out;
  const std::string& device = job.figures.device;
  Journal journal;
  ResumeRefusal not_resumed;
  if (job.resume && !find_journal(JournalKind::kRead, device, &journal, &not_resumed))
    return resume_refused(not_resumed);
  CommandRun run(job.port, job.figures, report);
  CommandObserver& observer = run.observer;
  if (!open_and_ask(run, &out)) return out;
  if (job.has_start) transfer_start_adr = job.start;
  if (job.has_size) transfer_size = job.size_kb;

  ReadRequest request;
  request.start = address_of(transfer_start_adr);
  request.size = kb_of(transfer_size) * 1024;
  request.paged = paged_set_in_use();
  request.twice = job.twice;
  out.start = request.start;
  out.size_kb = request.size / 1024;
  if (const Outcome refusal = check_read_request(request); !refusal.ok()) {
    ended(refusal, &out);
    out.message += " (" + range_text(request.start, request.size / 1024) + ")";
    return out;
  }
  if (job.resume && !journal_matches(journal, request.start, request.size, &not_resumed)) {
    out.transferred = true;
    resume_refused(not_resumed, &out);
    return out;
  }
  // The header as the save step writes it, dated today.
  const platform::Date today = platform::host().today();
  char date[16];
  std::snprintf(date, sizeof date, "%02u/%02u/%u", static_cast<unsigned>(today.month) % 100u,
                static_cast<unsigned>(today.day) % 100u,
                static_cast<unsigned>(today.year) % 10000u);
  std::vector<uint8_t> image(kPosHeaderLen);
  if (!build_pos_header(image.data(), job.description.c_str(), date, request.size / 1024,
                        request.start, job.remarks.c_str())) {
    out.exit_status = cli_status::kUsage;
    out.message = "the header's fields do not fit";
    return out;
  }
  image.reserve(kPosHeaderLen + static_cast<std::size_t>(request.size));
  // The blocks the stopped read brought come first; the read goes on after them.
  request.held_bytes = job.resume ? whole_blocks(request.start, journal.done_bytes) : 0;
  image.insert(image.end(), journal.data.begin(), journal.data.begin() + request.held_bytes);
  request.write = [&image](const uint8_t* bytes, std::size_t n) {
    image.insert(image.end(), bytes, bytes + n);
    return true;
  };

  observer.begin(request.start, request.size);
  request.start_seconds = platform::now_seconds();
  ReadResult read;
  const Outcome o = upload_range(run.line, request, observer, &read);
  out.duration_ms = observer.elapsed_ms();
  out.naks = run.figures.naks;
  out.timeouts = run.figures.timeouts;
  out.blocks_in_doubt = read.doubtful;
  out.proof = job.twice ? "verified read" : "none";
  // An image with the blocks of a stopped read and those read after it is joined.
  const OriginProof proof = job.joined || request.held_bytes > 0 ? OriginProof::kJoined
                            : job.twice                          ? OriginProof::kVerifiedRead
                                                                 : OriginProof::kNone;
  if (!o.ok()) {
    out.bytes = run.figures.bytes;
    ended(o, &out);
    // What came stays in the journal's place for a resume, never beside the output.
    if (image.size() > kPosHeaderLen) {
      Journal kept;
      kept.kind = JournalKind::kRead;
      kept.device = device;
      kept.image_path = job.out_path;
      kept.start = request.start;
      kept.size = request.size;
      kept.figures = terminal_figures_from_state();
      kept.data.assign(image.begin() + kPosHeaderLen, image.end());
      kept.done_bytes = static_cast<int32_t>(kept.data.size());
      keep_journal(kept);
      out.message += "; " + std::string(text(kTextResumeRead));
    }
    return out;
  }
  out.bytes = static_cast<uint64_t>(request.size);
  out.result.joined = request.held_bytes > 0;
  out.result.crc32 = crc32_update(0, image.data() + kPosHeaderLen, out.bytes);
  put_pos_origin(image.data(),
                 origin_of_read(out.result.crc32, static_cast<uint32_t>(out.bytes), proof));
  std::string why;
  bool name_taken = false;
  if (!put_out(job, image, &why, &name_taken)) {
    out.outcome = "failed";
    out.exit_status = cli_status::kOutput;
    const std::string where = (job.out_path == "-" ? "standard output" : job.out_path) + ": " + why;
    // A name another program took is no matter of free space.
    out.message = name_taken ? where : with_detail(kTextWriteFailed, where);
    return out;
  }
  out.outcome = "complete";
  forget_journal(JournalKind::kRead, device);
  out.result.verify = job.twice
                          ? "read twice, " + std::to_string(read.disagreements) + " disagreements"
                          : "not verified";
  // The database may have changed between the two reads.
  if (out.result.joined) out.result.verify += ", joined from a stopped read and its resume";
  finish(run, report, job.out_path, &out);
  return out;
}

CliOutcome run_cli_write(const CliWriteJob& job, ProgressReport& report) {
  CliOutcome out;
  LoadedImage image;
  if (!load_image(job.in_path, &image, &out)) return out;
  const std::string& device = job.figures.device;
  Journal journal;
  ResumeRefusal not_resumed;
  if (job.resume && !find_journal(JournalKind::kWrite, device, &journal, &not_resumed))
    return resume_refused(not_resumed);
  CommandRun run(job.port, job.figures, report);
  CommandObserver& observer = run.observer;
  observer.size_choice = job.size_choice;
  observer.address_choice = job.address_choice;
  if (!open_and_ask(run, &out)) return out;
  if (!job.any_terminal && !same_terminal(image, job.in_path, &out)) return out;

  const ImageFigures facts{image.facts.kb, static_cast<uint32_t>(image.facts.start),
                           static_cast<int64_t>(image.data.size())};
  WriteRequest request;
  request.image = {image.data.data(), static_cast<int32_t>(image.data.size())};
  gv_mem_page = 0;
  const Outcome plan = plan_download(facts, observer, &request);
  if (!plan.ok()) {
    // The range the write asked for is the image's own.
    out.start = image.facts.start;
    out.size_kb = image.facts.kb;
    out.outcome = "refused";
    if (plan.text != 0) {
      ended(plan, &out);
      return out;
    }
    // A question the full screen would ask: the flags that answer it.
    out.exit_status = cli_status::kRefused;
    if (observer.unanswered == Question::kSizeDiffers)
      out.message = "the image's size " + std::to_string(facts.kb) +
                    "K differs from the terminal's " + std::to_string(kb_of(transfer_size)) +
                    "K: choose --use-file-size or --use-terminal-size";
    else
      out.message = std::string("the image's start address ") + address_text(facts.start).c_str() +
                    " differs from the terminal's " + address_text(transfer_start_adr).c_str() +
                    ": choose --use-file-address or --use-terminal-address";
    return out;
  }
  out.start = request.start;
  out.size_kb = request.size / 1024;
  out.result.crc32 = crc32_update(0, image.data.data(), static_cast<std::size_t>(request.size));
  if (job.resume) {
    if (journal.image_crc32 != out.result.crc32) {
      char crcs[64];
      std::snprintf(crcs, sizeof crcs, "CRC-32 %08x, not %08x", journal.image_crc32,
                    out.result.crc32);
      out.exit_status = cli_status::kUsage;
      out.outcome = "failed";
      out.message = "--resume: the write that stopped on " + device + " was of another image (" +
                    journal.image_path + ", " + crcs + ")";
      return out;
    }
    if (!journal_matches(journal, request.start, request.size, &not_resumed)) {
      resume_refused(not_resumed, &out);
      return out;
    }
    // A flash page left half written is written again whole.
    request.proven_bytes = unit_start(request, journal.done_bytes);
  }
  observer.begin(request.start, request.size);
  request.start_seconds = platform::now_seconds();
  Download download(request);
  ChangedResult changed;
  const Outcome o = job.changed ? write_changed(run.line, request, observer, &changed)
                                : download.run(run.line, observer);
  out.naks = run.figures.naks;
  out.timeouts = run.figures.timeouts;
  out.blocks_in_doubt = download.blocks_doubted();
  out.bytes = std::min<uint64_t>(static_cast<uint64_t>(blocks_xfered) * kBlockBytes,
                                 static_cast<uint64_t>(request.size));
  if (!o.ok()) {
    out.duration_ms = observer.elapsed_ms();
    ended(o, &out);
    // Once a block has gone in, the terminal holds neither its old memory nor the image; the
    // journal says how far it holds the image, for a resume.
    const int32_t proven = job.changed ? changed.proven_bytes : download.proven_bytes();
    if (blocks_xfered > 0 || request.proven_bytes > 0) {
      Journal kept;
      kept.kind = JournalKind::kWrite;
      kept.device = device;
      kept.image_path = job.in_path;
      kept.image_crc32 = out.result.crc32;
      kept.start = request.start;
      kept.size = request.size;
      kept.figures = terminal_figures_from_state();
      kept.done_bytes = unit_start(request, std::max(proven, request.proven_bytes));
      keep_journal(kept);
      out.message +=
          "; " + std::string(text(kTextPartlyWritten)) + "; " + std::string(text(kTextResumeWrite));
    }
    return out;
  }
  forget_journal(JournalKind::kWrite, device);
  if (gv_no_rom_left == 0) out.bytes = static_cast<uint64_t>(request.size);
  if (!observer.last_message.empty()) out.result.verify = observer.last_message + "; ";
  out.outcome = "complete";
  // The terminal's version stops a flash write before page 3: the image is not in the
  // terminal whole, and the command says how far it went.
  const int16_t early_end = job.changed ? changed.early_end_text : download.early_end_text();
  const bool short_of_page3 = early_end == kTextVersionStopsAtPage3;
  if (short_of_page3) {
    out.outcome = "refused";
    out.exit_status = cli_status::kRefused;
    out.message = with_detail(
        kTextVersionStopsAtPage3,
        "written: flash pages 0 to 2, the first " +
            std::to_string((job.changed ? static_cast<uint64_t>(changed.proven_bytes) : out.bytes) /
                           1024) +
            "K of " + std::to_string(request.size / 1024) + "K from " +
            range_text(request.start, 0).substr(0, 6) + "; page 3 and after not written");
  }
  if (job.changed) {
    // Every block was read equal, or written and read back equal: the write is its own proof.
    out.proof = "changed-only";
    out.bytes = static_cast<uint64_t>(changed.written) * kBlockBytes;
    out.result.changed_only = true;
    out.result.blocks_left = changed.left;
    out.result.blocks_written = changed.written;
    out.result.blocks_read_back = changed.read_back;
    out.result.verify += "changed only: " + std::to_string(changed.left) + " blocks left, " +
                         std::to_string(changed.written) + " written, " +
                         std::to_string(changed.read_back) + " read back";
  } else if (job.verify) {
    out.proof = "verify";
    observer.begin(request.start, request.size, "verifying");
    CliOutcome verified;
    run_verify(download, request.start, run, &verified);
    out.result.verify += verified.result.verify;
    out.result.differing_blocks = verified.result.differing_blocks;
    out.result.first_differing = verified.result.first_differing;
    // Blocks that differ outweigh the pages left out: they are wrong, not only missing.
    if (verified.exit_status != 0) {
      out.exit_status = verified.exit_status;
      if (verified.outcome == "differs") out.outcome = verified.outcome;
      if (!verified.message.empty() || !short_of_page3) out.message = verified.message;
    }
  } else {
    out.result.verify += "not verified";
  }
  finish(run, report, job.in_path, &out);
  return out;
}

CliOutcome run_cli_verify(const CliVerifyJob& job, ProgressReport& report) {
  CliOutcome out;
  LoadedImage image;
  if (!load_image(job.in_path, &image, &out)) return out;
  CommandRun run(job.port, job.figures, report);
  CommandObserver& observer = run.observer;
  if (!open_and_ask(run, &out)) return out;

  WriteRequest request;
  request.image = {image.data.data(), static_cast<int32_t>(image.data.size())};
  request.start = image.facts.start;
  request.size = static_cast<int32_t>(std::min<uint64_t>(image.facts.size_bytes, kMaxImageBytes));
  request.paged = paged_set_in_use();
  out.start = request.start;
  out.size_kb = request.size / 1024;
  // The range in the job log is the image's.
  transfer_start_adr = request.start;
  transfer_size = request.size / 1024;
  if (!request.paged) {
    if (const int16_t refusal = basic_set_refusal(request.start, request.size); refusal != 0) {
      ended(Outcome::refused(refusal), &out);
      return out;
    }
  }
  Download download(request);
  download.list_blocks();
  observer.begin(request.start, request.size, "verifying");
  out.proof = "verify";
  run_verify(download, request.start, run, &out);
  out.naks = run.figures.naks;
  out.timeouts = run.figures.timeouts;
  out.bytes = run.figures.bytes;
  out.result.crc32 = crc32_update(0, image.data.data(), static_cast<std::size_t>(request.size));
  finish(run, report, job.in_path, &out);
  return out;
}
