// Narrowing each field's candidates by the compiler's rules and the opcodes' being all different,
// and the best assignment by score (the Hungarian method).
#include "analysis/opmap_assignment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "analysis/opmap_rules.h"

namespace veskor::analysis::opmap {
namespace {

constexpr int kNone = -1;

// Which candidates some assignment can use that gives every used field an opcode and every
// required opcode a field. Two matchings decide it: one that covers the fields and one that covers
// the required opcodes; where both exist, one matching covers both (Mendelsohn and Dulmage), so a
// candidate is usable when each of the two can be repaired around it.
class Coverage {
 public:
  Coverage(const std::vector<std::uint32_t>& fields, const std::array<bool, kOpcodeCount>& required,
           const Candidates& candidates)
      : fields_(fields), required_(required), candidates_(candidates) {
    fieldsOpcode_.fill(kNone);
    fieldsField_.fill(kNone);
    requiredOpcode_.fill(kNone);
    requiredField_.fill(kNone);
  }

  // Finds both matchings; false when either cannot cover what it must.
  bool Complete() {
    for (const std::uint32_t field : fields_) {
      std::array<bool, kOpcodeCount> seen{};
      if (!AugmentField(field, seen)) return false;
    }
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      if (!required_[opcode]) continue;
      std::array<bool, kFieldCount> seen{};
      if (!AugmentOpcode(opcode, seen)) return false;
    }
    return true;
  }

  // Whether some assignment covering both gives `field` the opcode.
  bool Usable(std::uint32_t field, std::uint32_t opcode) const {
    return FieldsRepair(field, opcode) && RequiredRepair(field, opcode);
  }

 private:
  bool AugmentField(std::uint32_t field, std::array<bool, kOpcodeCount>& seen) {
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      if (!candidates_.Allows(field, opcode) || seen[opcode]) continue;
      seen[opcode] = true;
      if (fieldsField_[opcode] == kNone || AugmentField(static_cast<std::uint32_t>(fieldsField_[opcode]), seen)) {
        fieldsField_[opcode] = static_cast<int>(field);
        fieldsOpcode_[field] = static_cast<int>(opcode);
        return true;
      }
    }
    return false;
  }

  bool AugmentOpcode(std::uint32_t opcode, std::array<bool, kFieldCount>& seen) {
    for (const std::uint32_t field : fields_) {
      if (!candidates_.Allows(field, opcode) || seen[field]) continue;
      seen[field] = true;
      if (requiredOpcode_[field] == kNone || AugmentOpcode(static_cast<std::uint32_t>(requiredOpcode_[field]), seen)) {
        requiredOpcode_[field] = static_cast<int>(opcode);
        requiredField_[opcode] = static_cast<int>(field);
        return true;
      }
    }
    return false;
  }

  // With `field` given `opcode`, the field that held the opcode needs another one: free, or the
  // one `field` gives up, along an alternating path away from `field` and `opcode`.
  bool FieldsRepair(std::uint32_t field, std::uint32_t opcode) const {
    const int holder = fieldsField_[opcode];
    if (holder == kNone || holder == static_cast<int>(field)) return true;
    std::array<bool, kFieldCount> seen{};
    std::vector<std::uint32_t> queue{static_cast<std::uint32_t>(holder)};
    seen[static_cast<std::uint32_t>(holder)] = true;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::uint32_t at = queue[next];
      for (std::uint32_t other = 0; other < kOpcodeCount; ++other) {
        if (other == opcode || !candidates_.Allows(at, other)) continue;
        if (static_cast<int>(other) == fieldsOpcode_[field] || fieldsField_[other] == kNone) return true;
        const auto owner = static_cast<std::uint32_t>(fieldsField_[other]);
        if (owner == field || seen[owner]) continue;
        seen[owner] = true;
        queue.push_back(owner);
      }
    }
    return false;
  }

  // With `field` given `opcode`, the required opcode `field` held needs another field: one no
  // required opcode holds, or the one `opcode` gives up, along an alternating path.
  bool RequiredRepair(std::uint32_t field, std::uint32_t opcode) const {
    const int held = requiredOpcode_[field];
    if (held == kNone || held == static_cast<int>(opcode)) return true;
    const int released = requiredField_[opcode];  // the field `opcode` held, now free
    std::array<bool, kOpcodeCount> seen{};
    std::vector<std::uint32_t> queue{static_cast<std::uint32_t>(held)};
    seen[static_cast<std::uint32_t>(held)] = true;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::uint32_t at = queue[next];
      for (const std::uint32_t other : fields_) {
        if (other == field || !candidates_.Allows(other, at)) continue;
        if (static_cast<int>(other) == released || requiredOpcode_[other] == kNone) return true;
        const auto owner = static_cast<std::uint32_t>(requiredOpcode_[other]);
        if (owner == opcode || seen[owner]) continue;
        seen[owner] = true;
        queue.push_back(owner);
      }
    }
    return false;
  }

  const std::vector<std::uint32_t>& fields_;
  const std::array<bool, kOpcodeCount>& required_;
  const Candidates& candidates_;
  std::array<int, kFieldCount> fieldsOpcode_{};   // the fields' matching: field to opcode
  std::array<int, kOpcodeCount> fieldsField_{};   // and back
  std::array<int, kFieldCount> requiredOpcode_{};  // the required opcodes' matching: field to opcode
  std::array<int, kOpcodeCount> requiredField_{};  // and back
};

// For every instruction, the instructions whose neighbour rules may look at its opcode: the one
// before it, a CLOSURE whose upvalue operands it may be, a loop whose other end it may be, the
// LOADBOOL after it. (The NEWTABLE rule, which looks far ahead, is left out: leaving out only
// weakens the narrowing.)
class Watchers {
 public:
  explicit Watchers(const CodeView& view) {
    using namespace instructions;
    // Each watcher's few targets, watcher by watcher (so in order of watcher), then spread by the
    // target in one counting pass that keeps that order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // watched, watcher
    pairs.reserve(view.SiteCount() + view.SiteCount() / 4);
    std::vector<std::uint32_t> targets;
    for (std::uint32_t site = 0; site < view.SiteCount(); ++site) {
      const FunctionView& function = view.FunctionOf(site);
      const std::uint32_t pc = site - function.firstSite;
      const std::uint32_t word = function.code[pc];
      const std::uint64_t alone = view.fitsAlone[site];
      const auto fits = [&](std::uint32_t opcode) { return ((alone >> opcode) & 1) != 0; };
      targets.clear();
      const auto watch = [&](std::int64_t target) {
        if (target >= 0 && target < function.count && target != pc) targets.push_back(static_cast<std::uint32_t>(target));
      };
      watch(static_cast<std::int64_t>(pc) + 1);
      if (fits(kOpClosure)) {
        const std::uint32_t upvalues = view.ChildUpvalues(function, ArgBx(word));
        for (std::uint32_t i = 2; i <= upvalues; ++i) watch(static_cast<std::int64_t>(pc) + i);
      }
      if (fits(kOpLoadBool) && ArgC(word) != 0) watch(static_cast<std::int64_t>(pc) - 1);
      if (fits(kOpForPrep)) watch(static_cast<std::int64_t>(pc) + 1 + ArgSBx(word));
      if (fits(kOpForLoop)) watch(static_cast<std::int64_t>(pc) + ArgSBx(word));
      if (fits(kOpTForLoop)) watch(static_cast<std::int64_t>(pc) + 2 + ArgSBx(function.code[pc + 1]));
      if (targets.size() > 1) {
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
      }
      for (const std::uint32_t target : targets) pairs.push_back({function.firstSite + target, site});
    }
    starts_.assign(view.SiteCount() + 1, 0);
    for (const auto& [watched, watcher] : pairs) ++starts_[watched + 1];
    for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
    watchers_.resize(pairs.size());
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (const auto& [watched, watcher] : pairs) watchers_[next[watched]++] = {watcher, FieldOf(view.Word(watcher))};
  }

  // Visits each watcher of the site with its field, until one is refused.
  template <typename Visit>
  bool All(std::uint32_t site, Visit visit) const {
    for (std::uint32_t i = starts_[site]; i < starts_[site + 1]; ++i) {
      if (!visit(watchers_[i].site, watchers_[i].field)) return false;
    }
    return true;
  }

  // Whether any watcher of the site is one whose field `asks` (by field).
  template <typename Asks>
  bool Any(std::uint32_t site, Asks asks) const {
    for (std::uint32_t i = starts_[site]; i < starts_[site + 1]; ++i) {
      if (asks(watchers_[i].field)) return true;
    }
    return false;
  }

 private:
  struct Watcher {
    std::uint32_t site;
    std::uint32_t field;
  };
  std::vector<std::uint32_t> starts_;
  std::vector<Watcher> watchers_;
};

// Takes away what no covering assignment uses; false when there is none.
bool KeepAllDifferent(const std::vector<std::uint32_t>& fields, const std::array<bool, kOpcodeCount>& required,
                      Candidates& candidates, bool& changed) {
  Coverage coverage(fields, required, candidates);
  if (!coverage.Complete()) return false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unusable;
  for (const std::uint32_t field : fields) {
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      if (candidates.Allows(field, opcode) && !coverage.Usable(field, opcode)) unusable.push_back({field, opcode});
    }
  }
  for (const auto& [field, opcode] : unusable) candidates.Forbid(field, opcode);
  changed = changed || !unusable.empty();
  return true;
}

}  // namespace

std::uint32_t Candidates::CountFor(std::uint32_t field) const {
  return static_cast<std::uint32_t>(std::popcount(allowed_[field]));
}

std::uint32_t Candidates::OnlyOpcode(std::uint32_t field) const {
  if (CountFor(field) != 1) return kOpcodeCount;
  return static_cast<std::uint32_t>(std::countr_zero(allowed_[field]));
}

std::vector<std::uint32_t> UsedFields(const CodeView& view) {
  std::vector<std::uint32_t> fields;
  for (std::uint32_t field = 0; field < kFieldCount; ++field) {
    if (!view.sitesOf[field].empty()) fields.push_back(field);
  }
  return fields;
}

Narrowed NarrowCandidates(const CodeView& view) {
  const std::vector<std::uint32_t> fields = UsedFields(view);
  Narrowed narrowed;
  Candidates& candidates = narrowed.candidates;
  const auto anything = [](std::uint32_t, std::uint32_t) { return true; };
  for (const std::uint32_t field : fields) {
    // What every instruction of the field allows alone: a word that may be a block number allows all.
    std::uint64_t allowed = ~std::uint64_t{0};
    for (const std::uint32_t site : view.sitesOf[field]) {
      allowed &= MayBeBlockNumber(view, site, anything) ? ~std::uint64_t{0} : view.fitsAlone[site];
    }
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      if (((allowed >> opcode) & 1) != 0 && FieldFits(view, field, opcode)) candidates.Allow(field, opcode);
    }
  }
  const Candidates alone = candidates;
  // Every function ends in RETURN, and every child function is made by a CLOSURE.
  std::array<bool, kOpcodeCount> required{};
  for (const FunctionView& function : view.functions) {
    required[instructions::kOpReturn] = required[instructions::kOpReturn] || function.count > 0;
    required[instructions::kOpClosure] = required[instructions::kOpClosure] || function.childCount > 0;
  }
  const auto canBe = [&](std::uint32_t field, std::uint32_t opcode) { return candidates.Allows(field, opcode); };
  const Watchers watchers(view);
  // The opcodes whose rules look at neighbours; one that looks at none settles a watcher at once.
  constexpr std::uint64_t kLooking = [] {
    std::uint64_t looking = 0;
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) looking |= std::uint64_t{LooksAtNeighbours(opcode)} << opcode;
    return looking;
  }();
  constexpr std::uint64_t kAllOpcodes = (std::uint64_t{1} << kOpcodeCount) - 1;
  // Whether, with `field` standing for `opcode`, the instruction at `watcher` can still stand for
  // something its own field allows.
  // Fields with a candidate whose rules look at no neighbour: as watchers they always fit. Made
  // again each pass; one that went stale within a pass only narrows less until the next.
  std::array<bool, kFieldCount> settled{};
  // For the field being narrowed: which of its instructions have a watcher not settled for it.
  std::vector<bool> unsettled(view.SiteCount());
  std::vector<std::uint32_t> watched;
  const auto watcherFits = [&](std::uint32_t watcher, std::uint32_t own, std::uint32_t field, std::uint32_t opcode) {
    if (own != field && settled[own]) return true;
    const std::uint32_t word = view.Word(watcher);
    // A CALL or a LOADBOOL looks at its neighbours in a few shapes only.
    for (const std::uint32_t shaped : {instructions::kOpCall, instructions::kOpLoadBool}) {
      if (own != field && candidates.Allows(own, shaped) && !LooksAtNeighbours(shaped, word)) return true;
    }
    const auto supposing = [&](std::uint32_t other, std::uint32_t candidate) {
      return other == field ? candidate == opcode : candidates.Allows(other, candidate);
    };
    const std::uint64_t supposed = own == field ? std::uint64_t{1} << opcode : candidates.OpcodesFor(own);
    if ((supposed & kAllOpcodes & ~kLooking) != 0) return true;
    for (std::uint64_t rest = supposed & kLooking; rest != 0; rest &= rest - 1) {
      const auto candidate = static_cast<std::uint32_t>(std::countr_zero(rest));
      if (FitsAmongNeighbours(view, watcher, candidate, supposing)) return true;
    }
    return MayBeBlockNumber(view, watcher, supposing);
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::uint32_t field : fields) settled[field] = (candidates.OpcodesFor(field) & ~kLooking) != 0;
    for (const std::uint32_t field : fields) {
      // The field's instructions with a watcher that is not settled for it (settled stays as it is
      // for the pass): at the others every watcher fits, whatever the field stands for.
      watched.clear();
      for (const std::uint32_t site : view.sitesOf[field]) {
        unsettled[site] = watchers.Any(site, [&](std::uint32_t own) { return own == field || !settled[own]; });
        if (unsettled[site]) watched.push_back(site);
      }
      for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
        if (!candidates.Allows(field, opcode)) continue;
        // An opcode whose rules look at no neighbour fits wherever its watchers do.
        const bool looking = LooksAtNeighbours(opcode);
        for (const std::uint32_t site : looking ? view.sitesOf[field] : watched) {
          bool fits = !looking || FitsAmongNeighbours(view, site, opcode, canBe);
          if (fits && unsettled[site]) {
            fits = watchers.All(site, [&](std::uint32_t watcher, std::uint32_t own) { return watcherFits(watcher, own, field, opcode); });
          }
          fits = fits || MayBeBlockNumber(view, site, canBe);
          if (!fits) {
            candidates.Forbid(field, opcode);
            changed = true;
            break;
          }
        }
      }
    }
    if (!KeepAllDifferent(fields, required, candidates, changed)) {
      narrowed.candidates = alone;
      narrowed.consistent = false;
      return narrowed;
    }
  }
  narrowed.consistent = true;
  return narrowed;
}

std::uint64_t CountBrokenRules(const CodeView& view, const std::array<std::uint8_t, kFieldCount>& opcodeOf) {
  const auto canBe = [&](std::uint32_t field, std::uint32_t opcode) { return opcodeOf[field] == opcode; };
  std::uint64_t broken = 0;
  for (std::uint32_t field = 0; field < kFieldCount; ++field) {
    const std::uint32_t opcode = opcodeOf[field];
    if (opcode >= kOpcodeCount || view.sitesOf[field].empty()) continue;
    broken += !FieldFits(view, field, opcode);
    const bool looking = LooksAtNeighbours(opcode);
    for (const std::uint32_t site : view.sitesOf[field]) {
      // A word that follows the rules needs no second reading as a block number.
      if (view.FitsAloneAt(site, opcode) && (!looking || FitsAmongNeighbours(view, site, opcode, canBe))) continue;
      broken += !MayBeBlockNumber(view, site, canBe);
    }
  }
  return broken;
}

std::array<std::uint8_t, kFieldCount> BestAssignment(const std::vector<std::uint32_t>& fields,
                                                      const std::array<std::array<double, kOpcodeCount>, kFieldCount>& score,
                                                      const Candidates& allowed) {
  // Rows are the fields, columns the opcodes and, when the fields are more, "none" columns. The
  // method minimises, so the cost is the score's negative; a forbidden opcode costs more than none,
  // and none more than any score (by a margin the arithmetic keeps exact enough).
  double largest = 0;
  for (const std::uint32_t field : fields) {
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) largest = std::max(largest, std::abs(score[field][opcode]));
  }
  const double kNoneCost = 1000 * (1 + largest);
  const double kForbiddenCost = 2 * kNoneCost;
  const std::size_t rows = fields.size();
  const std::size_t columns = std::max<std::size_t>(rows, kOpcodeCount);
  const auto cost = [&](std::size_t row, std::size_t column) {
    if (column >= kOpcodeCount) return kNoneCost;
    const std::uint32_t field = fields[row];
    return allowed.Allows(field, static_cast<std::uint32_t>(column)) ? -score[field][column] : kForbiddenCost;
  };
  // Potentials u (rows) and v (columns), 1-based with column 0 as the start of each search.
  std::vector<double> u(rows + 1, 0), v(columns + 1, 0);
  std::vector<std::size_t> rowOf(columns + 1, 0), way(columns + 1, 0);
  for (std::size_t row = 1; row <= rows; ++row) {
    rowOf[0] = row;
    std::size_t column0 = 0;
    std::vector<double> least(columns + 1, std::numeric_limits<double>::infinity());
    std::vector<bool> used(columns + 1, false);
    do {
      used[column0] = true;
      const std::size_t row0 = rowOf[column0];
      double delta = std::numeric_limits<double>::infinity();
      std::size_t column1 = 0;
      for (std::size_t column = 1; column <= columns; ++column) {
        if (used[column]) continue;
        const double reduced = cost(row0 - 1, column - 1) - u[row0] - v[column];
        if (reduced < least[column]) {
          least[column] = reduced;
          way[column] = column0;
        }
        if (least[column] < delta) {
          delta = least[column];
          column1 = column;
        }
      }
      for (std::size_t column = 0; column <= columns; ++column) {
        if (used[column]) {
          u[rowOf[column]] += delta;
          v[column] -= delta;
        } else {
          least[column] -= delta;
        }
      }
      column0 = column1;
    } while (rowOf[column0] != 0);
    do {
      const std::size_t column1 = way[column0];
      rowOf[column0] = rowOf[column1];
      column0 = column1;
    } while (column0 != 0);
  }
  std::array<std::uint8_t, kFieldCount> opcodeOf;
  opcodeOf.fill(kNoOpcode);
  for (std::size_t column = 1; column <= columns; ++column) {
    if (rowOf[column] == 0 || column - 1 >= kOpcodeCount) continue;
    const std::uint32_t field = fields[rowOf[column] - 1];
    // A forbidden opcode is given only where the rules leave no choice at all.
    opcodeOf[field] = static_cast<std::uint8_t>(column - 1);
  }
  return opcodeOf;
}

namespace detail {

std::optional<RankedAssignment> Ranked(const std::vector<std::uint32_t>& fields,
                                       const std::array<std::array<double, kOpcodeCount>, kFieldCount>& score,
                                       const Candidates& allowed, std::size_t fixed) {
  RankedAssignment ranked;
  ranked.opcodeOf = BestAssignment(fields, score, allowed);
  for (const std::uint32_t field : fields) {
    const std::uint32_t opcode = ranked.opcodeOf[field];
    if (opcode >= kOpcodeCount || !allowed.Allows(field, opcode)) return std::nullopt;
    ranked.total += score[field][opcode];
  }
  ranked.allowed = allowed;
  ranked.fixed = fixed;
  return ranked;
}

}  // namespace detail

}  // namespace veskor::analysis::opmap
