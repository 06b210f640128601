// The journal as the commands use it: a --resume finds the journal of the transfer that
// stopped on its device and checks it against the terminal and the range; a transfer that
// stops keeps one, and one that completes removes it.
#pragma once

#include <cstdint>
#include <string>

#include "image/journal.h"

// Why a resume cannot go on: the exit status and the message.
struct ResumeRefusal {
  int exit_status = 0;
  std::string message;
};
// The journal a --resume goes on from. False, with the refusal, when there is none for the
// device (a damaged one is named on standard error and counts as none).
bool find_journal(JournalKind kind, const std::string& device, Journal* journal,
                  ResumeRefusal* refusal);
// After the query: false (refused by the figures, both named) when the terminal's figures,
// or the range, are not the journal's.
bool journal_matches(const Journal& journal, int32_t start, int32_t size, ResumeRefusal* refusal);
// Puts the journal in place; one that cannot be kept is a warning.
void keep_journal(const Journal& journal);
// Removes the journal of a transfer that completed; one that cannot be removed is a warning.
void forget_journal(JournalKind kind, const std::string& device);
