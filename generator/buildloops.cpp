// Template vocabulary: loops, conditions and the calculated fields of the table
// copies. Without answers a loop body runs once and a condition holds.
#include "generator/buildrun.h"

void TBuildRun::declareCalcFields() {}

void TBuildRun::mlreportLoopIteration(int /*LoopNumb*/, const std::string& /*LoopName*/,
                                      TStringParameters& /*TagParameters*/, bool& /*LoopDone*/) {}

void TBuildRun::mlreportIfFound(const std::string& /*IfName*/, TStringParameters& /*TagParameters*/,
                                bool& /*ResultValue*/) {}
