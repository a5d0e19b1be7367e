// Opcode inference: the compiler's rules narrow each field's candidates, the statistics of real
// code score every candidate, and the assignment with the best total is taken, again and again
// with each instruction's neighbours read under the last one, until it stays the same.
#include "analysis/opmap_infer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/opmap_assignment.h"
#include "analysis/opmap_code.h"
#include "analysis/opmap_habits.h"

namespace veskor::analysis {
namespace {

using namespace opmap;
using Scores = std::array<std::array<double, kOpcodeCount>, kFieldCount>;
using Assignment = std::array<std::uint8_t, kFieldCount>;

// How much each group's answers count, against the frequency of the opcodes: weights found by
// judging inference on each quarter of the packages with the counts of the other three. The answers
// about B and C overlap (one operand seen three ways), and so do the neighbours and where values
// come from and go: each counts less than it would alone.
constexpr double kPriorWeight = 2.4;
constexpr std::array<double, kGroupCount> kGroupWeights{
    0.75,  // A
    0.75,  // B
    1,     // C
    1,     // Bx
    1.5,   // B as a number
    0.8,   // C as a number
    1,     // the jump
    0.75,  // the place
    1,     // the name of its function
    1,     // the next opcode
    1,     // the one before
    0.3,   // where B comes from
    0.7,   // where C comes from
    0.5,   // where A goes
    0.25,  // what B holds
    0.5,   // what C holds
    1,     // what A's reader does with it
    1,     // the called function's name
    1,     // the name B was read under
    1,     // the name C was read under
    1,     // how an arithmetic reader computes with A
    1,     // how an arithmetic writer computed B or C
    1,     // a number C with what wrote B
    0.5,   // a number C with what A's reader does
    1,     // what the function does with B
    1,     // what the function does with A after it
    0.7,   // what the rows after it do with A
    0.5,   // one value twice
    1,     // the block a test guards, with a counter
    0.7,   // B and C of a test as whole numbers or fractions
    0.5,   // a test's truth returned, of the first two registers
};
// How much more the arithmetic operators' frequencies weigh in a set of chunks than in one: over
// many files the share of products, sums and quotients is steadier than the way each is written.
constexpr double kSetArithmeticPrior = 1.5;
// How much one chunk's instructions of one field weigh together, at most, in instructions.
constexpr double kChunkCap = 14;
// What an answer never counted costs, as a count added to every answer.
constexpr double kSmoothing = 0.5;
// How much an opcode's family weighs in its chances, in tenths of an instruction counted.
constexpr double kFamilyWeight = 60;

// Opcodes that look alike and are written alike.
constexpr std::size_t kFamilyCount = 8;
constexpr std::size_t FamilyOf(std::uint32_t opcode) {
  using namespace instructions;
  switch (opcode) {
    case kOpAdd:
    case kOpSub:
    case kOpMul:
    case kOpDiv:
    case kOpMod:
    case kOpPow: return 1;
    case kOpUnm:
    case kOpNot:
    case kOpLen: return 2;
    case kOpEq:
    case kOpLt:
    case kOpLe: return 3;
    case kOpTest:
    case kOpTestSet: return 4;
    case kOpCall:
    case kOpTailCall: return 5;
    case kOpGetGlobal:
    case kOpSetGlobal:
    case kOpLoadK: return 6;
    case kOpGetTable:
    case kOpSetTable:
    case kOpSelf: return 7;
    default: return 0;
  }
}

// Rounds of reading the neighbours under the last assignment, and how many of the next best
// assignments are tried when the best breaks a rule: each try is a pass over the code, so as many
// as a budget of instructions allows, at least a dozen and at most 400 (a dozen was too few for
// some sets of real code).
constexpr int kRounds = 6;
constexpr std::size_t kFewestAlternatives = 12, kMostAlternatives = 400;
constexpr std::size_t kCheckedInstructions = 20'000'000;

// The group of each answer.
constexpr std::array<std::uint8_t, kAnswerCount> kGroupOfAnswer = [] {
  std::array<std::uint8_t, kAnswerCount> groupOf{};
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    for (std::size_t v = kGroupStarts[g]; v < kGroupStarts[g + 1]; ++v) groupOf[v] = static_cast<std::uint8_t>(g);
  }
  return groupOf;
}();

// The statistics' judgement of an assignment: for every instruction, how likely its opcode is and
// how likely what it looks like (alone and among its neighbours) is for that opcode.
class Judgement {
 public:
  Judgement(const CodeView& view, const std::vector<std::uint32_t>& fields, const Candidates& allowed,
            const HabitCounts& counts)
      : view_(view), fields_(fields), allowed_(allowed), counts_(counts) {
    const bool set = !view.functions.empty() && view.functions.back().chunk > 0;
    // Each opcode's chances lean on those of its family (the arithmetic, the unary operators, the
    // comparisons, ...) as much as a few dozen instructions would weigh: a rare opcode's few
    // counted instructions do not stand for all the code it is written in.
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      for (std::size_t v = 0; v < kAnswerCount; ++v) family_[FamilyOf(opcode)][v] += counts[opcode][v];
    }
    double total = 0;
    std::array<double, kOpcodeCount> perOpcode{};
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      const auto& shared = family_[FamilyOf(opcode)];
      for (std::size_t g = 0; g < kGroupCount; ++g) {
        double sum = 0, sharedSum = 0;
        for (std::size_t v = kGroupStarts[g]; v < kGroupStarts[g + 1]; ++v) {
          sum += counts[opcode][v];
          sharedSum += shared[v];
        }
        if (g == kGroupA) perOpcode[opcode] = sum;
        sums_[opcode][g] = {sum, sharedSum};
      }
      total += perOpcode[opcode];
    }
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      const double weight = set && FamilyOf(opcode) == FamilyOf(instructions::kOpAdd) ? kSetArithmeticPrior * kPriorWeight : kPriorWeight;
      logPrior_[opcode] = weight * std::log((perOpcode[opcode] + 1) / (total + kOpcodeCount));
    }
    // A chunk's instructions of one field weigh at most kChunkCap together, as in the counts: one
    // file full of one idiom does not outvote the others.
    for (const std::uint32_t field : fields) {
      answers_[field].fill(0);
      std::vector<std::uint32_t> perChunk;
      for (const std::uint32_t site : view.sitesOf[field]) {
        const std::uint32_t chunk = view.FunctionOf(site).chunk;
        if (chunk >= perChunk.size()) perChunk.resize(chunk + 1, 0);
        ++perChunk[chunk];
      }
      std::vector<double>& weights = siteWeights_[field];
      for (const std::uint32_t site : view.sitesOf[field]) {
        const double sites = perChunk[view.FunctionOf(site).chunk];
        weights.push_back(sites > kChunkCap ? kChunkCap / sites : 1.0);
        weight_[field] += weights.back();
      }
      for (std::size_t i = 0; i < view.sitesOf[field].size(); ++i) {
        for (const std::uint16_t answer : OwnAnswers(view, view.sitesOf[field][i])) answers_[field][answer] += weights[i];
      }
    }
  }

  // The weighed log of how likely answer v is for the opcode, worked out the first time it is
  // asked: a set of chunks gives only some of the answers, to only the opcodes left open.
  double LogChance(std::uint32_t opcode, std::size_t v) {
    if (!workedOut_[opcode][v]) {
      const std::size_t g = kGroupOfAnswer[v];
      const auto [sum, sharedSum] = sums_[opcode][g];
      const double lean = (family_[FamilyOf(opcode)][v] + kSmoothing) / (sharedSum + kSmoothing * kGroupSizes[g]);
      logChance_[opcode][v] = kGroupWeights[g] * std::log((counts_[opcode][v] + kFamilyWeight * lean) / (sum + kFamilyWeight));
      workedOut_[opcode][v] = true;
    }
    return logChance_[opcode][v];
  }

  // Every field's score for every opcode; with an assignment, the neighbours are read under it.
  Scores FieldScores(const Assignment* assignment) {
    if (assignment != nullptr) {
      for (const std::uint32_t field : fields_) {
        std::fill(answers_[field].begin() + kGroupStarts[kOwnGroupCount], answers_[field].end(), 0);
        for (std::size_t i = 0; i < view_.sitesOf[field].size(); ++i) {
          const double weight = siteWeights_[field][i];
          for (const std::uint16_t answer : NeighbourAnswers(view_, view_.sitesOf[field][i], *assignment)) answers_[field][answer] += weight;
        }
      }
    }
    const std::size_t end = assignment != nullptr ? kAnswerCount : kGroupStarts[kOwnGroupCount];
    Scores scores{};
    std::vector<std::pair<std::uint16_t, double>> given;  // the answers a field's instructions gave
    for (const std::uint32_t field : fields_) {
      given.clear();
      for (std::size_t v = 0; v < end; ++v) {
        if (answers_[field][v] != 0) given.push_back({static_cast<std::uint16_t>(v), answers_[field][v]});
      }
      const double sites = weight_[field];
      for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
        if (!allowed_.Allows(field, opcode)) continue;  // never given: its score does not matter
        double score = sites * logPrior_[opcode];
        for (const auto& [v, count] : given) score += count * LogChance(opcode, v);
        scores[field][opcode] = score;
      }
    }
    return scores;
  }

 private:
  const CodeView& view_;
  const std::vector<std::uint32_t>& fields_;
  const Candidates& allowed_;
  const HabitCounts& counts_;
  std::array<std::array<double, kAnswerCount>, kFamilyCount> family_{};
  struct GroupSums {
    double sum = 0;     // of the opcode's answers of the group
    double shared = 0;  // of its family's
  };
  std::array<std::array<GroupSums, kGroupCount>, kOpcodeCount> sums_{};
  std::array<std::array<double, kAnswerCount>, kOpcodeCount> logChance_;  // where worked out
  std::array<std::array<bool, kAnswerCount>, kOpcodeCount> workedOut_{};
  std::array<double, kOpcodeCount> logPrior_{};
  std::array<std::array<double, kAnswerCount>, kFieldCount> answers_;  // of the fields judged
  std::array<std::vector<double>, kFieldCount> siteWeights_;
  std::array<double, kFieldCount> weight_{};
};

// A numbering by one rule: opcode n numbered (step * n + start) mod 38, with a step that reaches
// every number (an odd one but 19): the same numbering (step 1, start 0), every number moved on
// by the same amount, counted backwards (step 37), by sevens, ...
struct NumberingRule {
  std::uint32_t step = 1;
  std::uint32_t start = 0;
  std::uint32_t NumberOf(std::uint32_t opcode) const { return (step * opcode + start) % kOpcodeCount; }
};

// The rule that most of the numbers found follow (two in three, and at least a dozen), if one
// does: a numbering made at random follows none of the 684 rules that far (each of its numbers
// follows a rule by a chance of one in 38).
std::optional<NumberingRule> PlainRule(const instructions::OpcodeMap& found) {
  constexpr std::uint32_t kFewest = 12;
  std::uint32_t numbered = 0;
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) numbered += found.Numbers(opcode);
  for (std::uint32_t step = 1; step < kOpcodeCount; step += 2) {
    if (step == kOpcodeCount / 2) continue;
    for (std::uint32_t start = 0; start < kOpcodeCount; ++start) {
      const NumberingRule rule{step, start};
      std::uint32_t follow = 0;
      for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) follow += found.FieldOf(opcode) == rule.NumberOf(opcode);
      if (follow >= kFewest && 3 * follow >= 2 * numbered) return rule;
    }
  }
  return std::nullopt;
}

}  // namespace

instructions::NotedOpcodeMap InferOpcodeMap(std::span<const chunk::Chunk* const> chunks) {
  return InferOpcodeMap(chunks, RealCodeHabits());
}

instructions::NotedOpcodeMap InferOpcodeMap(std::span<const chunk::Chunk* const> chunks, const opmap::HabitCounts& habits) {
  const CodeView view = MakeCodeView(chunks);
  const std::vector<std::uint32_t> fields = UsedFields(view);
  const Narrowed narrowed = NarrowCandidates(view);
  // Only the fields the rules leave open are judged: the others have their one opcode.
  std::vector<std::uint32_t> open;
  for (const std::uint32_t field : fields) {
    if (!narrowed.consistent || narrowed.candidates.CountFor(field) > 1) open.push_back(field);
  }
  Judgement judgement(view, open, narrowed.candidates, habits);
  Assignment assignment = BestAssignment(fields, judgement.FieldScores(nullptr), narrowed.candidates);
  for (int round = 0; round < kRounds; ++round) {
    const Assignment next = BestAssignment(fields, judgement.FieldScores(&assignment), narrowed.candidates);
    if (next == assignment) break;
    assignment = next;
  }
  // The rules are checked on every instruction under the whole assignment: the narrowing looks
  // at each instruction's neighbours one at a time, and a combination can still break a rule.
  if (narrowed.consistent && CountBrokenRules(view, assignment) != 0) {
    const std::size_t alternatives =
        std::clamp<std::size_t>(kCheckedInstructions / std::max<std::size_t>(1, view.SiteCount()), kFewestAlternatives, kMostAlternatives);
    assignment = FirstAcceptedAssignment(fields, judgement.FieldScores(&assignment), narrowed.candidates, alternatives,
                                         [&](const Assignment& tried) { return CountBrokenRules(view, tried) == 0; });
  }
  instructions::NotedOpcodeMap noted;
  for (const std::uint32_t field : fields) {
    if (assignment[field] >= kOpcodeCount) continue;
    noted.map.Assign(field, assignment[field]);
    const bool certain = narrowed.consistent && narrowed.candidates.CountFor(field) == 1;
    noted.certainty[field] = certain ? instructions::EntryCertainty::Certain : instructions::EntryCertainty::Likely;
  }
  std::array<bool, kFieldCount> used{};
  for (const std::uint32_t field : fields) used[field] = true;
  NumberUnusedOpcodes(noted, used);
  return noted;
}

void NumberUnusedOpcodes(instructions::NotedOpcodeMap& noted, const std::array<bool, instructions::kMaxOp + 1>& used) {
  const auto give = [&](std::uint32_t number, std::uint32_t opcode) {
    if (used[number] || !noted.map.Assign(number, opcode)) return;
    noted.certainty[number] = instructions::EntryCertainty::Unused;
  };
  if (const auto rule = PlainRule(noted.map)) {
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      if (!noted.map.Numbers(opcode)) give(rule->NumberOf(opcode), opcode);
    }
  }
  std::uint32_t number = 0;
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    if (noted.map.Numbers(opcode)) continue;
    while (number < kOpcodeCount && (noted.map.OpcodeOf(number) < kOpcodeCount || used[number])) ++number;
    if (number == kOpcodeCount) break;
    give(number, opcode);
  }
}

}  // namespace veskor::analysis
