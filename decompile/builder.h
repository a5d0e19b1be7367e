// Rebuilding one function's body from its instructions: the compiler's passes read backwards.
// The register state follows lcode.c's discipline (locals at the bottom, temporaries above them,
// freed in order); the statement loop follows lparser.c's grammar; jump lists become and/or/not.
// Where the chunk has no local names, which registers are locals is inferred: each contradiction
// found becomes a fact and the function is rebuilt with it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "decompile/ast.h"
#include "decompile/code.h"

namespace veskor::decompile {

enum class LocalRole : std::uint8_t {
  Parameter,
  Arg,          // the implicit `arg` of a vararg function
  Declared,     // by a local statement (or local function)
  ForVariable,  // a for loop's variable
  ForHidden,    // a for loop's own (for index) and the like
};

struct LocalInfo {
  std::uint32_t debugIndex = kNone;  // the chunk's own entry for it, when it has names
  std::uint8_t reg = 0;
  LocalRole role = LocalRole::Declared;
};

// What the contradictions of earlier builds showed about a function without local names.
struct Facts {
  std::vector<std::uint32_t> localDefs;  // pcs whose written value is a local's, sorted
  std::uint32_t startLocals = 0;         // locals declared before the first instruction
  // A do block from the declaration of the local at `declPc` (the pc where it was declared)
  // to `endPc`, its locals ending there.
  struct ScopeEnd {
    std::uint32_t declPc;
    std::uint32_t endPc;
  };
  std::vector<ScopeEnd> scopeEnds;
  bool inferLocals = false;  // the chunk's names are not used (none, or they did not fit the code)
};

struct FunctionAst {
  Ast ast;
  std::vector<LocalInfo> locals;
  BlockId body = kNone;
  std::string failure;  // why the body could not be rebuilt, empty when it was
};

// Receives each finished statement of the function's own block as soon as nothing can change it.
using TopStatementSink = std::function<void(const FunctionAst&, StmtId)>;

class FunctionBuilder {
 public:
  enum class Outcome { Built, Restart, Failed };

  FunctionBuilder(const chunk::FunctionProto& proto, const FunctionCode& code, Facts& facts,
                  FunctionAst& out, TopStatementSink sink = {});
  Outcome Build();

 private:
  static constexpr unsigned kMaxDepth = 100;  // blocks, well inside the parser's 200 levels

  struct BlockContext {
    std::uint32_t end = 0;                                  // its instructions end before it
    std::uint32_t exits[4] = {kNoPc, kNoPc, kNoPc, kNoPc};  // where a jump to the end may land
    std::uint32_t breaks[2] = {kNoPc, kNoPc};               // where a break of its loop lands
    std::uint32_t base = 0;                                 // locals when it starts
    std::uint32_t bodyBase = kNone;     // a for body: the first of its own locals, past the loop's
    std::uint32_t doLimit = kNoPc;      // a local ending before it ends in a do block
    std::uint32_t untilLoop = kNoPc;    // a repeat body: the condition's false target
    std::uint32_t untilExit = kNoPc;    //   and its true target
    ExprId untilCondition = kNone;
    std::uint32_t stopAtJumpTo = kNoPc;  // the block ends at a JMP there (a jump went on through it)
    std::uint32_t stoppedAt = kNoPc;
    bool top = false;                  // the function's own block
    std::uint32_t loopStart = kNoPc;   // a repeat body starts its own loop: its closer is not
    std::uint32_t loopCloser = kNoPc;  //   another loop's
  };

  // ---- registers (registers.cpp)
  enum class SlotKind : std::uint8_t { Free, Local, Temp, Continuation };
  struct Slot {
    SlotKind kind = SlotKind::Free;
    bool open = false;        // an open call or ... (all its values)
    bool forced = false;      // a fact says the value is a local's
    std::uint8_t values = 1;  // the registers a value of several covers, on its first one
    ExprId expr = kNone;
    LocalId local = kNone;
    std::uint32_t defPc = kNoPc;
    std::uint32_t table = kNone;  // a constructor still being filled: its entry in tables_
    bool copy = false;            // a MOVE of a local: the compiler copies only into a new register
  };
  struct TableBuild {
    std::uint32_t hashSize = 0;  // record fields the NEWTABLE asked room for
    std::uint32_t hashUsed = 0;
    std::vector<ExprId> list;
    struct Field {
      std::size_t position;  // list values before it
      ExprId key, value;
    };
    std::vector<Field> hash;
    bool openEnd = false;  // the last list value gives all its values
  };
  struct PendingStore {
    ExprId target;
    ExprId value;       // kNone for a register of several values stored apart
    std::uint32_t reg;  // the register it came in, or kNone
  };
  struct Declared {
    StmtId stmt;
    std::uint32_t firstReg, count, key;
  };
  struct Snapshot {
    Ast::Mark ast;
    std::size_t locals;
    std::uint32_t nactvar, top;
    std::vector<Slot> slots;  // from nactvar up
    std::size_t statements, stores, declared;
    std::vector<TableBuild> tables;
    std::uint32_t doEnd;
  };
  Snapshot Save() const;
  void Restore(const Snapshot& snapshot);

  bool Fail(const std::string& reason);
  bool Contradiction();  // a fact was added: build again
  bool Ok() const { return status_ == Outcome::Built; }

  // The value an operand reads: a local's, or a pending value, consumed. An expression takes its
  // operands from the top of the pending values (`inOrder`); a store may take them from below.
  ExprId Operand(std::uint32_t reg, std::uint32_t pc, bool inOrder = true, bool freshRegister = false);
  // A constant the operand could have named itself, loaded into a register instead, was a
  // local's value there.
  ExprId OperandRK(std::uint32_t operand, std::uint32_t pc, bool inOrder = true);
  // Two operands, the newer (higher register) consumed first, as the compiler frees them.
  // `bIsRK` false: b names a register only (GETTABLE's table).
  bool OperandPair(std::uint32_t b, std::uint32_t c, std::uint32_t pc, ExprId& left, ExprId& right, bool bIsRK = true);
  bool Deliver(std::uint32_t reg, ExprId value, std::uint32_t pc);
  bool Push(std::uint32_t reg, ExprId value, std::uint32_t pc, std::uint8_t values = 1, bool open = false);
  void Free(std::uint32_t reg);
  void RecomputeTop();
  ExprId LocalRef(std::uint32_t reg);
  bool IsTemp(std::uint32_t reg) const {
    return reg >= nactvar_ && reg < top_ && slots_[reg].kind != SlotKind::Free && slots_[reg].kind != SlotKind::Local;
  }
  std::uint32_t TopmostPending() const;
  // Whether a value pending from `reg` up is known to be a local's (which no expression declares).
  bool ForcedFrom(std::uint32_t reg) const;
  // Declares the pending values up to the highest that is known to be a local's (before a
  // statement that cannot declare them, such as an if's condition).
  bool CommitForcedLocals(std::uint32_t pc);
  // A value of and/or goes to `reg`, past the first free register `base`: the registers between
  // held locals, each since its last value before the value's first test at `testPc`. True when
  // that was learnt (the build starts again).
  bool LearnLocalsBelowValue(std::uint32_t base, std::uint32_t reg, std::uint32_t testPc);
  // A piece tried as an expression read a value pending below `base`, where it began, as a
  // local's: learnt as a fact (true; the build starts again).
  bool LearnNeededLocal(std::uint32_t base);
  // Adds the fact that the value written at pc is a local's; false when it was known.
  bool AddLocalDef(std::uint32_t pc);
  // A lone value moved at `pc` from `reg` into a local: the compiler makes a value that any
  // register can take (arithmetic, a field, a constant, a function) right in the local's own, so
  // one made in `reg` was a local's there. True when that was learnt (the build starts again).
  bool LearnMovedLocal(std::uint32_t reg, std::uint32_t pc);
  std::uint32_t LowestTemp(std::initializer_list<std::uint32_t> regs) const;
  bool WritesRegisterAt(std::uint32_t pc, std::uint32_t reg) const;
  // Makes the values pending in nactvar..reg locals, declared before the statement being built.
  bool CommitLocals(std::uint32_t reg, std::uint32_t pc);
  // What the read of `reg` at pc shows: the value last written there is a local's.
  bool LearnLocalAt(std::uint32_t reg, std::uint32_t pc);
  // The nils a value list starts with at the very start of a function, which the compiler does not
  // load (the registers are nil already): nactvar..last, where nothing wrote them before pc.
  void FillStartNils(std::uint32_t last, std::uint32_t pc);
  // Whether `reg` holds one of those nils, still pending: then they were locals declared before
  // the first instruction, learnt as a fact (the build starts again).
  bool StartNilsBelow(std::uint32_t reg);
  // A new value needs `reg`, which holds a local: the local's scope ended before that value.
  bool LearnScopeEnd(std::uint32_t reg, std::uint32_t pc);
  // Where the local that holds `reg` ends for the value written at `pc`, and its declaration.
  Facts::ScopeEnd ScopeEndBefore(std::uint32_t reg, std::uint32_t pc) const;
  void ComputeDebugLocals();
  bool DeclareDebugLocals(std::uint32_t pc, const BlockContext& context);
  // Whether the next local to declare starts at pc with an empty scope.
  bool EmptyLocalStartsAt(std::uint32_t pc) const;
  LocalId NewLocal(std::uint32_t reg, LocalRole role, std::uint32_t debugIndex);
  bool EmitDeclaration(std::uint32_t firstReg, std::uint32_t count, std::uint32_t pc);

  // ---- instructions as expressions (expressions.cpp)
  enum class Step { Next, Statement, Stop };
  Step Exec(std::uint32_t& pc);  // one instruction that builds values or stores them
  // A store into `target` of a value read from a register (consumed when it is pending) or, with
  // `direct`, of a value the instruction made in place; `lowest` is the lowest pending register
  // the store used.
  bool Store(std::uint32_t pc, ExprId target, std::uint32_t valueReg, ExprId direct, std::uint32_t lowest);
  bool FinishAssignment();
  bool NextStoreContinues(std::uint32_t pc) const;
  ExprId FinishValue(std::uint32_t reg);
  void FinishTable(std::uint32_t reg);
  bool SetTableItem(std::uint32_t pc, const Instruction& in);
  bool ExecCall(std::uint32_t pc, const Instruction& in);
  bool ExecSetList(std::uint32_t pc, const Instruction& in);
  bool ExecClosure(std::uint32_t& pc, const Instruction& in);
  ExprId MakeCall(std::uint32_t base, std::uint32_t argCount, bool openArgs, std::uint32_t pc);
  // A call or ... cut to one value, parenthesised where the last place of a list would take all.
  ExprId OneValue(ExprId value);

  // ---- conditions (conditions.cpp)
  struct CondNode {
    ExprId expr = kNone;
    bool jumpWhen = false;           // the jump is taken when the tested value is this
    std::uint32_t target = kNoPc;
    std::uint32_t segStart = kNoPc;  // where the code of its operands starts
    std::uint32_t jumpPc = kNoPc;
    std::uint32_t exit = kNoPc;      // resolved: kTrueExit, kFalseExit or a segment start
    bool carriesValue = false;       // TESTSET, or TEST of the value's register
    bool isTest = false;             // TEST or TESTSET, not a comparison
    std::uint32_t valueReg = kNone;
  };
  static constexpr std::uint32_t kTrueExit = 0xFFFFFFF0u, kFalseExit = 0xFFFFFFF1u;
  struct Condition {
    ExprId expr = kNone;
    std::uint32_t trueTarget = kNoPc;   // where the code goes on when it holds
    std::uint32_t falseTarget = kNoPc;  // where its jumps go when it does not
    std::size_t nodes = 0;              // the tests it reads
  };
  bool MakeNode(std::uint32_t testPc, std::uint32_t segStart, CondNode& node);
  ExprId BuildTree(std::span<CondNode> nodes, std::size_t i, std::size_t j, std::uint32_t t, std::uint32_t f);
  template <typename BuildRight>
  ExprId JoinAt(std::span<CondNode> nodes, std::size_t i, std::size_t m, std::uint32_t middle, std::uint32_t t, std::uint32_t f,
                BuildRight buildRight);
  ExprId BuildValueTree(std::span<CondNode> nodes, std::size_t i, ExprId value, std::uint32_t valueStart);
  ExprId Leaf(const CondNode& node, bool jumpIsTrue);
  bool TryValueConditional(std::uint32_t& pc, std::uint32_t segStart = kNoPc);
  // The first node of a value of its own inside the last operand of a value ending at final.
  static std::size_t InnerValueStart(std::span<const CondNode> nodes, std::uint32_t final);
  // Reads the value again with the test at testPc taken as a value of its own inside it.
  bool RetryWithInnerValue(std::uint32_t& pc, std::uint32_t segStart, const Snapshot& snapshot, std::uint32_t testPc);
  // The longest condition of at most `maxNodes` tests, all before `end` (its block's), that
  // reads as one.
  bool ParseCondition(std::uint32_t testPc, std::uint32_t segStart, Condition& condition, std::size_t maxNodes = kNone,
                      std::uint32_t end = kNoPc);
  bool EvalSegment(std::uint32_t& pc, std::uint32_t stop, std::uint32_t& testPc);
  bool TestLeavesBase(std::uint32_t pc, std::uint32_t base) const;

  // ---- statements (statements.cpp)
  static bool Contains(const std::uint32_t (&set)[4], std::uint32_t pc);
  static void AddExit(std::uint32_t (&set)[4], std::uint32_t pc);
  BlockContext Nested(const BlockContext& outer, std::uint32_t end) const;
  bool OwnClose(const BlockContext& context, std::uint32_t reg) const;
  std::uint32_t DoLimit(const BlockContext& context) const;
  BlockId ParseBlock(std::uint32_t begin, BlockContext& context, std::size_t mark = kNone);
  bool ParseStatement(std::uint32_t& pc, BlockContext& context, bool& ended);
  bool ParseIf(std::uint32_t& pc, const Condition& condition, std::uint32_t start, BlockContext& context);
  bool ParseLoop(std::uint32_t& pc, std::uint32_t closer, BlockContext& context);
  // The pc of the break that makes an if's else block, when its false jump went on to the break's target.
  std::uint32_t ElseBreak(std::uint32_t t, std::uint32_t f, const BlockContext& context) const;
  bool MoreElseBreaksThanTests(std::uint32_t from, std::uint32_t end, std::uint32_t f, const BlockContext& context) const;
  bool HoldsDanglingElseBreak(std::uint32_t t, std::uint32_t f, const BlockContext& context) const;
  bool IsGenericForJump(std::uint32_t pc) const;
  bool EscapesToLoopStart(std::uint32_t start, std::uint32_t closer) const;
  bool JumpsPastLoop(std::uint32_t start, std::uint32_t closer, const BlockContext& context) const;
  bool LocalOutlivesLoop(std::uint32_t start, std::uint32_t closer) const;
  bool UntilGoesOn(std::uint32_t start, std::uint32_t closer, const BlockContext& context) const;
  bool ForLocals(std::uint32_t base, std::uint32_t variables, std::uint32_t pc);
  bool TakeForValues(std::uint32_t base, std::uint32_t pc, std::vector<std::uint32_t>& values);
  bool ParseNumericFor(std::uint32_t& pc, BlockContext& context);
  bool ParseGenericFor(std::uint32_t& pc, BlockContext& context);
  bool ParseReturn(std::uint32_t& pc, BlockContext& context);
  bool ParseDoBlock(std::uint32_t& pc, BlockContext& context);
  bool CloseWithoutBlock(std::uint32_t pc, std::uint32_t reg, const BlockContext& context);
  bool SettleStatement();
  void Emit(StmtId stmt);
  void EmitLast(StmtId stmt, std::uint32_t pc, const BlockContext& context);
  StmtId MakeStmt(StmtKind kind, std::uint32_t pc);
  void CloseBlockLocals(std::uint32_t base);

  const chunk::FunctionProto& proto_;
  const FunctionCode& code_;
  Facts& facts_;
  FunctionAst& out_;
  Ast& ast_;
  TopStatementSink sink_;
  Outcome status_ = Outcome::Built;

  Slot slots_[256 + 8];
  std::uint32_t nactvar_ = 0;
  std::uint32_t top_ = 0;
  std::uint32_t fixedLocals_ = 0;  // parameters and arg
  std::vector<TableBuild> tables_;

  std::vector<StmtId> statements_;  // of the blocks being parsed, innermost last
  Ast::Mark topMark_{};             // where the function's own block started in the tree
  unsigned depth_ = 0;
  std::uint32_t stmtStart_ = 0;     // where the statement being built started

  std::vector<PendingStore> stores_;  // a multiple assignment being collected
  std::vector<std::pair<std::uint32_t, ExprId>> assignValues_;  // FinishAssignment's
  std::vector<std::uint32_t> assignList_;
  std::uint32_t assignPc_ = kNoPc;
  std::uint32_t assignLastPc_ = kNoPc;  // the pc of its latest store
  std::uint32_t storeLowest_ = kNone;

  std::vector<Declared> declared_;
  // The last local taken as assigned where its register was written over without being read;
  // its scope may as well have ended there, which a failed build tries next.
  Facts::ScopeEnd overwritten_{kNone, kNone};
  std::uint32_t doEnd_ = kNoPc;  // a declaration opened a do block ending there
  std::size_t doMark_ = 0;
  std::uint32_t doBase_ = 0;

  int exprOnly_ = 0;                 // inside a piece tried as an expression
  bool speculationFailed_ = false;
  std::pair<std::uint32_t, std::uint32_t> neededLocal_{kNone, kNoPc};  // (register, its value's pc)
  std::uint32_t segmentBase_ = 0;  // the first free register where the segment being read began
  std::uint32_t captureReg_ = kNone;  // the last operand of a value goes into this local
  std::uint32_t joinReg_ = kNone;     // the register where the jumps of a value's tests join
  ExprId captured_ = kNone;
  std::uint32_t loopHead_ = kNoPc;    // a segment may start at this loop's head
  unsigned treeSteps_ = 0;
  // Building a value's tree outside any `not`: a TEST that jumps to the pair's loads comes from
  // a `not` of its own there (anything else would have kept its value with TESTSET).
  bool strictValue_ = false;
  // Tests read as a value of their own inside the operand a value's code goes on with.
  std::vector<std::uint32_t> innerValueTests_;
  // The depth of expression code at which a condition's own segments are read.
  int conditionLevel_ = -1;

  struct DebugLocal {
    std::uint32_t startPc, endPc;
    std::uint8_t reg;
    std::uint32_t index;
    bool handled = false;
  };
  std::vector<DebugLocal> debugLocals_;
  std::size_t nextDebugLocal_ = 0;
  bool useDebugLocals_ = false;
};

}  // namespace veskor::decompile
