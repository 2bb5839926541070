// Whole runs against stored outputs: every deck of tests/data/golden is run
// in a fresh directory with the stopping-power, matrix, fit and ray files
// stored beside it, and every file the run writes must equal, byte for byte,
// the one stored under tests/data/golden/expected/<deck>/: the listing
// without its date and time lines, the summary table, the collimator counts,
// the text list-mode files (a compressed one after decompression), the VANTO
// file, and the HBOOK file as hbkdump prints it. The run must write no file
// that is not stored, and every stored file must be written.
//
// A stored file changes only on purpose: in the commit that changes the
// numbers, with the reason (README.md beside the decks).
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

std::string golden_dir() { return testutil::source_dir() + "/tests/data/golden"; }

std::set<std::string> files_in(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The deck names without ".in", in order.
std::vector<std::string> golden_decks()
{
    std::vector<std::string> stems;
    for (const std::string& n : files_in(golden_dir()))
        if (ends_with(n, ".in")) stems.push_back(n.substr(0, n.size() - 3));
    return stems;
}

// The listing without the lines that hold the date and the run times.
std::string without_time_lines(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (starts_with(line, "    KORVEL 4.2 (PAW) ") || starts_with(line, "        used cpu  time :") ||
            starts_with(line, "        execution time :"))
            continue;
        out += line + "\n";
    }
    return out;
}

// The decompressed text of a gzip file; an error text when it is damaged.
std::string gunzipped(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return "<cannot open " + path + ">";
    std::string text;
    char buf[65536];
    int n = 0;
    while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int err = 0;
    const char* msg = gzerror(f, &err);
    if (n < 0 || err != Z_OK) text += std::string("<damaged: ") + msg + ">";
    gzclose(f);
    return text;
}

// What a written file is compared as, and under which stored name.
struct Compared {
    std::string stored_name, content;
};

Compared comparable(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    if (ends_with(name, ".out")) return {name, without_time_lines(testutil::read_file(path))};
    if (ends_with(name, ".gz")) return {name + ".text", gunzipped(path)};
    if (ends_with(name, ".hbk")) {
        RunResult r = testutil::run_program({testutil::tool_bin("hbkdump"), name}, dir);
        return {name + ".dump", r.status == 0 ? r.out : "<hbkdump ended with " + std::to_string(r.status) + ">\n" + r.out};
    }
    return {name, testutil::read_file(path)};
}

// The first differing lines of two texts, with their line numbers.
std::string first_differences(const std::string& want, const std::string& got)
{
    std::istringstream a(want), b(got);
    std::ostringstream out;
    int shown = 0;
    size_t line = 0;
    std::string la, lb;
    for (;;) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        ++line;
        if (!ha && !hb) break;
        if (ha && hb && la == lb) continue;
        out << "  line " << line << ":\n    stored: " << (ha ? la : "<end of file>") << "\n    run:    "
            << (hb ? lb : "<end of file>") << "\n";
        if (++shown == 8) {
            out << "  ...\n";
            break;
        }
    }
    if (shown == 0) out << "  (the same lines; the files differ in their line ends or their last byte)\n";
    return out.str();
}

// Copies every regular file of `from` into `to`; returns their names.
std::set<std::string> copy_files(const std::string& from, const std::string& to)
{
    std::set<std::string> names = files_in(from);
    for (const std::string& n : names)
        fs::copy_file(from + "/" + n, to + "/" + n, fs::copy_options::overwrite_existing);
    return names;
}

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, WritesTheStoredOutputs)
{
    const std::string stem = GetParam();
    const std::string deck = stem + ".in";
    const std::string expected = golden_dir() + "/expected/" + stem;
    ASSERT_TRUE(fs::is_directory(expected)) << "no stored outputs at " << expected;

    // The run directory holds the deck, the stored matrix, fit and ray files
    // and the project's mass tables; it is also the data directory.
    TempDir dir;
    std::set<std::string> inputs = copy_files(golden_dir() + "/data", dir.path());
    for (const char* table : {"mass.mas12", "mass.mas03"}) {
        fs::copy_file(testutil::source_dir() + "/data/" + table, dir.file(table));
        inputs.insert(table);
    }
    fs::copy_file(golden_dir() + "/" + deck, dir.file(deck));
    inputs.insert(deck);

    const std::vector<std::string> env = {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + dir.path(),
                                          "KORVEL_SPLINES_GZ=" + golden_dir() + "/splines_gz",
                                          "KORVEL_SPLINES="};
    RunResult r = testutil::run_program({testutil::korvel_bin(), deck}, dir.path(), "", env);
    ASSERT_EQ(r.status, 0) << deck << "\n" << r.out;

    std::set<std::string> stored = files_in(expected);
    for (const std::string& name : files_in(dir.path())) {
        if (inputs.count(name)) continue;
        const Compared c = comparable(dir.path(), name);
        if (!stored.count(c.stored_name)) {
            ADD_FAILURE() << deck << " wrote " << name << ", which is not stored as " << c.stored_name;
            continue;
        }
        stored.erase(c.stored_name);
        const std::string want = testutil::read_file(expected + "/" + c.stored_name);
        EXPECT_TRUE(want == c.content) << deck << ": " << name << " differs from the stored "
                                       << c.stored_name << " (" << want.size() << " bytes stored, "
                                       << c.content.size() << " written)\n"
                                       << first_differences(want, c.content);
    }
    for (const std::string& name : stored) ADD_FAILURE() << deck << " did not write the stored " << name;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Decks, GoldenRun, ::testing::ValuesIn(golden_decks()), test_name);

}  // namespace
