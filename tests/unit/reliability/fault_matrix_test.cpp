// The fault matrix: every fault at every phase where it can strike, each a whole session in
// virtual time, each held to every invariant. One test per phase; each prints how many cells it
// ran and how many held, and the program prints the whole matrix's figures at its end.
#include "support/fault_matrix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

using namespace fault_matrix;

struct Tally {
  int cells = 0;
  int held = 0;
};
Tally g_tally;

class MatrixFigures : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_tally.cells > 0) {
      std::printf("fault matrix: %d cells run, %d hold every invariant\n", g_tally.cells,
                  g_tally.held);
    }
  }
};
const auto* const kFigures = ::testing::AddGlobalTestEnvironment(new MatrixFigures);

class FaultMatrix : public ::testing::TestWithParam<Phase> {};

TEST_P(FaultMatrix, EveryCellHoldsEveryInvariant) {
  int cells = 0;
  int held = 0;
  for (const Cell& cell : AllCells()) {
    if (cell.phase != GetParam()) continue;
    const CellResult result = RunCell(cell);
    ++cells;
    if (result.violations.empty()) ++held;
    for (const std::string& violation : result.violations) {
      ADD_FAILURE() << cell.name << " (expected " << OutcomeName(result.expected)
                    << "): " << violation;
    }
  }
  g_tally.cells += cells;
  g_tally.held += held;
  std::printf("%s: %d cells, %d hold every invariant\n", PhaseName(GetParam()), cells, held);
  EXPECT_GT(cells, 0);
}

INSTANTIATE_TEST_SUITE_P(Phases, FaultMatrix, ::testing::ValuesIn(AllPhases()),
                         [](const auto& info) { return std::string(PhaseName(info.param)); });

// The end marker refused by the line: cells of their own, kept apart from the phase table.
TEST(FaultMatrixEndMarker, EveryCellHoldsEveryInvariant) {
  for (const Cell& cell : PendingCells()) {
    const CellResult result = RunCell(cell);
    for (const std::string& violation : result.violations) {
      ADD_FAILURE() << cell.name << " (waits for: " << cell.fault->pendingMend
                    << "): " << violation;
    }
  }
  std::printf("fault matrix: %zu pending cells\n", PendingCells().size());
}

TEST(FaultMatrixTable, NamesAreUniqueAndEveryPhaseHasCells) {
  std::set<std::string> names;
  for (const Cell& cell : AllCells()) EXPECT_TRUE(names.insert(cell.name).second) << cell.name;
  std::printf("fault matrix: %zu cells in the table\n", AllCells().size());
}

}  // namespace
