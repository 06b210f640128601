// What the command-line front end needs of the host: the settings it reads, whether a stream
// is a terminal, the checks of an output path, and the job log's file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The value of an environment variable, "" when it is not set.
std::string setting(const char* name);

// True when standard input (0), output (1) or error (2) is a terminal.
bool stream_is_terminal(int fd);

// Seconds since the epoch, UTC.
int64_t utc_seconds();

// Whether `path` may become a new file: false with the reason when it exists (and `replace`
// is false), is a directory, or its directory is missing or not writable.
bool output_path_usable(const std::string& path, bool replace, std::string* why);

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
