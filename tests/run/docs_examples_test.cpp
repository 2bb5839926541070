// The user's guide under docs/ must not drift from the program: every example
// deck of docs/examples is run and must end with the status the deck names,
// and every deck fragment shown in the guide must stand in one of those decks.
//
// An example deck says what it needs in comment lines at its top:
//   * status: N                 the exit status the shell sees (default 0)
//   * needs: mksplines M...     stopping data for the materials M
//   * needs: mkmatrix ARGS...   a matrix file, written in the run directory
//   * needs: mkxfit ARGS...     a charge-exchange fit file
//   * needs: korvel DECK        another example run first in the same directory
//   * needs: c++ SOURCE LIB     a user-function library built from docs/examples/SOURCE
//   * needs: copy PATH          a file of the source tree copied into the run directory
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

std::string docs_dir() { return testutil::source_dir() + "/docs"; }
std::string examples_dir() { return docs_dir() + "/examples"; }

std::vector<std::string> example_decks()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(examples_dir(), ec))
        if (e.path().extension() == ".in") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

struct Directives {
    int status = 0;
    std::vector<std::vector<std::string>> needs;
};

Directives directives_of(const std::string& deck)
{
    Directives d;
    std::istringstream in(deck);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("* status:", 0) == 0) d.status = std::stoi(line.substr(9));
        if (line.rfind("* needs:", 0) == 0) d.needs.push_back(words(line.substr(8)));
    }
    return d;
}

const std::vector<std::string> korvel_env(const TempDir& dir)
{
    return {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data", "KORVEL_SPLINES=",
            "KORVEL_SPLINES_GZ="};
}

// Prepares what one directive asks for; returns a failure text, empty on success.
// Spline files are written in the form the deck reads: compressed unless it
// asks for the plain files.
std::string prepare(const std::vector<std::string>& need, const TempDir& dir, bool plain_splines)
{
    if (need.empty()) return "empty needs line";
    const std::string& tool = need[0];
    std::vector<std::string> argv;
    if (tool == "mksplines") {
        argv = {testutil::tool_bin("mksplines"), "--out"};
        if (plain_splines)
            argv.push_back(dir.file("splines"));
        else
            argv.insert(argv.end(), {dir.file("splines_gz"), "--gz"});
        argv.insert(argv.end(), need.begin() + 1, need.end());
    } else if (tool == "mkmatrix" || tool == "mkxfit") {
        argv = {testutil::tool_bin(tool)};
        argv.insert(argv.end(), need.begin() + 1, need.end());
    } else if (tool == "korvel" && need.size() == 2) {
        fs::copy_file(examples_dir() + "/" + need[1], dir.file(need[1]), fs::copy_options::overwrite_existing);
        RunResult r = testutil::run_program({testutil::korvel_bin(), need[1]}, dir.path(), "", korvel_env(dir));
        return r.status == 0 ? "" : "korvel " + need[1] + " ended with " + std::to_string(r.status) + "\n" + r.out;
    } else if (tool == "copy" && need.size() == 2) {
        std::error_code ec;
        fs::copy_file(testutil::source_dir() + "/" + need[1], dir.file(fs::path(need[1]).filename().string()),
                      fs::copy_options::overwrite_existing, ec);
        return ec ? "cannot copy " + need[1] + ": " + ec.message() : "";
    } else if (tool == "c++" && need.size() == 3) {
        const std::string cxx = "/usr/bin/c++";
        if (!fs::exists(cxx)) return "no C++ compiler at " + cxx;
        argv = {cxx, "-std=c++17", "-shared", "-fPIC", "-o", dir.file(need[2]), examples_dir() + "/" + need[1]};
    } else {
        return "unknown needs line: " + tool;
    }
    RunResult r = testutil::run_program(argv, dir.path());
    return r.status == 0 ? "" : tool + " ended with " + std::to_string(r.status) + "\n" + r.out;
}

class DocsExample : public ::testing::TestWithParam<std::string> {};

TEST_P(DocsExample, EndsWithTheStatusTheGuideNames)
{
    const std::string name = GetParam();
    const std::string deck = testutil::read_file(examples_dir() + "/" + name);
    const Directives d = directives_of(deck);
    TempDir dir;
    const bool plain = deck.find("\ndreva_splines_ascii") != std::string::npos;
    for (const auto& need : d.needs) ASSERT_EQ(prepare(need, dir, plain), "") << name;
    testutil::write_file(dir.file(name), deck);
    RunResult r = testutil::run_program({testutil::korvel_bin(), name}, dir.path(), "", korvel_env(dir));
    EXPECT_EQ(r.status, d.status) << name << "\n" << r.out;
    if (d.status == 0) {
        // a complete run ends with the time report and leaves its listing
        EXPECT_NE(r.out.find("execution time :"), std::string::npos) << r.out;
        EXPECT_TRUE(testutil::file_exists(dir.file(fs::path(name).stem().string() + ".out")));
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info)
{
    std::string n = fs::path(info.param).stem().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Guide, DocsExample, ::testing::ValuesIn(example_decks()), test_name);

// The deck fragments and code of the guide, the blocks fenced as ```deck or
// ```cpp, each followed by its source line "(from examples/NAME)".
struct Fragment {
    std::string doc, text, source;
};

std::vector<Fragment> fragments_of(const std::string& doc)
{
    std::vector<Fragment> out;
    std::istringstream in(testutil::read_file(docs_dir() + "/" + doc));
    std::string line;
    while (std::getline(in, line)) {
        if (line != "```deck" && line != "```cpp") continue;
        Fragment f{doc, "", ""};
        while (std::getline(in, line) && line != "```") f.text += line + "\n";
        while (std::getline(in, line) && line.empty()) {
        }
        size_t p = line.find("(from examples/");
        if (p != std::string::npos) f.source = line.substr(p + 15, line.find(')', p) - p - 15);
        out.push_back(f);
    }
    return out;
}

TEST(DocsGuide, EveryExampleDeckIsThere)
{
    EXPECT_GE(example_decks().size(), 1u) << "no example decks under " << examples_dir();
}

TEST(DocsGuide, DeckFragmentsStandInTheExampleTheyName)
{
    size_t seen = 0;
    for (const auto& e : fs::directory_iterator(docs_dir())) {
        if (e.path().extension() != ".md") continue;
        for (const Fragment& f : fragments_of(e.path().filename().string())) {
            ++seen;
            ASSERT_FALSE(f.source.empty()) << f.doc << ": fragment without its (from examples/NAME) line:\n" << f.text;
            const std::string path = examples_dir() + "/" + f.source;
            ASSERT_TRUE(testutil::file_exists(path)) << f.doc << " names " << f.source;
            EXPECT_NE(testutil::read_file(path).find(f.text), std::string::npos)
                << f.doc << ": this fragment is not in " << f.source << ":\n" << f.text;
        }
    }
    EXPECT_GT(seen, 0u);
}

TEST(DocsGuide, ReadmeFirstDeckIsTheExampleFile)
{
    std::string readme = testutil::read_file(testutil::source_dir() + "/README.md");
    std::string deck = testutil::read_file(examples_dir() + "/first.in");
    // the README shows the deck indented by four blanks
    std::istringstream in(deck);
    std::string shown;
    for (std::string line; std::getline(in, line);) shown += (line.empty() ? "" : "    " + line) + "\n";
    EXPECT_NE(readme.find(shown), std::string::npos) << "README.md does not show docs/examples/first.in as it is";
}

}  // namespace
