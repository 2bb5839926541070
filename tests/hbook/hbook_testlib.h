// Shared pieces of the HBOOK tests: the reference scenarios made through our
// API, and the comparison of files that ignores exactly the words that vary
// between runs (dates) or between programs (user-record addresses).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hbook/rzread.h"

namespace hbooktest {

// Makes the calls of reference scenario `name` (hist, cwn, cwn0, rwn, mix,
// midcwn, bigrwn, bighist; and two of 100 000 column-wise entries with the
// values of midcwn: cwn100k with N = entry mod 14, bigcwn with N = entry
// mod 16) and writes `path`. Returns hrend's status.
int run_scenario(const std::string& name, const std::string& path);

// Words of a file that may differ from another run: byte offset of the word
// and the bits that may differ. Empty with `error` set when the file cannot
// be read.
std::vector<std::pair<int64_t, uint32_t>> variable_words(const std::string& path, std::string& error);
std::vector<std::pair<int64_t, uint32_t>> variable_words(const hbook::read::File& f, std::string& error);

// Empty when `ours` equals `ref` outside the variable words of `ref`;
// otherwise the first difference.
std::string masked_difference(const std::string& ours, const std::string& ref,
                              const std::vector<std::pair<int64_t, uint32_t>>& mask);

// CRC-32 of the bytes with the variable bits cleared.
uint32_t masked_crc(const std::string& bytes, const std::vector<std::pair<int64_t, uint32_t>>& mask);
uint32_t masked_crc(const unsigned char* bytes, size_t size, const std::vector<std::pair<int64_t, uint32_t>>& mask);

uint32_t crc(const std::string& bytes);

// Empty when the directory of `f` is one whole: the free words lie between
// the key list and the cycles, and every cycle entry from LC to LE belongs
// to the chain of exactly one key; otherwise what is wrong.
std::string directory_fault(const hbook::read::File& f);

// CRC-32 of the file's records that do not hold its directory, in record order.
uint32_t data_records_crc(const hbook::read::File& f);

// The whole file (empty when it cannot be read).
std::string read_bytes(const std::string& path);

// The test data directory of the HBOOK tests.
std::string data_dir();

}  // namespace hbooktest
