// One random sequence of operations on the real manager, checked against the reference model
// after every step.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zant::test::model {

struct SequenceOutcome {
    bool passed = true;
    int steps = 0;         // steps run and checked
    std::string failure;   // the first disagreement, with the steps that led to it
    std::map<std::string, long> coverage;  // what the model saw happen, by kind
};

/// Runs the sequence of `seed` in this process. The manager must be fresh: nothing may have
/// been registered in this process before. `trace` prints every step as it runs.
SequenceOutcome RunSequence(std::uint64_t seed, bool trace);

}  // namespace zant::test::model
