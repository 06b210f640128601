// What the command-line front end needs of the host: the settings it reads, whether a stream
// is a terminal, the checks of an output path, and the job log's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {

// The host of a command, to be installed (InstalledHost) while the command runs: a clock, no
// screen and no keys. SIGINT, SIGTERM and SIGHUP are noted (stop_signal) and wake the waits,
// which move the line's bytes as the full screen's do; SIGPIPE and SIGXFSZ are ignored, so a
// reader that goes away or a file-size limit is a failed write.
std::unique_ptr<Host> make_command_host();
// The signal that asked the command to stop, 0 while none has.
int stop_signal();

// The value of an environment variable, "" when it is not set.
std::string setting(const char* name);

// True when standard input (0), output (1) or error (2) is a terminal.
bool stream_is_terminal(int fd);

// Seconds since the epoch, UTC.
int64_t utc_seconds();

// Whether `path` may become a new file: false with the reason when it exists (and `replace`
// is false), is a directory, is a link that points nowhere (and `replace` is false), its name
// or path is longer than the file system allows, or its directory is missing or not writable.
bool output_path_usable(const std::string& path, bool replace, std::string* why);

// Writes `n` bytes to standard output; false with the reason (a reader that went away).
bool write_stdout(const uint8_t* data, std::size_t n, std::string* why);

// An XDG base directory of the user's: `variable` when it holds an absolute path, else
// `under_home` in the home directory; "" when neither is known.
std::string user_directory(const char* variable, const char* under_home);
// Makes every directory of `dir` that is missing, as mkdir -p does (for the user alone);
// false with the reason.
bool make_directories(const std::string& dir, std::string* why);

// The job log's file: $XDG_STATE_HOME/zarnxu/jobs.jsonl, else ~/.local/state/zarnxu/; ""
// when neither the setting nor a home directory is known.
std::string job_log_path();
// Appends `line` and a newline in one write() on a descriptor opened with O_APPEND, so lines
// of several processes never interleave; the directories are made as needed. False with the
// reason in `why`.
bool append_log_line(const std::string& path, const std::string& line, std::string* why);
// The lines of a text file, in order. A missing file is no lines; false with the reason on a
// read error.
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* why);

}  // namespace platform
