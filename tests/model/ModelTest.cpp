// Random operation sequences on the manager, each checked step by step against the reference
// model. The manager is one per process and its registry only grows, so every sequence runs in
// a process of its own: a fork on Linux, a fresh start of this program on Windows.
//
//   ModelTests                      the GoogleTest cases (fixed seed ranges, regression seeds)
//   ModelTests --seed N             replays sequence N in this process, printing every step
//   ModelTests --seeds A-B          runs sequences A to B, one process each, and sums up
#include "Sequence.h"

#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Process.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zant::test::model {
namespace {

#ifdef _WIN32
// A process start costs about a tenth of a second under Wine: fewer sequences there.
constexpr int kCases = 4;
constexpr int kSeedsPerCase = 100;
#else
constexpr int kCases = 8;
constexpr int kSeedsPerCase = 375;
#endif

std::string ReplayCommand(std::uint64_t seed)
{
    return StringUtil::ToString(os::GetExecutablePath()) + " --seed " + std::to_string(seed);
}

void WriteReport(const std::string& file, const SequenceOutcome& outcome)
{
    std::ofstream out(Native(StringUtil::ToWString(file)), std::ios::binary);
    out << (outcome.passed ? "pass " : "fail ") << outcome.steps << "\n";
    for (const auto& [what, count] : outcome.coverage) {
        out << what << "=" << count << ";";
    }
    out << "\n" << outcome.failure;
}

SequenceOutcome ReadReport(const std::string& file, const std::string& died)
{
    std::ifstream in(Native(StringUtil::ToWString(file)), std::ios::binary);
    SequenceOutcome outcome;
    std::string verdict;
    if (!(in >> verdict >> outcome.steps)) {
        outcome.passed = false;
        outcome.failure = died;
        return outcome;
    }
    outcome.passed = verdict == "pass";
    std::string coverage;
    std::getline(in, coverage);  // the end of the first line
    std::getline(in, coverage);
    for (std::size_t start = 0, end; (end = coverage.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string item = coverage.substr(start, end - start);
        const std::size_t equals = item.rfind('=');
        outcome.coverage[item.substr(0, equals)] += std::stol(item.substr(equals + 1));
    }
    std::ostringstream rest;
    rest << in.rdbuf();
    outcome.failure = rest.str();
    return outcome;
}

// Points the temporary directory of this process (and what it starts) at `directory`: TMPDIR
// for POSIX, TMP for Windows.
void UseTemporaryDirectory(const std::wstring& directory)
{
    os::WriteEnvironmentVariable(L"TMPDIR", directory);
    os::WriteEnvironmentVariable(L"TMP", directory);
}

/// Runs one sequence in a process of its own and reads what it found.
SequenceOutcome RunInOwnProcess(std::uint64_t seed, const TempTree& reports)
{
    // The sequence's own files go below the reports, which this process removes when every
    // sequence has ended: on Windows a module that stays loaded keeps its file until its process ends.
    const std::wstring work = reports.Path();
    const std::wstring report = reports.Path("r" + std::to_string(seed));
    const auto sequence = [&] {
        UseTemporaryDirectory(work);
        try {
            WriteReport(StringUtil::ToString(report), RunSequence(seed, false));
        } catch (const std::exception& error) {
            std::cerr << "seed " << seed << ": exception " << error.what() << std::endl;
            return 3;
        }
        return 0;
    };
    os::ChildProcess child;
    if (os::CanStartBody()) {
        child = os::StartBody(sequence);
    } else {
        // This program started again to do the same, saying nothing: its report says it all. A
        // start that fails at once has been seen under Wine when the machine is busy: try again.
        os::StartOptions quiet;
        quiet.output = os::StreamTo::Null;
        quiet.error = os::StreamTo::Null;
        for (int attempt = 0; attempt < 3 && !child; ++attempt) {
            child = os::StartProgram(os::GetExecutablePath(),
                                     {L"--temp", work, L"--seed", std::to_wstring(seed), L"--report", report}, quiet);
        }
    }
    if (!child) {
        return SequenceOutcome{false, 0, "cannot start a process for the sequence", {}};
    }
    // A sequence that hangs ends its process, and the report is missing.
    std::optional<os::ProcessEnd> end = os::WaitProcess(child, 60 * 1000);
    if (!end) {
        os::KillProcess(child);
        end = os::WaitProcess(child);
    }
    return ReadReport(StringUtil::ToString(report),
                      "the sequence's process ended without a report (status " + std::to_string(end->Status()) + ")");
}

struct Totals {
    int sequences = 0;
    long long steps = 0;
    int failures = 0;
    std::map<std::string, long> coverage;

    std::string CoverageText() const
    {
        std::string text;
        for (const auto& [what, count] : coverage) {
            text += "\n  " + what + ": " + std::to_string(count);
        }
        return text;
    }
};

/// Runs seeds [first, last]; failing seeds go to `failed` with their report.
Totals RunSeeds(std::uint64_t first, std::uint64_t last, const std::function<void(std::uint64_t, const std::string&)>& failed)
{
    TempTree reports;
    Totals totals;
    for (std::uint64_t seed = first; seed <= last; ++seed) {
        const SequenceOutcome outcome = RunInOwnProcess(seed, reports);
        ++totals.sequences;
        totals.steps += outcome.steps;
        for (const auto& [what, count] : outcome.coverage) {
            totals.coverage[what] += count;
        }
        if (!outcome.passed) {
            ++totals.failures;
            failed(seed, outcome.failure);
        }
    }
    return totals;
}

class RandomSequences : public ::testing::TestWithParam<int> {};

// ZANT_MODEL_SEEDS_PER_CASE runs fewer (or more) of each case's seeds, from its first: for
// builds that run slower, such as under the sanitizers.
int SeedsPerCase()
{
    const char* text = std::getenv("ZANT_MODEL_SEEDS_PER_CASE");
    const int count = text == nullptr ? 0 : std::atoi(text);
    return count > 0 ? count : kSeedsPerCase;
}

TEST_P(RandomSequences, AgreeWithTheModelAfterEveryStep)
{
    const std::uint64_t first = static_cast<std::uint64_t>(GetParam()) * kSeedsPerCase;
    const int count = SeedsPerCase();
    const auto started = std::chrono::steady_clock::now();
    int reported = 0;
    const Totals totals = RunSeeds(first, first + count - 1, [&](std::uint64_t seed, const std::string& failure) {
        if (reported++ < 3) {
            ADD_FAILURE() << "seed " << seed << " disagrees; replay: " << ReplayCommand(seed) << "\n" << failure;
        } else {
            ADD_FAILURE() << "seed " << seed << " disagrees; replay: " << ReplayCommand(seed);
        }
    });
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "seeds " << first << "-" << first + count - 1 << ": " << totals.sequences << " sequences, "
              << totals.steps << " steps checked, " << totals.failures << " failing, " << seconds << " s" << totals.CoverageText() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSequences, ::testing::Range(0, kCases));

int Replay(std::uint64_t seed, const char* report)
{
    const SequenceOutcome outcome = RunSequence(seed, report == nullptr);
    if (report != nullptr) {
        WriteReport(report, outcome);
    } else {
        std::cout << (outcome.passed ? "seed " + std::to_string(seed) + " agrees with the model, " +
                                           std::to_string(outcome.steps) + " steps\n"
                                     : outcome.failure.substr(outcome.failure.find("MISMATCH")));
    }
    return outcome.passed ? 0 : 1;
}

int RunRange(const std::string& range)
{
    const std::size_t dash = range.find('-');
    const std::uint64_t first = std::stoull(range.substr(0, dash));
    const std::uint64_t last = dash == std::string::npos ? first : std::stoull(range.substr(dash + 1));
    const auto started = std::chrono::steady_clock::now();
    const Totals totals = RunSeeds(first, last, [](std::uint64_t seed, const std::string&) {
        std::cout << "seed " << seed << " disagrees; replay: " << ReplayCommand(seed) << std::endl;
    });
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << totals.sequences << " sequences, " << totals.steps << " steps checked, " << totals.failures
              << " failing, " << seconds << " s" << totals.CoverageText() << std::endl;
    return totals.failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zant::test::model

int main(int argc, char** argv)
{
    // Through the OS layer, so that a report's path beyond ASCII reaches the child on Windows.
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    const std::string* seed = nullptr;
    const std::string* report = nullptr;
    const std::string* range = nullptr;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--seed") {
            seed = &arguments[++i];
        } else if (arguments[i] == "--report") {
            report = &arguments[++i];
        } else if (arguments[i] == "--seeds") {
            range = &arguments[++i];
        } else if (arguments[i] == "--temp") {
            zant::test::model::UseTemporaryDirectory(zant::StringUtil::ToWString(arguments[++i]));
        }
    }
    if (seed != nullptr) {
        return zant::test::model::Replay(std::stoull(*seed), report == nullptr ? nullptr : report->c_str());
    }
    if (range != nullptr) {
        return zant::test::model::RunRange(*range);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
